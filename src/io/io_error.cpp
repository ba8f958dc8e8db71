#include "io/io_error.h"

#include "base/path_text.h"

namespace modfix {

void throw_last_system_error(const std::filesystem::path& path)
{
    throw Error(last_system_error_text(), path);
}

void throw_system_error(const std::error_code& error, const std::filesystem::path& path)
{
    throw Error(error.message(), path);
}

}  // namespace modfix
