#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace modfix {

// The folders in which the data files that ship with the program are looked
// for, in order: the folder that holds the running program (when the system
// can tell), then the current working directory. Absolute paths; the
// current working directory is left out when it is the program's folder or
// can't be found (then the program's folder is the only one). Throws Error
// when neither is known.
std::vector<std::filesystem::path> resource_folders();

// The data file `name` that ships with the program: in the first of
// resource_folders() that holds it, otherwise in the last one. Always an
// absolute path; the file may still be missing.
std::filesystem::path resource_file(std::string_view name);

}  // namespace modfix
