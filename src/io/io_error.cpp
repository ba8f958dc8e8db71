#include "io/io_error.h"

#include "base/path_text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#endif

namespace modfix {

std::string last_system_error_text()
{
#ifdef _WIN32
    const DWORD code = GetLastError();
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring wide = length == 0 ? std::wstring() : std::wstring(buffer, length);
    if (buffer != nullptr) {
        LocalFree(buffer);
    }
    while (!wide.empty()
           && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' || wide.back() == L'.')) {
        wide.pop_back();
    }
    if (wide.empty()) {
        return "System error " + std::to_string(code);
    }
    return path_text(std::filesystem::path(wide));
#else
    return std::strerror(errno);
#endif
}

void throw_last_system_error(const std::filesystem::path& path)
{
    throw Error(last_system_error_text(), path);
}

void throw_system_failure(SystemFailure failure, const std::filesystem::path& path)
{
#ifdef _WIN32
    switch (failure) {
        case SystemFailure::no_file:
            SetLastError(ERROR_FILE_NOT_FOUND);
            break;
        case SystemFailure::no_folder:
        case SystemFailure::not_a_folder:
            SetLastError(ERROR_PATH_NOT_FOUND);
            break;
        case SystemFailure::already_exists:
            SetLastError(ERROR_ALREADY_EXISTS);
            break;
    }
#else
    switch (failure) {
        case SystemFailure::no_file:
        case SystemFailure::no_folder:
            errno = ENOENT;
            break;
        case SystemFailure::not_a_folder:
            errno = ENOTDIR;
            break;
        case SystemFailure::already_exists:
            errno = EEXIST;
            break;
    }
#endif
    throw_last_system_error(path);
}

void throw_system_error(const std::error_code& error, const std::filesystem::path& path)
{
    throw Error(error.message(), path);
}

}  // namespace modfix
