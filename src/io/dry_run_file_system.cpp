#include "io/dry_run_file_system.h"

#include <limits>
#include <unordered_set>
#include <utility>

#include "io/io_error.h"
#include "io/native_file.h"

namespace modfix {

namespace fs = std::filesystem;

namespace {

// As many links as the system follows before it gives up on a loop.
constexpr int max_link_steps = 40;

// Identities of files that exist only here: no device has this number.
constexpr std::uint64_t own_device = std::numeric_limits<std::uint64_t>::max();

}  // namespace

// What a look at a changed name finds there: no link.
Look DryRunFileSystem::look_at(const Change& change)
{
    Look look;
    switch (change.state) {
        case State::file:
            look.kind = PathKind::file;
            look.size = change.content ? change.content->size() : files_.look(change.source).size;
            look.identity = change.identity;
            break;
        case State::folder:
            look.kind = PathKind::folder;
            break;
        case State::removed:
            return look;
    }
    look.exists_at_all = true;
    return look;
}

// `path` with the links of its folders and its own link followed as text.
// A changed name is no link: it stops the following.
fs::path DryRunFileSystem::resolved(const fs::path& path, int depth)
{
    if (path.empty() || !path.has_relative_path() || depth > max_link_steps) {
        return path;
    }
    fs::path entry = resolved_folder(path.parent_path(), depth + 1) / path.filename();
    if (find(entry) != nullptr) {
        return entry;
    }
    const fs::path target = files_.follow_links_as_text(entry);
    if (target == entry) {
        return entry;
    }
    return resolved(target, depth + 1);
}

fs::path DryRunFileSystem::resolved_folder(const fs::path& folder, int depth)
{
    const auto known = folders_.find(folder.native());
    if (known != folders_.end()) {
        return known->second;
    }
    fs::path real = resolved(folder, depth);
    folders_.emplace(folder.native(), real);
    return real;
}

// The name itself, in its folder with links followed.
fs::path DryRunFileSystem::entry_path(const fs::path& path)
{
    fs::path preferred = path;
    preferred.make_preferred();
    if (!preferred.has_relative_path()) {
        return preferred;
    }
    return resolved_folder(preferred.parent_path(), 0) / preferred.filename();
}

// The file that the name leads to, links followed.
fs::path DryRunFileSystem::file_path(const fs::path& path)
{
    fs::path preferred = path;
    preferred.make_preferred();
    return resolved(preferred, 0);
}

const DryRunFileSystem::Change* DryRunFileSystem::find(const fs::path& key) const
{
    if (changes_.empty()) {
        return nullptr;
    }
    const auto found = changes_.find(key.native());
    return found == changes_.end() ? nullptr : &found->second;
}

void DryRunFileSystem::record(const fs::path& key, Change change)
{
    const auto [place, inserted] = changes_.try_emplace(key.native());
    if (inserted) {
        changed_names_[key.parent_path().native()].push_back(key.filename());
    }
    place->second = std::move(change);
}

FileIdentity DryRunFileSystem::new_identity()
{
    return {own_device, ++identities_};
}

// Fails as the creation of a file in `folder` fails when `folder` isn't one.
void DryRunFileSystem::require_folder(const fs::path& folder, const fs::path& shown)
{
    const Look status = look(folder);
    switch (status.kind) {
        case PathKind::folder:
            return;
        case PathKind::missing:
            throw_system_failure(SystemFailure::no_folder, shown);
        case PathKind::error:
            throw Error(status.error, shown);
        case PathKind::file:
        case PathKind::other:
            break;
    }
    throw_system_failure(SystemFailure::not_a_folder, shown);
}

Look DryRunFileSystem::look(const fs::path& path)
{
    if (const Change* own = find(entry_path(path))) {
        return look_at(*own);
    }
    const Change* followed = find(file_path(path));
    Look look = files_.look(path);
    if (followed != nullptr) {
        // A link on the disk to a file changed here.
        Look target = look_at(*followed);
        look.kind = target.kind;
        look.error.clear();
        look.size = target.size;
        look.identity = target.identity;
    }
    return look;
}

FolderListing DryRunFileSystem::list_folder(const fs::path& folder)
{
    const fs::path real = file_path(folder);
    const Change* own = find(real);
    if (own != nullptr && own->state == State::file) {
        throw_system_failure(SystemFailure::not_a_folder, folder);
    }
    if (own != nullptr && own->state == State::removed) {
        throw_system_failure(SystemFailure::no_file, folder);
    }
    // A folder made here has nothing on the disk yet.
    FolderListing listing = own == nullptr ? files_.list_folder(folder) : FolderListing{};
    if (changes_.empty()) {
        return listing;
    }
    const auto changed = changed_names_.find(real.native());
    std::unordered_set<Key> listed;
    FolderListing merged;
    for (FolderEntry& entry : listing.entries()) {
        const fs::path key = real / entry.name;
        if (changed != changed_names_.end()) {
            listed.insert(key.native());
        }
        const Change* change = changed == changed_names_.end() ? nullptr : find(key);
        if (change != nullptr) {
            if (change->state == State::removed) {
                continue;
            }
            entry.is_link = false;
            entry.is_folder = change->state == State::folder;
            entry.is_regular_file = change->state == State::file;
        } else if (entry.is_link) {
            // What the link points at may have changed.
            if (const Change* target = find(resolved(key, 0))) {
                entry.is_folder = target->state == State::folder;
                entry.is_regular_file = target->state == State::file;
            }
        }
        merged.add(entry);
    }
    // New names come after the ones already there, in the order they came.
    if (changed != changed_names_.end()) {
        for (const fs::path& name : changed->second) {
            const fs::path key = real / name;
            const Change* change = find(key);
            if (listed.count(key.native()) != 0 || change->state == State::removed) {
                continue;
            }
            FolderEntry entry;
            entry.name = name;
            entry.is_folder = change->state == State::folder;
            entry.is_regular_file = change->state == State::file;
            merged.add(entry);
        }
    }
    return merged;
}

void DryRunFileSystem::create_folders(const fs::path& folder)
{
    const Look there = look(folder);
    if (there.kind == PathKind::folder) {
        return;
    }
    if (there.kind != PathKind::missing || there.exists_at_all) {
        throw_system_failure(SystemFailure::already_exists, folder);
    }
    const fs::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder) {
        create_folders(parent);
    }
    Change change;
    change.state = State::folder;
    record(entry_path(folder), std::move(change));
}

