/*
 * Turns system failures into thrown Errors. For the thread's last error, advice is chosen first,
 * and a read-only or in-use file gets a full sentence in place of the plain reason and path.
 */
#include "io/io_error.h"

#include <utility>

#include "base/path_text.h"

namespace modfix {

namespace {

// The failure with `reason` at `path`, told in the words of `advice`.
[[noreturn]] void throw_advised(std::string reason, const std::filesystem::path& path, FailureAdvice advice)
{
    switch (advice) {
        case FailureAdvice::read_only:
            throw Error::described(
                std::move(reason), path,
                path_text(path) + " is read-only. Clear Read-only in the file's Properties and run modfix again.");
        case FailureAdvice::in_use:
            throw Error::described(std::move(reason), path,
                                   path_text(path)
                                       + " is in use by another program. Close the game and any program that has the "
                                         "file open, then run modfix again.");
        case FailureAdvice::none:
            break;
    }
    // Also reached by a value that matches no case, so that this [[noreturn]] function can't
    // return.
    throw Error(std::move(reason), path);
}

}  // namespace

void throw_last_system_error(const std::filesystem::path& path)
{
    const FailureAdvice advice = last_failure_advice(path);  // keeps the last error as it was
    throw_advised(last_system_error_text(), path, advice);
}

void throw_system_error(const std::error_code& error, const std::filesystem::path& path)
{
    // The text comes from `error` itself, so the thread's last error plays no part and no advice
    // is given.
    throw Error(error.message(), path);
}

}  // namespace modfix
