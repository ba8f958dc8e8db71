// Runs a program and writes down what the run cost:
//   run_measured RESULT_FILE PROGRAM [ARGUMENT...]
// The program inherits standard input, output and error, the environment and
// the current folder. RESULT_FILE gets one line:
//   wall_ms=1234.567 user_ms=210.000 system_ms=980.000 max_rss_kib=8712 status=0
// wall time from just before the start to the end of the process, the CPU
// time and the peak resident set of that process (its threads included). The
// exit status is the program's own, 128 plus the signal's number when a
// signal ended it, and 127 when it could not be started. POSIX only.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

extern char** environ;

namespace {

double milliseconds(const timeval& time)
{
    return static_cast<double>(time.tv_sec) * 1000.0 + static_cast<double>(time.tv_usec) / 1000.0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: run_measured RESULT_FILE PROGRAM [ARGUMENT...]\n";
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawn_error = ::posix_spawnp(&child, argv[2], nullptr, nullptr, argv + 2, environ);
    if (spawn_error != 0) {
        std::cerr << "run_measured: cannot start " << argv[2] << ": " << std::strerror(spawn_error) << "\n";
        return 127;
    }
    int wait_status = 0;
    rusage usage{};
    while (::wait4(child, &wait_status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::cerr << "run_measured: wait4: " << std::strerror(errno) << "\n";
            return 127;
        }
    }
    const std::chrono::duration<double, std::milli> wall = std::chrono::steady_clock::now() - start;
    int status = 127;
    if (WIFEXITED(wait_status)) {
        status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        status = 128 + WTERMSIG(wait_status);
    }
    std::ofstream result(argv[1]);
    char line[200];
    std::snprintf(line, sizeof line, "wall_ms=%.3f user_ms=%.3f system_ms=%.3f max_rss_kib=%ld status=%d\n",
                  wall.count(), milliseconds(usage.ru_utime), milliseconds(usage.ru_stime), usage.ru_maxrss, status);
    result << line;
    result.close();
    if (!result) {
        std::cerr << "run_measured: cannot write " << argv[1] << "\n";
        return 127;
    }
    return status;
}
