// The server makes private folders on several threads and takes the stop
// signals itself: once it says so, making one installs no signal handler.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>

#include "interrupt.h"
#include "staging.h"
#include "temp_dir.h"

namespace qrx::test {
namespace {

TEST(ServeGuard, PrivateFoldersLeaveTheSignalsAloneOnceTheCallerTakesThem) {
    host::LeaveInterruptsToCaller();
    TempDir dir;
    host::Fd root(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string error;
    const auto folder = host::PrivateFolder::Create(root.get(), &error);
    ASSERT_TRUE(folder) << error;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction now {};
        ::sigaction(signal, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << signal;
    }
}

}  // namespace
}  // namespace qrx::test
