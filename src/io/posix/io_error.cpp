/*
 * Turns errno into message text, advice and exceptions for the POSIX build. Since errno is the
 * only input, these functions must run before another call overwrites it.
 */
#include "io/io_error.h"
#include "io/posix/path_anchor.h"

#include "base/path_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace modfix {

std::string last_system_error_text()
{
    return std::strerror(errno);
}

FailureAdvice last_failure_advice(const std::filesystem::path& path) noexcept
{
    // Saved because stat_at and access_at below overwrite errno, and put back at the end so the
    // caller can still report the failure that brought it here.
    const int code = errno;
    FailureAdvice advice = FailureAdvice::none;
    struct stat info {};
    if ((code == EACCES || code == EPERM) && !path.empty() && stat_at(path, info, 0) == 0 && S_ISREG(info.st_mode)) {
        // No write bit at all is read-only for everybody, even for root, whose
        // writes the bits don't stop.
        const bool no_write_bit = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
        // Mode 0444 counts as read-only at once; mode 0644 under another owner does so only when
        // access_at answers EACCES for the effective ids.
        if (no_write_bit || (access_at(path, W_OK, AT_EACCESS) != 0 && errno == EACCES)) {
            advice = FailureAdvice::read_only;
        }
    }
    errno = code;
    return advice;
}

void throw_system_failure(SystemFailure failure, const std::filesystem::path& path)
{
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
        case SystemFailure::access_denied:
            errno = EACCES;
            break;
    }
    throw_last_system_error(path);
}

}  // namespace modfix
