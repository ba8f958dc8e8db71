// A stand-in for another program that holds a file open and shares it with
// nobody (an editor, a game that is running): opens the file named by its
// argument without sharing, prints "holding", and keeps it open until a line
// (or the end) comes on standard input.

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fputs("usage: hold_file FILE\n", stderr);
        return 2;
    }
    HANDLE file =
        CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "can't open the file (error %lu)\n", GetLastError());
        return 1;
    }
    _setmode(_fileno(stdout), _O_BINARY);  // a bare line feed, as the test waits for it
    std::fputs("holding\n", stdout);
    std::fflush(stdout);
    (void)std::getchar();
    CloseHandle(file);
    return 0;
}
