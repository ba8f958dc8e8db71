#include "io/posix/path_anchor.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "io/native_file_system.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace modfix {

namespace fs = std::filesystem;

namespace {

// A folder held open, and the text of its path without a closing separator
// ("" for the root).
struct Anchor {
    std::string prefix;
    int folder = -1;
    std::uint64_t number = 0;  // one more than the anchor before
};

// Anchors made so far.
std::atomic<std::uint64_t> anchors_made{0};

// The anchor in use, if any. It is replaced only while no other thread uses
// the file operations (anchor_paths_below), so the one it replaces is let go.
std::atomic<const Anchor*> current_anchor{nullptr};

// The folders that this thread listed last, each below the one before it,
// held open while the anchor that they were listed under is in use.
class HeldFolders {
public:
    HeldFolders() = default;
    HeldFolders(const HeldFolders&) = delete;
    HeldFolders& operator=(const HeldFolders&) = delete;
    ~HeldFolders() { let_go_from(0); }

    // A folder held open, with the text of its path.
    struct Held {
        std::string path;
        int folder = -1;
    };

    // The held folder that `path` lies below, the last held, once those
    // that it doesn't lie below and those of another anchor are let go;
    // nullptr when none is left.
    const Held* above(const std::string& path, std::uint64_t anchor) noexcept
    {
        if (anchor != anchor_) {
            let_go_from(0);
            anchor_ = anchor;
        }
        std::size_t kept = held_.size();
        while (kept > 0 && !lies_below(path, held_[kept - 1].path)) {
            --kept;
        }
        let_go_from(kept);
        return held_.empty() ? nullptr : &held_.back();
    }

    // Holds `fd`, the open `path`, after the others, under `anchor`; the
    // first of them is let go when most_held are held.
    void hold(const std::string& path, int fd, std::uint64_t anchor)
    {
        above(path, anchor);
        if (held_.size() == most_held) {
            ::close(held_.front().folder);
            held_.erase(held_.begin());
        }
        try {
            held_.push_back({path, fd});
        } catch (...) {
            ::close(fd);
            throw;
        }
    }

    void let_go_from(std::size_t kept) noexcept
    {
        while (held_.size() > kept) {
            ::close(held_.back().folder);
            held_.pop_back();
        }
    }

private:
    // Whether `path` names something below the folder `folder`, after one
    // separator (the rest is then a relative path).
    static bool lies_below(const std::string& path, const std::string& folder) noexcept
    {
        return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0
               && path[folder.size()] == '/' && path[folder.size() + 1] != '/';
    }

    // Folders held at most: a mods tree is a few folders deep, and a deep
    // tree keeps the deepest few, so that a thread never holds many
    // descriptors of the process's limit.
    static constexpr std::size_t most_held = 8;

    std::uint64_t anchor_ = 0;
    std::vector<Held> held_;
};

thread_local HeldFolders held_folders;

// The number of the anchor in use; 0 for none.
std::uint64_t anchor_in_use() noexcept
{
    const Anchor* anchor = current_anchor.load(std::memory_order_acquire);
    return anchor == nullptr ? 0 : anchor->number;
}

// Makes `anchor` the one in use, and closes the one before.
void use_anchor(const Anchor* anchor)
{
    held_folders.let_go_from(0);
    const Anchor* before = current_anchor.exchange(anchor, std::memory_order_acq_rel);
    if (before != nullptr) {
        ::close(before->folder);
        delete before;  // NOLINT(cppcoreguidelines-owning-memory): made by anchor_paths_below
    }
}

}  // namespace

void anchor_paths_below(const fs::path& folder)
{
    if (folder.empty() || !folder.is_absolute()) {
        use_anchor(nullptr);
        return;
    }
#ifdef O_PATH
    const int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
    const int fd = ::open(folder.c_str(), flags);
    if (fd < 0) {
        use_anchor(nullptr);  // paths are resolved whole, as before
        return;
    }
    auto* anchor =
        new Anchor{folder.native(), fd, ++anchors_made};  // NOLINT(cppcoreguidelines-owning-memory): see use_anchor
    while (!anchor->prefix.empty() && anchor->prefix.back() == '/') {
        anchor->prefix.pop_back();
    }
    use_anchor(anchor);
}

AtPath at_path(const fs::path& path) noexcept
{
    const std::string& text = path.native();
    const Anchor* anchor = current_anchor.load(std::memory_order_acquire);
    if (anchor == nullptr) {
        return {AT_FDCWD, text.c_str()};
    }
    const std::string& prefix = anchor->prefix;
    if (text.size() <= prefix.size() + 1 || text.compare(0, prefix.size(), prefix) != 0 || text[prefix.size()] != '/') {
        return {AT_FDCWD, text.c_str()};
    }
    std::size_t start = prefix.size() + 1;
    while (start < text.size() && text[start] == '/') {
        ++start;
    }
    if (start == text.size()) {
        return {AT_FDCWD, text.c_str()};  // the folder itself
    }
    return {anchor->folder, text.c_str() + start};
}

int open_at(const fs::path& path, int flags, mode_t mode) noexcept
{
    const AtPath at = at_path(path);
    return ::openat(at.folder, at.name, flags, mode);
}

int stat_at(const fs::path& path, struct stat& info, int flags) noexcept
{
    const AtPath at = at_path(path);
    return ::fstatat(at.folder, at.name, &info, flags);
}

int access_at(const fs::path& path, int mode, int flags) noexcept
{
    const AtPath at = at_path(path);
    return ::faccessat(at.folder, at.name, mode, flags);
}

int rename_at(const fs::path& from, const fs::path& to, unsigned flags) noexcept
{
    const AtPath source = at_path(from);
    const AtPath target = at_path(to);
    if (flags == 0) {
        return ::renameat(source.folder, source.name, target.folder, target.name);
    }
    return ::renameat2(source.folder, source.name, target.folder, target.name, flags);
}

int link_at(const fs::path& from, const fs::path& to) noexcept
{
    const AtPath source = at_path(from);
    const AtPath target = at_path(to);
    return ::linkat(source.folder, source.name, target.folder, target.name, 0);
}

int unlink_at(const fs::path& path) noexcept
{
    const AtPath at = at_path(path);
    return ::unlinkat(at.folder, at.name, 0);
}

int open_folder_at(const fs::path& folder, int flags) noexcept
{
    const std::string& text = folder.native();
    if (const HeldFolders::Held* above = held_folders.above(text, anchor_in_use())) {
        return ::openat(above->folder, text.c_str() + above->path.size() + 1, flags);
    }
    return open_at(folder, flags);
}

void hold_listed_folder(const fs::path& folder, int fd)
{
    const std::uint64_t anchor = anchor_in_use();
    if (anchor == 0) {
        ::close(fd);
        return;
    }
    held_folders.hold(folder.native(), fd, anchor);
}

}  // namespace modfix
