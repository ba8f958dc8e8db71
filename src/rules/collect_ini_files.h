#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "base/report.h"
#include "io/file_system.h"
#include "io/folder_walk.h"

namespace modfix {

// True for a file name that discovery keeps: in lower case it ends with
// ".ini" and holds none of "ntuser", "desktop", "disabled".
bool is_mod_ini_name(std::string_view name);

// Every mod INI file below `working_folder`, in walk order, as the folder's
// path joined with the name. Prints "Collecting ini files, please wait..."
// (after an empty line, both flushed before the search begins) before and
// "Found {n} ini files." after. Removes on
// its way the temporary files that interrupted runs left
// (remove_leftover_temporaries). With `threads` above one, parts of the
// tree are walked on that many threads (walk_folders_in_subtrees).
std::vector<std::filesystem::path> collect_ini_files(FileSystem& files, const std::filesystem::path& working_folder,
                                                     Report& report, std::size_t threads);

// The same walk and lines, on the threads of `pool`, calling `found(folder, i)` for each INI file as
// the walk finds it, with the folder visited and the file's index among its
// files (WalkedFolder::file), and then `visited(folder)` for every folder
// visited (both on the calling thread, in walk order, before "Found {n} ini
// files.").
// Returns how many INI files were found.
std::size_t collect_ini_files(FileSystem& files, const std::filesystem::path& working_folder, Report& report,
                              WorkPool& pool, const std::function<void(const WalkedFolder&, std::size_t)>& found,
                              const std::function<void(const WalkedFolder&)>& visited);

}  // namespace modfix
