#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "base/error.h"

namespace modfix {

// The text of the calling thread's last system error (errno on POSIX,
// GetLastError() on Windows), without a trailing period.
std::string last_system_error_text();

// Throws Error for `path` with the text of the calling thread's last system
// error (errno on POSIX, GetLastError() on Windows). Call it right after the
// failed system call.
[[noreturn]] void throw_last_system_error(const std::filesystem::path& path);

// A failure that a call of the system meets, for a caller that tells it
// without making the call.
enum class SystemFailure {
    no_file,         // nothing at the path
    no_folder,       // the folder that the path lies in is missing
    not_a_folder,    // a file stands where a folder of the path should be
    already_exists,  // something has the name already
};

// Throws Error for `path` with the system's own text of `failure`, as the
// call that meets it would.
[[noreturn]] void throw_system_failure(SystemFailure failure, const std::filesystem::path& path);

// Throws Error for `path` with the text of `error`.
[[noreturn]] void throw_system_error(const std::error_code& error, const std::filesystem::path& path);

}  // namespace modfix
