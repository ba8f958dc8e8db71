#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "base/report.h"
#include "io/file_system.h"

namespace modfix {

// True for a file name that discovery keeps: in lower case it ends with
// ".ini" and holds none of "ntuser", "desktop", "disabled".
bool is_mod_ini_name(std::string_view name);

// Every mod INI file below `working_folder`, in walk order, as the folder's
// path joined with the name. Prints "Collecting ini files, please wait..."
// (after an empty line, both flushed before the search begins) before and
// "Found {n} ini files." after. Removes on
// its way the temporary files that interrupted runs left
// (remove_leftover_temporaries).
std::vector<std::filesystem::path> collect_ini_files(FileSystem& files, const std::filesystem::path& working_folder,
                                                     Report& report);

// The same walk and lines, calling `found` with each INI file as the walk
// finds it (on the calling thread, in walk order, before "Found {n} ini
// files."), where the caller keeps what it needs of them and can look at
// them while the walk goes on. Returns how many were found.
std::size_t collect_ini_files(FileSystem& files, const std::filesystem::path& working_folder, Report& report,
                              const std::function<void(const std::filesystem::path&)>& found);

}  // namespace modfix
