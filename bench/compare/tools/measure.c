/* Runs a command RUNS times, one after the other, and prints one line:
 *   <wall seconds per run> <peak RSS KiB of the largest child> <user s per run> <system s per run>
 * Standard input is /dev/null; standard output goes to FILE (truncated for
 * every run) or to /dev/null. Exits 1, naming the command, when a run fails.
 *
 *   measure [-n RUNS] [-o FILE] -- COMMAND [ARG...]
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static double seconds(struct timeval t) { return (double)t.tv_sec + (double)t.tv_usec / 1e6; }

static void usage(void) {
    fprintf(stderr, "usage: measure [-n RUNS] [-o FILE] -- COMMAND [ARG...]\n");
    exit(2);
}

int main(int argc, char** argv) {
    long runs = 1;
    const char* out = "/dev/null";
    int i = 1;
    for (; i < argc; ++i) {
        if (strcmp(argv[i], "--") == 0) { ++i; break; }
        if (strcmp(argv[i], "-n") == 0 && i + 1 < argc) {
            runs = strtol(argv[++i], NULL, 10);
            if (runs < 1) usage();
        } else if (strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            out = argv[++i];
        } else {
            usage();
        }
    }
    if (i >= argc) usage();
    char** command = argv + i;

    double wall = 0, user = 0, sys = 0;
    long peak = 0;
    for (long run = 0; run < runs; ++run) {
        const double start = now();
        const pid_t pid = fork();
        if (pid < 0) {
            perror("measure: fork");
            return 1;
        }
        if (pid == 0) {
            const int in = open("/dev/null", O_RDONLY);
            const int to = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || to < 0 || dup2(in, 0) < 0 || dup2(to, 1) < 0) {
                perror("measure: redirect");
                _exit(127);
            }
            close(in);
            close(to);
            execvp(command[0], command);
            fprintf(stderr, "measure: cannot run %s: %s\n", command[0], strerror(errno));
            _exit(127);
        }
        int status = 0;
        struct rusage usage;
        while (wait4(pid, &status, 0, &usage) < 0) {
            if (errno != EINTR) {
                perror("measure: wait4");
                return 1;
            }
        }
        wall += now() - start;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            fprintf(stderr, "measure: %s failed (%s %d) on run %ld\n", command[0],
                    WIFEXITED(status) ? "exit" : "signal",
                    WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status), run + 1);
            return 1;
        }
        user += seconds(usage.ru_utime);
        sys += seconds(usage.ru_stime);
        if (usage.ru_maxrss > peak) peak = usage.ru_maxrss;
    }
    printf("%.6f %ld %.6f %.6f\n", wall / runs, peak, user / runs, sys / runs);
    return 0;
}
