#include "io/console.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include "base/path_text.h"
#else
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

namespace modfix {

#ifdef _WIN32

namespace {

void write_to(DWORD which, std::string_view text)
{
    HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || text.empty()) {
        return;
    }
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode) != 0) {
        const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
        std::wstring wide(static_cast<std::size_t>(length), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
        DWORD written = 0;
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    while (!text.empty()) {
        DWORD written = 0;
        if (WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) == 0 || written == 0) {
            return;
        }
        text.remove_prefix(written);
    }
}

UINT original_input_page = 0;

// The console outlives the program when it was started from a command prompt:
// give it back its input code page.
void restore_input_page()
{
    SetConsoleCP(original_input_page);
}

}  // namespace

void prepare_console()
{
    // Text for a console goes out through WriteConsoleW, whatever its code
    // page; what is typed in is read byte-wise, as UTF-8.
    original_input_page = GetConsoleCP();
    if (original_input_page != 0 && original_input_page != CP_UTF8) {
        SetConsoleCP(CP_UTF8);
        std::atexit(restore_input_page);
    }
    // No CR LF translation on any standard stream.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

bool has_own_console()
{
    // Every process attached to the console, this one included; a shell
    // that started the program is attached too.
    std::array<DWORD, 2> processes{};
    return GetConsoleProcessList(processes.data(), static_cast<DWORD>(processes.size())) == 1;
}

void write_output(std::string_view text)
{
    write_to(STD_OUTPUT_HANDLE, text);
}

void write_error(std::string_view text)
{
    write_to(STD_ERROR_HANDLE, text);
}

std::vector<std::string> program_arguments(int argc, char** argv)
{
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (wide == nullptr) {
        for (int i = 0; i < argc; ++i) {
            arguments.emplace_back(argv[i]);
        }
        return arguments;
    }
    for (int i = 0; i < count; ++i) {
        std::wstring argument = wide[i];
        // A quoted folder with a trailing backslash, as Windows PowerShell
        // passes a completed folder name ("My Mods\"), reaches the program
        // as My Mods" (the backslash escapes the quote). No file name holds
        // a quote: it stands for the backslash.
        if (i > 0 && !argument.empty() && argument.back() == L'"') {
            argument.back() = L'\\';
        }
        arguments.push_back(path_text(std::filesystem::path(argument)));
    }
    LocalFree(static_cast<void*>(wide));
    return arguments;
}

#else  // POSIX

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

#endif

std::optional<std::string> read_line_from(const std::function<int()>& next_byte, const LineLimits& limits)
{
    std::string line;
    std::size_t length = 0;  // bytes of the line read so far, kept or not
    bool any = false;
    for (;;) {
        const int c = next_byte();
        if (c == EOF) {
            break;
        }
        any = true;
        if (c == '\n') {
            break;
        }
        if (++length >= limits.longest) {
            return std::nullopt;
        }
        if (line.size() < limits.kept) {
            line.push_back(static_cast<char>(c));
        }
    }
    if (!any) {
        return std::nullopt;
    }
    if (length <= limits.kept && !line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

std::optional<std::string> read_input_line()
{
    return read_line_from([] { return std::getchar(); });
}

}  // namespace modfix
