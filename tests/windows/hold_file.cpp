// A stand-in for another program that holds files open and shares them with
// nobody (an editor, a game that is running, a scanner that looks at a file
// for a moment): opens the files named by its arguments without sharing,
// prints "holding", and keeps them open until a line (or the end) comes on
// standard input.
//
//   hold_file [--release-when-gone PATH MILLISECONDS] FILE...
//
// With --release-when-gone, it lets the files go MILLISECONDS after nothing
// is at PATH any more (a file that the program under test removes when it
// starts its work), and then waits for the line.

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cwchar>
#include <vector>

int wmain(int argc, wchar_t** argv)
{
    int first = 1;
    const wchar_t* gone = nullptr;
    DWORD linger = 0;
    if (argc > 3 && std::wcscmp(argv[1], L"--release-when-gone") == 0) {
        gone = argv[2];
        linger = static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10));
        first = 4;
    }
    if (argc <= first) {
        std::fputs("usage: hold_file [--release-when-gone PATH MILLISECONDS] FILE...\n", stderr);
        return 2;
    }
    std::vector<HANDLE> held;
    for (int i = first; i < argc; ++i) {
        HANDLE file = CreateFileW(argv[i], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            std::fprintf(stderr, "can't open the file (error %lu)\n", GetLastError());
            return 1;
        }
        held.push_back(file);
    }
    _setmode(_fileno(stdout), _O_BINARY);  // a bare line feed, as the test waits for it
    std::fputs("holding\n", stdout);
    std::fflush(stdout);
    if (gone != nullptr) {
        // At most a minute, so that a run that never starts ends the wait.
        for (int waited = 0; waited < 6000 && GetFileAttributesW(gone) != INVALID_FILE_ATTRIBUTES; ++waited) {
            Sleep(10);
        }
        Sleep(linger);
        for (HANDLE file : held) {
            CloseHandle(file);
        }
        held.clear();
    }
    (void)std::getchar();
    for (HANDLE file : held) {
        CloseHandle(file);
    }
    return 0;
}
