/*
 * Gives the Windows line break: a carriage return, then a line feed.
 */
#include "io/ini_file.h"

namespace modfix {

std::string_view platform_line_break()
{
    return "\r\n";
}

}  // namespace modfix
