/*
 * Answers questions about paths, lists and creates folders, and resolves links on POSIX. Single
 * looks go through stat_at, so they start from the anchored folder where one is set, while
 * realpath and the std::filesystem calls take the path as given. Failures travel in errno: the
 * quiet functions turn it into a PathKind, a bool or an empty result, and the throwing ones must
 * reach throw_last_system_error with it intact. A Linux listing leaves its descriptor with the
 * anchor code, which later listings on that thread can start from.
 */
#include "io/native_file_system.h"

#include <string>
#include <system_error>

#include "io/io_error.h"
#include "io/native_file.h"
#include "io/posix/path_anchor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace modfix {

namespace fs = std::filesystem;

namespace {

// What a failed lstat or stat tells, from errno: nothing there (or nothing
// that a link leads to), or a refusal to look.
PathKind failed_kind()
{
    // ENOTDIR means that a component on the way is no folder, and ELOOP that links lead round in a
    // circle; neither path can lead to a file, so both count as missing.
    return errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? PathKind::missing : PathKind::error;
}

// Completes `look` after a failed lstat or stat.
Look refused(Look look)
{
    // Fields filled in before the failure stay: a dangling link comes back as missing, yet with
    // exists_at_all and is_link set.
    look.kind = failed_kind();
    if (look.kind == PathKind::error) {
        look.error = last_system_error_text();
    }
    return look;
}

}  // namespace

Look look(const fs::path& path)
{
    Look look;
    struct stat info {};
    if (stat_at(path, info, AT_SYMLINK_NOFOLLOW) != 0) {
        return refused(look);
    }
    look.exists_at_all = true;
    look.is_link = S_ISLNK(info.st_mode);
    // The second call overwrites `info`, so for a link the kind, size and identity below describe
    // what it leads to.
    if (look.is_link && stat_at(path, info, 0) != 0) {
        return refused(look);
    }
    if (S_ISDIR(info.st_mode)) {
        // A folder returns here, with neither size nor identity filled in.
        look.kind = PathKind::folder;
        return look;
    }
    look.kind = S_ISREG(info.st_mode) ? PathKind::file : PathKind::other;
    if (look.kind == PathKind::file) {
        look.size = static_cast<std::uint64_t>(info.st_size);
    }
    look.identity = FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    return look;
}

PathKind path_kind(const fs::path& path)
{
    struct stat info {};
    if (stat_at(path, info, 0) != 0) {
        return failed_kind();
    }
    if (S_ISDIR(info.st_mode)) {
        return PathKind::folder;
    }
    return S_ISREG(info.st_mode) ? PathKind::file : PathKind::other;
}

bool may_be_link(const fs::path& path)
{
    struct stat info {};
    if (stat_at(path, info, AT_SYMLINK_NOFOLLOW) == 0) {
        return S_ISLNK(info.st_mode);
    }
    // Only ENOENT is taken as proof that no link is there; after EACCES, for example, the answer
    // is true.
    return errno != ENOENT;
}

bool path_exists_at_all(const fs::path& path)
{
    struct stat info {};
    return stat_at(path, info, AT_SYMLINK_NOFOLLOW) == 0;
}

fs::path link_target(const fs::path& path)
{
    struct stat info {};
    if (stat_at(path, info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode)) {
        return path;
    }
    char* resolved = ::realpath(path.c_str(), nullptr);
    // A dangling link ends here, since realpath needs the whole path to exist.
    if (resolved == nullptr) {
        return path;
    }
    fs::path target(resolved);
    std::free(resolved);  // NOLINT(cppcoreguidelines-no-malloc)
    return target;
}

fs::path real_path(const fs::path& path)
{
    // Tries ever shorter paths and collects the names cut off in `rest`. If /a/b really is /m/b
    // and /a/b/new/x.txt doesn't exist, `rest` grows to x.txt and then new/x.txt, /a/b resolves,
    // and the result is /m/b/new/x.txt.
    fs::path existing = path.lexically_normal();
    fs::path rest;
    for (;;) {
        char* resolved = ::realpath(existing.c_str(), nullptr);
        if (resolved != nullptr) {
            fs::path real(resolved);
            std::free(resolved);  // NOLINT(cppcoreguidelines-no-malloc)
            return rest.empty() ? real : (real / rest).lexically_normal();
        }
        // Stops the loop at the root, and at the empty path that a relative one shrinks to;
        // neither could get any shorter.
        if (!existing.has_relative_path()) {
            return path;
        }
        rest = rest.empty() ? existing.filename() : existing.filename() / rest;
        existing = existing.parent_path();
    }
}

bool path_is_inside(const fs::path& path, const fs::path& folder)
{
    const std::string& inner = path.native();
    std::string outer = folder.native();
    // Closing separators would upset the length comparison below; a lone "/" is kept.
    while (outer.size() > 1 && outer.back() == '/') {
        outer.pop_back();
    }
    if (inner.compare(0, outer.size(), outer) != 0) {
        return false;
    }
    // The character after the prefix must be a separator: /mods2/a begins with /mods but isn't
    // inside it. The root needs its own test, because its separator is already part of the prefix.
    // The index is in range, as `inner` is longer than `outer` once the sizes differ.
    return inner.size() == outer.size() || inner[outer.size()] == '/' || outer == "/";
}

fs::path follow_links_as_text(const fs::path& path)
{
    fs::path current = path;
    // As many steps as the system follows before it gives up on a loop.
    for (int step = 0; step < 40; ++step) {
        struct stat info {};
        if (stat_at(current, info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode)) {
            return current;
        }
        std::error_code error;
        const fs::path target = fs::read_symlink(current, error);
        if (error) {
            return current;
        }
        // A relative target counts from the link's own folder: /m/a.txt pointing at ../n/b.txt
        // becomes /n/b.txt.
        current = (target.is_absolute() ? target : current.parent_path() / target).lexically_normal();
    }
    // Reached after 40 links, as in a loop; the caller gets the path of the last step, which may
    // itself be a link.
    return current;
}

