#include "app/console.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>
#include <cerrno>
#include <csignal>

namespace modfix {

namespace {

void write_to(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;  // nowhere to report a lost console
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

void prepare_console()
{
    // A closed output (a pipe whose reader left) must not end the run half
    // way: writes then fail quietly and the work goes on.
    std::signal(SIGPIPE, SIG_IGN);
}

bool has_own_console()
{
    return false;  // a terminal's window belongs to the terminal
}

void write_output(std::string_view text)
{
    write_to(STDOUT_FILENO, text);
}

void write_error(std::string_view text)
{
    write_to(STDERR_FILENO, text);
}

std::vector<std::string> program_arguments(int argc, char** argv)
{
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    return arguments;
}

}  // namespace modfix
