#include "io/io_error.h"

#include "base/path_text.h"

#include <cerrno>
#include <cstring>

namespace modfix {

std::string last_system_error_text()
{
    return std::strerror(errno);
}

}  // namespace modfix