std::optional<FileIdentity> file_identity(const fs::path& path)
{
    struct stat info {};
    if (stat_at(path, info, 0) != 0) {
        return std::nullopt;
    }
    // Inode numbers are unique only within one file system, so the device belongs to the identity.
    FileIdentity identity;
    identity.device = static_cast<std::uint64_t>(info.st_dev);
    identity.file = static_cast<std::uint64_t>(info.st_ino);
    return identity;
}

namespace {

// Adds the entry `name` of the open folder `fd`, of dirent type `type`, to
// `entries`; "." and ".." are left out.
void add_folder_entry(int fd, const char* name, unsigned char type, FolderListing& entries)
{
    // Only the exact names "." and ".." match; ".cfg" and "..a" are kept.
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
        return;
    }
    // Some file systems report no type in the listing, so the entry is looked at itself. If that
    // look fails, the type stays as it was listed.
    if (type == DT_UNKNOWN || type == DT_LNK) {
        struct stat own {};
        if (::fstatat(fd, name, &own, AT_SYMLINK_NOFOLLOW) == 0) {
            type = S_ISLNK(own.st_mode)
                       ? DT_LNK
                       : (S_ISDIR(own.st_mode) ? DT_DIR : (S_ISREG(own.st_mode) ? DT_REG : DT_UNKNOWN));
        }
    }
    const bool is_link = type == DT_LNK;
    bool is_folder = type == DT_DIR;
    bool is_regular_file = type == DT_REG;
    if (is_link) {
        struct stat target {};
        // Follows the link: a dangling one is still added, as a link that is neither folder nor
        // regular file.
        const bool followed = ::fstatat(fd, name, &target, 0) == 0;
        is_folder = followed && S_ISDIR(target.st_mode);
        is_regular_file = followed && S_ISREG(target.st_mode);
    }
    entries.add(name, is_folder, is_link, is_regular_file);
}

}  // namespace

FolderListing list_folder(const fs::path& folder)
{
    const int fd = open_folder_at(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        throw_last_system_error(folder);
    }
    FolderListing entries;
#if defined(__linux__)
    // The entries are read straight from the open folder: a folder costs an
    // open, two reads and a close, where a directory stream would also look
    // at the descriptor three times. A walk lists every folder of the tree.
    alignas(8) char buffer[32768];
    for (;;) {
        // Each call returns a batch of whole records, and 0 once the folder is exhausted.
        const ssize_t got = ::getdents64(fd, buffer, sizeof buffer);
        if (got < 0) {
            // The close may change errno, which the exception needs.
            const int error = errno;
            ::close(fd);
            errno = error;
            throw_last_system_error(folder);
        }
        if (got == 0) {
            break;
        }
        std::size_t records = 0;
        std::size_t chars = 0;
        // The first pass only counts records and name characters, so that `entries` can reserve
        // room for the batch before the second pass adds them. Records vary in length, hence the
        // step by d_reclen.
        for (ssize_t at = 0; at < got; ++records) {
            const auto* item = reinterpret_cast<const dirent64*>(buffer + at);  // NOLINT: the kernel's record layout
            chars += std::strlen(item->d_name);
            at += item->d_reclen;
        }
        entries.reserve(records, chars);
        for (ssize_t at = 0; at < got;) {
            const auto* item = reinterpret_cast<const dirent64*>(buffer + at);  // NOLINT: the kernel's record layout
            add_folder_entry(fd, item->d_name, item->d_type, entries);
            at += item->d_reclen;
        }
    }
    // Ownership of the descriptor ends here: it is held for this thread, or closed at once when no
    // anchor is in use. Nothing below may use or close it.
    hold_listed_folder(folder, fd);  // its subfolders are opened from it
#else
    // From here the stream owns `fd`, and closedir closes it; until then it still serves
    // add_folder_entry.
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        throw_last_system_error(folder);
    }
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart, so
        // it is cleared before each call.
        errno = 0;
        const dirent* item = ::readdir(dir);
        if (item == nullptr) {
            if (errno != 0) {
                const int error = errno;
                ::closedir(dir);
                errno = error;
                throw_last_system_error(folder);
            }
            break;
        }
        add_folder_entry(fd, item->d_name, item->d_type, entries);
    }
    ::closedir(dir);
#endif
    return entries;
}

void create_folders(const fs::path& folder)
{
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        throw_system_error(error, folder);
    }
    // Links are followed, so a link to a folder is accepted. No system call has failed at this
    // point, so errno is set by hand to give the exception a reason.
    if (path_kind(folder) != PathKind::folder) {
        errno = EEXIST;
        throw_last_system_error(folder);
    }
}

fs::path current_folder()
{
    std::error_code error;
    fs::path folder = fs::current_path(error);
    if (error) {
        throw_system_error(error, fs::path("."));
    }
    return folder;
}

fs::path absolute_path(const fs::path& path)
{
    fs::path absolute = (path.is_absolute() ? path : current_folder() / path).lexically_normal();
    // Normalising /a/b/ keeps the closing separator, which shows as an empty filename; the parent
    // path is then /a/b. The root has no filename either, but no relative part, and stays "/".
    if (!absolute.has_filename() && absolute.has_relative_path()) {
        absolute = absolute.parent_path();
    }
    return absolute;
}

fs::path executable_file()
{
    std::error_code error;
    // On Linux this link names the running program's file; where it can't be read, the result is
    // empty.
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    return self;
}

}  // namespace modfix
