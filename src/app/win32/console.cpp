#include "app/console.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "base/path_text.h"

namespace modfix {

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

}  // namespace modfix
