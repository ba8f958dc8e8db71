#include "io/disk_file_system.h"

#include "base/error.h"
#include "base/lock_soon.h"
#include "base/path_text.h"
#include "io/atomic_file.h"
#include "io/byte_file.h"
#include "io/file_copy.h"
#include "io/io_error.h"
#include "io/native_file.h"
#include "io/native_file_system.h"

#include <algorithm>
#include <array>
#include <optional>

namespace modfix {

namespace fs = std::filesystem;

DiskFileSystem::DiskFileSystem(const fs::path& working_folder)
    : working_(working_folder.lexically_normal()), root_(real_path(working_folder))
{
}

namespace {

// The real paths, and the names of folders that the walk reached, that a
// shard of a disk file system keeps, at most.
constexpr std::size_t most_real_folders_per_shard = 16;

// "/", or the platform's own separator (a backslash on Windows): a path takes either.
bool is_separator(fs::path::value_type c)
{
    constexpr std::array<fs::path::value_type, 2> separators{'/', fs::path::preferred_separator};
    return std::find(separators.begin(), separators.end(), c) != separators.end();
}

// What follows `working` in `folder`, from the separator after it on, when
// `folder` is `working` followed by plain names (none empty, "." or ".."),
// as the walk joins them; nothing for any other form.
std::optional<fs::path::string_type> plain_names_below(const fs::path& folder, const fs::path& working)
{
    const fs::path::string_type& text = folder.native();
    const fs::path::string_type& base = working.native();
    std::size_t start = base.size();
    if (!base.empty() && is_separator(base.back())) {
        --start;  // a root such as "/": its separator is the one before the names
    }
    if (base.empty() || text.size() <= start + 1 || text.compare(0, start, base, 0, start) != 0
        || !is_separator(text[start])) {
        return std::nullopt;
    }
    std::size_t name = start + 1;
    while (name <= text.size()) {
        std::size_t end = name;
        while (end < text.size() && !is_separator(text[end])) {
            ++end;
        }
        const std::size_t length = end - name;
        if (length == 0 || (length == 1 && text[name] == '.')
            || (length == 2 && text[name] == '.' && text[name + 1] == '.')) {
            return std::nullopt;
        }
        name = end + 1;
    }
    return text.substr(start);
}

[[noreturn]] void throw_outside(const fs::path& path)
{
    throw Error(path_text(path) + " links outside the working folder; not changed");
}

}  // namespace

void DiskFileSystem::check_inside(const fs::path& path)
{
    if (root_.empty()) {
        return;
    }
    // The real path of a name that is no link is its folder's real path and
    // the name.
    if (path.has_parent_path() && !may_be_link(path)) {
        check_name_inside(path);
    } else if (!path_is_inside(real_path(path), root_)) {
        throw_outside(path);
    }
}

void DiskFileSystem::check_name_inside(const fs::path& path)
{
    if (!root_.empty() && !path_is_inside(real_folder(path.parent_path()) / path.filename(), root_)) {
        throw_outside(path);
    }
}

ReplacedFile DiskFileSystem::look_inside_before_replacing(const fs::path& path)
{
    if (root_.empty() || !path.has_parent_path()) {
        check_inside(path);
        return look_before_replacing(path);
    }
    std::optional<ReplacedFile> plain;
    try {
        plain = look_before_replacing_plain_name(path);
    } catch (const Error&) {
        check_inside(path);  // a path outside is told as such, whatever else is wrong with it
        throw;
    }
    if (plain) {
        check_name_inside(path);
        return std::move(*plain);
    }
    // A link: it is followed only once it is known to lead inside.
    check_inside(path);
    return look_before_replacing(path);
}

DiskFileSystem::Shard& DiskFileSystem::shard_of(const fs::path& path)
{
    return shards_[std::hash<fs::path::string_type>{}(path.native()) % shard_count];
}

fs::path DiskFileSystem::real_folder(const fs::path& folder)
{
    if (folder == working_) {
        return root_;
    }
    bool walked = false;
    {
        Shard& shard = shard_of(folder);
        const std::unique_lock<std::mutex> lock = lock_soon(shard.mutex);
        if (const auto found = shard.real_folders.find(folder.native()); found != shard.real_folders.end()) {
            return found->second;
        }
        walked = shard.walked_folders.contains(folder.native());
    }
    if (walked) {
        if (std::optional<fs::path> real = walked_real_path(folder)) {
            remember_real_folder(folder, *real);
            return std::move(*real);
        }
    }
    const fs::path name = folder.filename();
    const bool plain_name =
        !name.empty() && name != "." && name != ".." && folder.has_parent_path() && folder.parent_path() != folder;
    fs::path real = plain_name && !may_be_link(folder) ? real_folder(folder.parent_path()) / name : real_path(folder);
    remember_real_folder(folder, real);
    return real;
}

void DiskFileSystem::note_walked_folder(const fs::path& folder)
{
    if (root_.empty()) {
        return;
    }
    // Only the name is kept: most folders that the walk reached see no write.
    Shard& shard = shard_of(folder);
    const std::unique_lock<std::mutex> lock = lock_soon(shard.mutex);
    if (shard.walked_folders.size() >= most_real_folders_per_shard) {
        shard.walked_folders.clear();
    }
    shard.walked_folders.insert(folder.native());
}

std::optional<fs::path> DiskFileSystem::walked_real_path(const fs::path& folder) const
{
    // Below the working folder and no link on the way: the real path is the
    // working folder's and the same names.
    if (std::optional<fs::path::string_type> names = plain_names_below(folder, working_)) {
        fs::path::string_type real = root_.native();
        if (!real.empty() && is_separator(real.back())) {
            names->erase(0, 1);
        }
        real += *names;
        return fs::path(std::move(real));
    }
    const fs::path relative = folder.lexically_relative(working_);
    if (relative.empty() || *relative.begin() == ".." || relative.is_absolute()) {
        return std::nullopt;
    }
    return relative == "." ? root_ : (root_ / relative).lexically_normal();
}

void DiskFileSystem::remember_real_folder(const fs::path& folder, fs::path real)
{
    Shard& shard = shard_of(folder);
    const std::unique_lock<std::mutex> lock = lock_soon(shard.mutex);
    // The pass works on a few folders at a time: a small cache serves it,
    // and memory stays the same however many there are.
    if (shard.real_folders.size() >= most_real_folders_per_shard) {
        shard.real_folders.clear();
    }
    shard.real_folders.insert_or_assign(folder.native(), std::move(real));
}

Look DiskFileSystem::look(const fs::path& path)
{
    return modfix::look(path);
}

FolderListing DiskFileSystem::list_folder(const fs::path& folder)
{
    return modfix::list_folder(folder);
}

void DiskFileSystem::create_folders(const fs::path& folder)
{
    check_inside(folder);
    modfix::create_folders(folder);
}

Bytes DiskFileSystem::read_file(const fs::path& path)
{
    return read_byte_file(path);
}

Bytes DiskFileSystem::read_listed_file(const fs::path& path)
{
    return read_byte_file(path, true);
}

Bytes DiskFileSystem::read_listed_file_sized(const fs::path& path,
                                             const std::function<void(std::uint64_t)>& before_read)
{
    return read_byte_file(path, true, before_read);
}

void DiskFileSystem::write_file(const fs::path& path, std::span<const std::uint8_t> data)
{
    std::optional<LinkedBackup> linked;
    {
        Shard& shard = shard_of(path);
        const std::unique_lock<std::mutex> lock = lock_soon(shard.mutex);
        if (const auto found = shard.linked_backups.find(path.native()); found != shard.linked_backups.end()) {
            linked = std::move(found->second);
            shard.linked_backups.erase(found);
        }
    }
    if (!linked) {
        write_file_atomically(path, look_inside_before_replacing(path), data);
        return;
    }
    try {
        // The look before the backup was the look right before the replace
        // where it found a plain file of one name: only the link came
        // between. Otherwise the file is looked at again.
        ReplacedFile replaced = linked->looked ? std::move(*linked->looked) : look_inside_before_replacing(path);
        write_file_atomically(path, std::move(replaced), data);
    } catch (...) {
        // The file stays as it was, and its backup would still be a second
        // name of it: a program that later changes the file in place would
        // change the backup too. The backup becomes a copy where it can.
        try {
            copy_in_place(linked->backup);
        } catch (const Error&) {  // NOLINT(bugprone-empty-catch): it holds the content all the same
        }
        throw;
    }
}

bool DiskFileSystem::back_up_file_if_absent(const fs::path& from, const fs::path& to)
{
    // A backup is made only of a file that may be rewritten then.
    ReplacedFile looked = look_inside_before_replacing(from);
    // The backup is made a second name of the file where it can: no content
    // is copied, and the rewrite that follows puts a new file in place of
    // the old name, so the backup keeps the old file with its own times,
    // bits and owner, and the replace frees nothing. Only a file with a name
    // of its own beside its backup is linked, which keeps the link inside
    // the working folder. A link never follows a name that is there
    // already, so only the backup's folder needs to lie inside.
    const bool beside = from.parent_path() == to.parent_path();
    fs::path original = from;  // the file that is linked
    LinkResult result = LinkResult::not_linked;
    if (beside) {
        check_name_inside(to);
        if (!looked.access) {
            result = link_if_absent(from, to);
        } else if (looked.single_name) {
            result = link_new_name(from, to);  // the look found a file of one name, no link
        }
    }
    if (!beside || result == LinkResult::from_link) {
        // A link: the file it leads to is linked where it lies beside the backup.
        original = link_target(from);
        if (original != from && original.parent_path() == to.parent_path()) {
            check_name_inside(to);
            result = link_if_absent(original, to);
        }
    }
    switch (result) {
        case LinkResult::linked: {
            LinkedBackup linked{to, std::nullopt};
            if (original == from && looked.access) {
                linked.looked = std::move(looked);
            }
            Shard& shard = shard_of(from);
            const std::unique_lock<std::mutex> lock = lock_soon(shard.mutex);
            shard.linked_backups.insert_or_assign(from.native(), std::move(linked));
            return true;
        }
        case LinkResult::exists:
            return false;
        case LinkResult::not_linked:
        case LinkResult::from_link:
            break;
    }
    check_inside(to);
    return modfix::copy_file_if_absent(from, to);
}

void DiskFileSystem::replace_with(const fs::path& from, const fs::path& path)
{
    // A rename would replace a pipe or a device too: only a file is replaced.
    check_replaceable(path, Replacement::moved_file);
    const fs::path target = link_target(path);
    // Two names of one file, such as a backup that a run stopped before its
    // rewrite left behind: a rename between them does nothing, and the
    // content is in place already, so the name `from` just goes.
    const std::optional<FileIdentity> moved = modfix::file_identity(from);
    const std::optional<FileIdentity> replaced = modfix::file_identity(target);
    if (moved && replaced && *moved == *replaced) {
        if (!remove_file_quietly(from)) {
            throw_last_system_error(from);
        }
        return;
    }
    rename_replacing(from, target);
}

void DiskFileSystem::give_own_copy(const fs::path& path)
{
    check_inside(path);
    copy_in_place(path);
}

void DiskFileSystem::check_replaceable(const fs::path& path, Replacement how)
{
    if (how == Replacement::new_content) {
        look_inside_before_replacing(path);
        return;
    }
    check_inside(path);
    refuse_unless_regular_or_missing(link_target(path), path);
}

bool DiskFileSystem::remove_file(const fs::path& path)
{
    // The name goes, not what a link at it points at: its folder must be inside.
    if (!root_.empty()) {
        try {
            check_inside(path.parent_path());
        } catch (const Error&) {
            return false;
        }
    }
    return remove_file_quietly(path);
}

fs::path DiskFileSystem::follow_links_as_text(const fs::path& path)
{
    return modfix::follow_links_as_text(path);
}

}  // namespace modfix
