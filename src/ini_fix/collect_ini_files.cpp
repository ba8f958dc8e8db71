/*
 * Walks a folder tree and, in each folder, clears stale temporary files before keeping the files
 * whose names pass a filter. The walk's callback fills one vector by reference, so the list and
 * its count are complete only once the walk has returned.
 */
#include "ini_fix/collect_ini_files.h"

#include <string>

#include "ini_fix/leftover_temporaries.h"
#include "io/console.h"
#include "io/folder_walk.h"
#include "io/path_text.h"

namespace modfix {

bool is_mod_ini_name(std::string_view name)
{
    const std::string lower = ascii_lower(name);
    // The size test has to come first: for a name shorter than four characters, size() - 4 would
    // wrap around to a huge position.
    if (lower.size() < 4 || lower.compare(lower.size() - 4, 4, ".ini") != 0) {
        return false;
    }
    // "disabled" covers "disabled_backup" too.
    for (const std::string_view keyword : {"ntuser", "desktop", "disabled"}) {
        if (lower.find(keyword) != std::string::npos) {
            return false;
        }
    }
    return true;
}

std::vector<std::filesystem::path> collect_ini_files(const std::filesystem::path& working_folder, MessageList& messages)
{
    write_output("\nCollecting ini files, please wait...\n");
    std::vector<std::filesystem::path> ini_files;
    walk_folders(working_folder, [&ini_files, &messages](const WalkedFolder& folder) {
        remove_leftover_temporaries(folder, messages);
        for (const std::filesystem::path& name : folder.files) {
            if (is_mod_ini_name(path_text(name))) {
                ini_files.push_back(folder.path / name);
            }
        }
    });
    write_output("Found " + std::to_string(ini_files.size()) + " ini files.\n");
    return ini_files;
}

}  // namespace modfix
