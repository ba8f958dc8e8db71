/*
 * Turns the calling thread's last Windows error into text, into advice or into an exception. The
 * text and the advice start from GetLastError(), so no other system call may come between the
 * failure and the call here. throw_system_failure() works the other way round: it sets a matching
 * code, then throws as for a real failure.
 */
#include "io/io_error.h"

#include "base/path_text.h"
#include "io/native_file.h"

#include <windows.h>

namespace modfix {

std::string last_system_error_text()
{
    const DWORD code = GetLastError();
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring wide = length == 0 ? std::wstring() : std::wstring(buffer, length);
    if (buffer != nullptr) {
        // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text; it is ours to free
        // once copied.
        LocalFree(buffer);
    }
    // System messages end in a full stop and a line break: "Access is denied." comes out as
    // "Access is denied".
    while (!wide.empty()
           && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' || wide.back() == L'.')) {
        wide.pop_back();
    }
    if (wide.empty()) {
        return "System error " + std::to_string(code);
    }
    return path_text(std::filesystem::path(wide));
}

FailureAdvice last_failure_advice(const std::filesystem::path& path) noexcept
{
    const DWORD code = GetLastError();
    FailureAdvice advice = FailureAdvice::none;
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) {
        advice = FailureAdvice::in_use;
    } else if (code == ERROR_ACCESS_DENIED && !path.empty()) {
        try {
            const DWORD attributes = GetFileAttributesW(native_path(path).c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0
                && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                advice = FailureAdvice::read_only;
            }
        } catch (...) {
            // No memory for the path: the system's own text tells it.
        }
    }
    // GetFileAttributesW may have changed the last error; putting it back lets
    // last_system_error_text() still describe the original failure afterwards.
    SetLastError(code);
    return advice;
}

void throw_system_failure(SystemFailure failure, const std::filesystem::path& path)
{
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
        case SystemFailure::access_denied:
            SetLastError(ERROR_ACCESS_DENIED);
            break;
    }
    throw_last_system_error(path);
}

}  // namespace modfix
