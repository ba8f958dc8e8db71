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

// Throws Error for `path` with the text of `error`.
[[noreturn]] void throw_system_error(const std::error_code& error, const std::filesystem::path& path);

}  // namespace modfix
