/*
 * Looks for a shipped data file beside the program and then in the current folder, building the
 * folder list afresh on each call.
 */
#include "io/resource_dir.h"

#include "base/error.h"
#include "base/path_text.h"
#include "io/native_file_system.h"

namespace modfix {

std::vector<std::filesystem::path> resource_folders()
{
    std::vector<std::filesystem::path> folders;
    const std::filesystem::path program = executable_file();
    if (!program.empty()) {
        folders.push_back(program.parent_path());
    }
    try {
        std::filesystem::path current = current_folder();
        if (folders.empty() || folders.front() != current) {
            folders.push_back(std::move(current));
        }
    } catch (const Error&) {
        // The current folder is only the second choice here, so failing to find it matters only
        // when the list is still empty.
        if (folders.empty()) {
            throw;
        }
    }
    return folders;
}

std::filesystem::path resource_file(std::string_view name)
{
    const std::filesystem::path file_name = path_from_text(name);
    const std::vector<std::filesystem::path> folders = resource_folders();
    for (const std::filesystem::path& folder : folders) {
        if (path_kind(folder / file_name) != PathKind::missing) {
            return folder / file_name;
        }
    }
    // back() is valid: resource_folders() throws rather than return an empty list.
    return folders.back() / file_name;
}

}  // namespace modfix
