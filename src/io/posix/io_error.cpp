#include "io/io_error.h"

#include "base/path_text.h"

#include <cerrno>
#include <cstring>

namespace modfix {

std::string last_system_error_text()
{
    return std::strerror(errno);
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
    }
    throw_last_system_error(path);
}

}  // namespace modfix
