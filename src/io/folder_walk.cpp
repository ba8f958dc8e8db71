#include "io/folder_walk.h"

#include <utility>

#include "io/io_error.h"

namespace modfix {

namespace fs = std::filesystem;

namespace {

// A visited folder whose subfolders are still to be walked.
struct PendingFolder {
    fs::path path;
    std::vector<fs::path> to_enter;  // subfolders to descend into, in order
    std::size_t next = 0;
};

bool visit_one(FileSystem& files, const fs::path& folder, const std::function<void(const WalkedFolder&)>& visit,
               std::vector<PendingFolder>& stack)
{
    std::vector<FolderEntry> entries;
    try {
        entries = files.list_folder(folder);
    } catch (const Error&) {
        return false;
    }
    WalkedFolder walked;
    walked.path = folder;
    PendingFolder pending;
    pending.path = folder;
    for (FolderEntry& entry : entries) {
        if (entry.is_folder) {
            if (!entry.is_link) {
                pending.to_enter.push_back(entry.name);
            }
            walked.folders.push_back(std::move(entry.name));
        } else {
            walked.files.push_back(std::move(entry.name));
        }
    }
    visit(walked);
    stack.push_back(std::move(pending));
    return true;
}

}  // namespace

void walk_folders(FileSystem& files, const fs::path& start, const std::function<void(const WalkedFolder&)>& visit)
{
    std::vector<PendingFolder> stack;
    visit_one(files, start, visit, stack);
    while (!stack.empty()) {
        PendingFolder& top = stack.back();
        if (top.next == top.to_enter.size()) {
            stack.pop_back();
            continue;
        }
        const fs::path child = top.path / top.to_enter[top.next];
        ++top.next;
        visit_one(files, child, visit, stack);
    }
}

}  // namespace modfix
