#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "app/log_message.h"

namespace modfix {

// True for a file name that discovery keeps: in lower case it ends with
// ".ini" and holds none of "ntuser", "desktop", "disabled".
bool is_mod_ini_name(std::string_view name);

// Every mod INI file below `working_folder`, in walk order, as the folder's
// path joined with the name. Prints "Collecting ini files, please wait..."
// before and "Found {n} ini files." after (printed, not recorded). Removes on
// its way the temporary files that interrupted runs left, reported through
// `messages` (remove_leftover_temporaries).
std::vector<std::filesystem::path> collect_ini_files(const std::filesystem::path& working_folder,
                                                     MessageList& messages);

}  // namespace modfix
