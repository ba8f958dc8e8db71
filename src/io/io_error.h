#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "base/error.h"

namespace modfix {

// The text of the calling thread's last system error (errno on POSIX,
// GetLastError() on Windows), without a trailing period.
std::string last_system_error_text();

// What a player can do about a failure, when the failure says.
enum class FailureAdvice {
    none,       // the system's own text tells it
    read_only,  // the file may not be written: the read-only attribute, or no write permission
    in_use,     // another program holds the file (a sharing or lock violation on Windows)
};

// What the calling thread's last system error at `path` calls for: access
// refused to a regular file that lacks write permission (on Windows, that
// has the read-only attribute) is read_only; a sharing or lock violation on
// Windows is in_use. Looks at `path` and keeps the last error as it was.
// Never throws.
FailureAdvice last_failure_advice(const std::filesystem::path& path) noexcept;

// Throws Error for `path` with the text of the calling thread's last system
// error (errno on POSIX, GetLastError() on Windows). Call it right after the
// failed system call. A read-only file or one in use (last_failure_advice)
// is described in plain words: "{path} is read-only. Clear Read-only in the
// file's Properties and run modfix again." or "{path} is in use by another
// program. Close the game and any program that has the file open, then run
// modfix again."; reason() keeps the system's text.
[[noreturn]] void throw_last_system_error(const std::filesystem::path& path);

// A failure that a call of the system meets, for a caller that tells it
// without making the call.
enum class SystemFailure {
    no_file,         // nothing at the path
    no_folder,       // the folder that the path lies in is missing
    not_a_folder,    // a file stands where a folder of the path should be
    already_exists,  // something has the name already
    access_denied,   // the system refused access (a read-only file is told as such)
};

// Throws Error for `path` with the system's own text of `failure`, as the
// call that meets it would.
[[noreturn]] void throw_system_failure(SystemFailure failure, const std::filesystem::path& path);

// Throws Error for `path` with the text of `error`.
[[noreturn]] void throw_system_error(const std::error_code& error, const std::filesystem::path& path);

}  // namespace modfix
