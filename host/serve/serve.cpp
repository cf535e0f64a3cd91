#include "serve.h"

#include <httplib.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "discovery.h"
#include "interrupt.h"
#include "library.h"
#include "routes.h"
#include "token.h"

extern char** environ;

namespace qrx::host::serve {

namespace {

constexpr const char* kAddress = "127.0.0.1";
constexpr std::size_t kThreads = 16;  // a listing holds one; the page's requests keep the rest busy
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : kStopSignals) sigaddset(&set, s);
    return set;
}

// The user's browser, through xdg-open run directly (no shell sees the
// address), with the signals it would otherwise inherit blocked let through.
void OpenBrowser(const std::string& url) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Our standard output carries the address alone.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    std::string program = "xdg-open";
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    const int failed = ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        std::fprintf(stderr, "qrx: cannot start xdg-open; open the address above in a browser\n");
        return;
    }
    std::thread([pid] {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }).detach();
}

}  // namespace

int RunServe(const DriverList& drivers, const ServeOptions& options, const std::vector<std::string>& paths) {
    Discovery found = FindArchives(drivers, paths, options.deep);
    for (const std::string& problem : found.problems) std::fprintf(stderr, "qrx: %s\n", problem.c_str());
    if (!found.problems.empty()) return kExitFailure;
    const std::string token = MakeToken();
    if (token.empty()) {
        std::fprintf(stderr, "qrx: the system gives no random bytes for the access token\n");
        return kExitFailure;
    }
    // Every thread made from here on inherits the mask: the stop signals
    // reach only the thread that waits for them.
    const sigset_t stopSignals = StopSignals();
    ::pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Requests extract entries on several threads at once; the handler that
    // removes one private folder on a signal is for one command at a time.
    LeaveInterruptsToCaller();
    ::signal(SIGPIPE, SIG_IGN);  // a browser that goes away mid-answer is no reason to stop

    Library library(drivers, std::move(found.archives), options.encoding, options.deep);
    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    const int port = options.port == 0 ? server.bind_to_any_port(kAddress) :
                     (server.bind_to_port(kAddress, options.port) ? options.port : -1);
    if (port <= 0) {
        std::fprintf(stderr, "qrx: cannot listen on %s:%d\n", kAddress, options.port);
        return kExitFailure;
    }
    Site site;
    site.library = &library;
    site.options = &options;
    site.token = token;
    site.port = port;
    InstallRoutes(server, site);

    const std::string url = "http://" + std::string(kAddress) + ":" + std::to_string(port) + "/?token=" + token;
    std::printf("%s\n", url.c_str());
    std::fflush(stdout);
    if (options.open && ::isatty(STDOUT_FILENO)) OpenBrowser(url);

    std::atomic<bool> ended{false};
    std::thread stopper([&server, &ended, stopSignals] {
        int signal = 0;
        ::sigwait(&stopSignals, &signal);
        // A signal that comes before the server listens would find nothing to stop: stop until it ends.
        while (!ended.load()) {
            server.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const bool served = server.listen_after_bind();
    ended.store(true);
    // Wakes the waiting thread when the server ended by itself.
    ::pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    if (!served) {
        std::fprintf(stderr, "qrx: the server stopped on an error\n");
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace qrx::host::serve
