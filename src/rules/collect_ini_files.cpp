#include "rules/collect_ini_files.h"

#include <string>

#include "base/path_text.h"
#include "rules/leftover_temporaries.h"

namespace modfix {

bool is_mod_ini_name(std::string_view name)
{
    constexpr std::string_view ending = ".ini";
    // Most names of a mods tree end otherwise: they are lowered no further.
    if (name.size() < ending.size() || ascii_lower(name.substr(name.size() - ending.size())) != ending) {
        return false;
    }
    const std::string lower = ascii_lower(name);
    // "disabled" covers "disabled_backup" too.
    for (const std::string_view keyword : {"ntuser", "desktop", "disabled"}) {
        if (lower.find(keyword) != std::string::npos) {
            return false;
        }
    }
    return true;
}

std::vector<std::filesystem::path> collect_ini_files(FileSystem& files, const std::filesystem::path& working_folder,
                                                     Report& report, std::size_t threads)
{
    std::vector<std::filesystem::path> ini_files;
    WorkPool pool(threads);
    collect_ini_files(
        files, working_folder, report, pool,
        [&](const WalkedFolder& folder, std::size_t i) { ini_files.push_back(folder.path / folder.file(i)); },
        [](const WalkedFolder&) {});
    return ini_files;
}

std::size_t collect_ini_files(FileSystem& files, const std::filesystem::path& working_folder, Report& report,
                              WorkPool& pool, const std::function<void(const WalkedFolder&, std::size_t)>& found,
                              const std::function<void(const WalkedFolder&)>& visited)
{
    report.line("");
    report.line("Collecting ini files, please wait...");
    report.flush();  // the player sees it before the search, which may take a while
    std::size_t count = 0;
    // The visits remove only files, so the listings can be made ahead.
    walk_folders_in_subtrees(
        files, working_folder,
        [&](const WalkedFolder& folder) {
            remove_leftover_temporaries(files, folder, report);
            for (std::size_t i = 0; i < folder.file_count(); ++i) {
                if (is_mod_ini_name(PathTextView(folder.file(i)).text())) {
                    found(folder, i);
                    ++count;
                }
            }
            visited(folder);
        },
        pool);
    report.line("Found " + std::to_string(count) + " ini files.");
    return count;
}

}  // namespace modfix
