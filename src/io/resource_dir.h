#pragma once

#include <filesystem>
#include <string_view>

namespace modfix {

// The data file `name` that ships with the program: in the folder that holds
// the running program when it is there, otherwise in the current working
// directory. Always an absolute path; the file may still be missing.
std::filesystem::path resource_file(std::string_view name);

}  // namespace modfix