Bytes DryRunFileSystem::read_file(const fs::path& path)
{
    const Change* change = find(file_path(path));
    if (change == nullptr) {
        return files_.read_file(path);
    }
    switch (change->state) {
        case State::removed:
            throw_system_failure(SystemFailure::no_file, path);
        case State::folder:
            refuse_kind("folder", path);
        case State::file:
            break;
    }
    if (change->content) {
        return *change->content;
    }
    try {
        return files_.read_file(change->source);
    } catch (const Error& error) {
        throw Error(error.reason(), path);
    }
}

void DryRunFileSystem::write_file(const fs::path& path, std::span<const std::uint8_t> data)
{
    check_replaceable(path, Replacement::new_content);
    const fs::path real = file_path(path);
    require_folder(real.parent_path(), path);
    Change change;
    change.state = State::file;
    change.content = std::make_shared<const Bytes>(data.begin(), data.end());
    change.identity = new_identity();  // a rewrite puts a new file in place of the old one
    record(real, std::move(change));
}

bool DryRunFileSystem::back_up_file_if_absent(const fs::path& from, const fs::path& to)
{
    check_replaceable(from, Replacement::new_content);
    if (look(to).exists_at_all) {
        return false;
    }
    const fs::path source = file_path(from);
    Change copy;
    if (const Change* change = find(source)) {
        if (change->state == State::removed) {
            throw_system_failure(SystemFailure::no_file, from);
        }
        if (change->state == State::folder) {
            refuse_kind("folder", from);
        }
        copy.content = change->content;
        copy.source = change->source;
    } else if (files_.look(from).kind == PathKind::file) {
        copy.source = source;  // stays as it is now: nothing here writes to it
    } else {
        copy.content = std::make_shared<const Bytes>(files_.read_file(from));  // fails as the copy would
    }
    const fs::path target = entry_path(to);
    require_folder(target.parent_path(), to);
    copy.state = State::file;
    copy.identity = new_identity();
    record(target, std::move(copy));
    return true;
}

void DryRunFileSystem::replace_with(const fs::path& from, const fs::path& path)
{
    check_replaceable(path, Replacement::moved_file);
    const fs::path target = file_path(path);
    const fs::path moved = entry_path(from);
    if (moved == target) {
        return;
    }
    Change change;
    change.state = State::file;
    if (const Change* known = find(moved)) {
        if (known->state != State::file) {
            throw_system_failure(SystemFailure::no_file, target);
        }
        change = *known;
    } else {
        const Look there = files_.look(from);
        if (!there.exists_at_all) {
            throw_system_failure(SystemFailure::no_file, target);
        }
        change.source = file_path(from);
        // The moved file is the same file under its new name.
        change.identity = there.identity.value_or(new_identity());
        if (files_.follow_links_as_text(from) != from) {
            folders_.clear();  // a link on the way of other paths may go
        }
    }
    record(moved, Change{});
    record(target, std::move(change));
}

void DryRunFileSystem::give_own_copy(const fs::path& path)
{
    const fs::path real = file_path(path);
    Change copy;
    if (const Change* change = find(real)) {
        if (change->state != State::file) {
            throw_system_failure(SystemFailure::no_file, path);
        }
        copy = *change;
    } else {
        if (files_.look(path).kind != PathKind::file) {
            files_.read_file(path);  // fails as the copy would
        }
        copy.state = State::file;
        copy.source = real;  // stays as it is now: nothing here writes to it
    }
    copy.identity = new_identity();  // a file of its own
    record(real, std::move(copy));
}

void DryRunFileSystem::check_replaceable(const fs::path& path, Replacement how)
{
    if (const Change* change = find(file_path(path))) {
        if (change->state == State::folder) {
            refuse_kind("folder", path);
        }
        return;
    }
    files_.check_replaceable(path, how);
}

bool DryRunFileSystem::remove_file(const fs::path& path)
{
    const fs::path entry = entry_path(path);
    if (const Change* change = find(entry)) {
        if (change->state != State::file) {
            return false;
        }
    } else {
        const Look there = files_.look(path);
        if (!there.exists_at_all) {
            return false;
        }
        const bool is_link = files_.follow_links_as_text(path) != path;
        if (!is_link && there.kind == PathKind::folder) {
            return false;  // a folder isn't removed as a file
        }
        if (is_link) {
            folders_.clear();  // a link on the way of other paths goes
        }
    }
    record(entry, Change{});
    return true;
}

void DryRunFileSystem::note_walked_folder(const fs::path& folder)
{
    files_.note_walked_folder(folder);
}

fs::path DryRunFileSystem::follow_links_as_text(const fs::path& path)
{
    if (find(entry_path(path)) != nullptr) {
        return path;  // a changed name is no link
    }
    return files_.follow_links_as_text(path);
}

}  // namespace modfix
