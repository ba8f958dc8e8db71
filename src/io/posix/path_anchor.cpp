#include "io/posix/path_anchor.h"

#include <atomic>
#include <string>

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
};

// The anchor in use, if any. It is replaced only while no other thread uses
// the file operations (anchor_paths_below), so the one it replaces is let go.
std::atomic<const Anchor*> current_anchor{nullptr};

// Makes `anchor` the one in use, and closes the one before.
void use_anchor(const Anchor* anchor)
{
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
    auto* anchor = new Anchor{folder.native(), fd};  // NOLINT(cppcoreguidelines-owning-memory): see use_anchor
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

}  // namespace modfix
