#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace modfix {

// A failed file-system operation. what() is "{system text}: {path}", the form
// in which the file loops report it.
class IoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws IoError for `path` with the text of the calling thread's last system
// error (errno on POSIX, GetLastError() on Windows). Call it right after the
// failed system call.
[[noreturn]] void throw_last_system_error(const std::filesystem::path& path);

// Throws IoError for `path` with the text of `error`.
[[noreturn]] void throw_system_error(const std::error_code& error, const std::filesystem::path& path);

// Throws IoError with the text "{reason}: {path}".
[[noreturn]] void throw_io_error(const std::string& reason, const std::filesystem::path& path);

}  // namespace modfix
