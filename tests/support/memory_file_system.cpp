/*
 * Stands in for the disk in tests by keeping files, folders, links and other entries as nodes
 * under normalized path keys. Reads and changes first consult the planned faults, then turn a path
 * into a key by following links, then look up or change the node. Additions and removals go
 * through one pair of helpers that keeps each folder's list of names in step with the stored
 * nodes, which listing and recursive removal rely on. File ids stand for identity, so a rewritten
 * file can be told from the one it replaced.
 */
#include "support/memory_file_system.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "base/error.h"

namespace modfix::testing {

namespace fs = std::filesystem;

namespace {

// How deep links may lead before the system gives up, as ELOOP does.
constexpr int link_limit = 40;

// Brings the spellings of a path to one key: "/mods/a/../b/" gives "/mods/b". A trailing slash
// goes, except on a root such as "/", which has no relative part and would otherwise lose its
// meaning.
std::string key_of(const fs::path& path)
{
    std::string key = path.lexically_normal().generic_string();
    while (key.size() > 1 && key.back() == '/' && fs::path(key).relative_path() != fs::path()) {
        key.pop_back();
    }
    return key;
}

// A root is its own parent here, which is how put_with_parents knows that it has reached the top.
std::string parent_key(const std::string& key)
{
    return fs::path(key).parent_path().generic_string();
}

std::string name_of(const std::string& key)
{
    return fs::path(key).filename().generic_string();
}

// Makes file content readable in a snapshot line: the bytes 41 00 give A\x00. The backslash is
// escaped too, so that content holding the text \x00 can't look like a zero byte.
std::string shown_bytes(std::span<const std::uint8_t> bytes)
{
    std::string text;
    for (const std::uint8_t byte : bytes) {
        if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
            text.push_back(static_cast<char>(byte));
        } else {
            // An escape takes four characters and the closing zero, so eight are enough.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(byte));
            text += escaped;
        }
    }
    return text;
}

}  // namespace

// The root has to be there from the start, as put looks up the parent of what it stores.
MemoryFileSystem::MemoryFileSystem()
{
    Node root;
    root.type = Type::folder;
    nodes_["/"] = root;
}

// Takes the id freed last, if there is one, and a fresh one otherwise. Callers build the new node
// before the old one is replaced, so a rewritten file doesn't get its own old id back; the next
// new file may.
MemoryFileSystem::Node MemoryFileSystem::new_file(Bytes content)
{
    Node node;
    node.type = Type::file;
    node.content = std::move(content);
    if (!freed_ids_.empty()) {
        node.id = freed_ids_.back();
        freed_ids_.pop_back();
    } else {
        node.id = next_id_++;
    }
    return node;
}

void MemoryFileSystem::add_folder(const fs::path& folder)
{
    Node node;
    node.type = Type::folder;
    put_with_parents(folder, node);
}

void MemoryFileSystem::add_file(const fs::path& path, std::string_view text)
{
    put_with_parents(path, new_file(Bytes(text.begin(), text.end())));
}

void MemoryFileSystem::add_file(const fs::path& path, const Bytes& content)
{
    put_with_parents(path, new_file(content));
}

// The target is kept as text and isn't checked, so a link may point nowhere or to itself.
void MemoryFileSystem::add_link(const fs::path& link, std::string_view target)
{
    Node node;
    node.type = Type::link;
    node.target = target;
    put_with_parents(link, node);
}

void MemoryFileSystem::add_other(const fs::path& path)
{
    Node node;
    node.type = Type::other;
    node.id = next_id_++;
    put_with_parents(path, node);
}

// With `nth` 0 each matching call fails; with 2 just the second one does. The path is compared as
// the caller spells it, after normalizing but without following links, so a fault on a file isn't
// met through a link to it.
void MemoryFileSystem::fail(Operation operation, const fs::path& path, std::string_view reason, int nth)
{
    faults_.push_back(Fault{operation, key_of(path), std::string(reason), nth});
}

// Counts this call for every matching fault and returns the first that is due, or null. The loop
// goes on after a hit: with faults for calls 1 and 2, stopping early would leave the second one's
// count behind, and call 2 would pass.
const MemoryFileSystem::Fault* MemoryFileSystem::fault_for(Operation operation, const fs::path& path)
{
    const std::string key = key_of(path);
    const Fault* met = nullptr;
    for (Fault& fault : faults_) {
        if (fault.operation == operation && fault.key == key) {
            ++fault.calls;
            if (met == nullptr && (fault.nth == 0 || fault.nth == fault.calls)) {
                met = &fault;
            }
        }
    }
    return met;
}

void MemoryFileSystem::check(Operation operation, const fs::path& path)
{
    if (const Fault* fault = fault_for(operation, path)) {
        throw Error(fault->reason, path);
    }
}

// The slash at the end of the prefix keeps "/mods2/a" out of a snapshot of "/mods", and the length
// test leaves out the root itself.
std::vector<std::string> MemoryFileSystem::snapshot(const fs::path& root) const
{
    const std::string prefix = key_of(root) == "/" ? "/" : key_of(root) + "/";
    std::vector<std::string> lines;
    for (const auto& [key, node] : nodes_) {
        if (key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        const std::string relative = key.substr(prefix.size());
        switch (node.type) {
            case Type::folder:
                lines.push_back(relative + "/");
                break;
            case Type::link:
                lines.push_back(relative + " -> " + node.target);
                break;
            case Type::file:
                lines.push_back(relative + ": " + shown_bytes(node.content));
                break;
            case Type::other:
                lines.push_back(relative + " |");
                break;
        }
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Gives the key that `path` leads to, or nothing if a part before the last is missing or isn't a
// folder, or if links go too deep. A missing last part still gives its key, so that callers can
// create it there; a key is therefore no proof of a node, and callers look it up with find.
// `follow_last` decides whether a link at the very end is followed or is itself the result.
std::optional<std::string> MemoryFileSystem::resolve(const fs::path& path, bool follow_last, int depth) const
{
    const fs::path normal = fs::path(key_of(path));
    const fs::path relative = normal.relative_path();
    std::vector<fs::path> parts(relative.begin(), relative.end());
    fs::path current = normal.root_path();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        current /= parts[i];
        const Node* node = find(key_of(current));
        const bool last = i + 1 == parts.size();
        if (node == nullptr) {
            return last ? std::optional(key_of(current)) : std::nullopt;
        }
        if (node->type == Type::link && (!last || follow_last)) {
            if (depth == link_limit) {
                return std::nullopt;
            }
            // A relative target counts from the link's folder, and the parts not yet walked are
            // added again. For "/a/l/f" with l leading to "../x", the walk starts over with
            // "/a/../x/f", which is "/x/f".
            const fs::path target(node->target);
            fs::path next = target.is_absolute() ? target : current.parent_path() / target;
            for (std::size_t j = i + 1; j < parts.size(); ++j) {
                next /= parts[j];
            }
            return resolve(next, follow_last, depth + 1);
        }
        if (!last && node->type != Type::folder) {
            return std::nullopt;
        }
    }
    return key_of(current);
}

const MemoryFileSystem::Node* MemoryFileSystem::find(const std::string& key) const
{
    const auto found = nodes_.find(key);
    return found == nodes_.end() ? nullptr : &found->second;
}

const MemoryFileSystem::Node* MemoryFileSystem::find_followed(const fs::path& path) const
{
    const std::optional<std::string> key = resolve(path, true);
    return key ? find(*key) : nullptr;
}

// Other entries and links never give their ids back, and files do so only while reuse is switched
// on.
void MemoryFileSystem::free_id(const Node& node)
{
    if (reuse_identities_ && node.type == Type::file && node.id != 0) {
        freed_ids_.push_back(node.id);
    }
}

// The parent has to exist, or `at` throws. A replaced name keeps its place in the folder's list,
// so listings follow the order in which names were first added. Nodes below a replaced folder
// aren't touched here, which is why put_with_parents erases first.
void MemoryFileSystem::put(const std::string& key, Node node)
{
    Node& parent = nodes_.at(parent_key(key));
    const std::string name = name_of(key);
    if (std::find(parent.names.begin(), parent.names.end(), name) == parent.names.end()) {
        parent.names.push_back(name);
    }
    if (const auto replaced = nodes_.find(key); replaced != nodes_.end()) {
        free_id(replaced->second);
    }
    nodes_[key] = std::move(node);
}

// Replaces whatever stood at `path`, with everything below it, and makes the folders that are
// missing above.
void MemoryFileSystem::put_with_parents(const fs::path& path, Node node)
{
    const std::string key = key_of(path);
    std::vector<std::string> missing;
    for (std::string parent = parent_key(key); find(parent) == nullptr; parent = parent_key(parent)) {
        // A root can't go through put, which needs a parent, and climbing further would never end.
        if (parent_key(parent) == parent) {
            Node root;  // a root of its own, such as a drive
            root.type = Type::folder;
            nodes_[parent] = root;
            break;
        }
        missing.push_back(parent);
    }
    // The climb collected "/m/a" before "/m"; going backwards makes each parent before its child.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        Node folder;
        folder.type = Type::folder;
        put(*it, folder);
    }
    erase(key);
    put(key, std::move(node));
}

// Removes a node and all below it, children first, since each child takes its name out of a parent
// that must still be stored. A missing key is no error.
void MemoryFileSystem::erase(const std::string& key)
{
    const auto found = nodes_.find(key);
    if (found == nodes_.end()) {
        return;
    }
    // Each erase below takes its name out of this folder's list: the loop
    // goes over a copy.
    const std::vector<std::string> names = found->second.names;
    for (const std::string& name : names) {
        erase(key + "/" + name);
    }
    free_id(found->second);
    nodes_.erase(found);
    Node& parent = nodes_.at(parent_key(key));
    parent.names.erase(std::remove(parent.names.begin(), parent.names.end(), name_of(key)), parent.names.end());
}

// Describes the path itself and, for a link, what it leads to. A planned fault is reported in the
// result, not thrown.
Look MemoryFileSystem::look(const fs::path& path)
{
    Look look;
    if (const Fault* fault = fault_for(Operation::status, path)) {
        look.kind = PathKind::error;
        look.error = fault->reason;
        look.exists_at_all = true;  // something the system won't show
        return look;
    }
    const std::optional<std::string> key = resolve(path, false);
    const Node* own = key ? find(*key) : nullptr;
    if (own == nullptr) {
        return look;
    }
    look.exists_at_all = true;
    look.is_link = own->type == Type::link;
    const Node* node = look.is_link ? find_followed(path) : own;
    if (node == nullptr) {
        // It still counts as existing and as a link, with the kind left at its default.
        return look;  // a link that points nowhere
    }
    switch (node->type) {
        case Type::file:
            look.kind = PathKind::file;
            look.size = node->content.size();
            break;
        case Type::folder:
            look.kind = PathKind::folder;
            // Folders return before the identity is set.
            return look;
        case Type::other:
            look.kind = PathKind::other;
            break;
        case Type::link:
            return look;
    }
    // The first number is the same for all nodes, so the id alone tells files apart; a link shows
    // the identity of its target.
    look.identity = FileIdentity{1, node->id};
    return look;
}

FolderListing MemoryFileSystem::list_folder(const fs::path& folder)
{
    check(Operation::list, folder);
    const std::optional<std::string> key = resolve(folder, true);
    const Node* node = key ? find(*key) : nullptr;
    if (node == nullptr) {
        throw Error(std::string(no_such_file), folder);
    }
    if (node->type != Type::folder) {
        throw Error("Not a directory", folder);
    }
    FolderListing entries;
    for (const std::string& name : node->names) {
        // The root's key already ends with a slash, and a second one would miss the node.
        const std::string entry_key = *key + (key->back() == '/' ? "" : "/") + name;
        const Node* entry = find(entry_key);
        const Node* followed = find_followed(fs::path(entry_key));
        FolderEntry listed;
        listed.name = fs::path(name);
        listed.is_link = entry->type == Type::link;
        // A link is classed by its target, so one that leads nowhere is neither folder nor regular
        // file.
        listed.is_folder = followed != nullptr && followed->type == Type::folder;
        listed.is_regular_file = followed != nullptr && followed->type == Type::file;
        entries.add(listed);
    }
    return entries;
}

// Goes down from the root and adds what is missing, leaving existing folders as they are.
void MemoryFileSystem::create_folders(const fs::path& folder)
{
    check(Operation::create_folders, folder);
    const fs::path normal = fs::path(key_of(folder));
    fs::path current = normal.root_path();
    for (const fs::path& part : normal.relative_path()) {
        current /= part;
        const std::optional<std::string> key = resolve(current, true);
        const Node* node = key ? find(*key) : nullptr;
        if (node == nullptr) {
            Node made;
            made.type = Type::folder;
            // For a link whose target is missing but has a parent, the key is the target's, so the
            // folder is made there and the link stays.
            put(key ? *key : key_of(current), made);
        } else if (node->type != Type::folder) {
            throw Error("Not a directory", folder);
        }
    }
}

Bytes MemoryFileSystem::read_file(const fs::path& path)
{
    check(Operation::read, path);
    const Node* node = find_followed(path);
    if (node == nullptr) {
        throw Error(std::string(no_such_file), path);
    }
    switch (node->type) {
        case Type::file:
            return node->content;
        case Type::folder:
            throw Error("Not a regular file (folder)", path);
        case Type::other:
        case Type::link:
            break;
    }
    throw Error("Not a regular file (named pipe)", path);
}

// Writes through a link to its target. Missing parent folders aren't made but reported as an
// error.
void MemoryFileSystem::write_file(const fs::path& path, std::span<const std::uint8_t> data)
{
    check(Operation::write, path);
    check(Operation::writable, path);
    const std::optional<std::string> key = resolve(path, true);
    const Node* parent = key ? find(parent_key(*key)) : nullptr;
    if (parent == nullptr || parent->type != Type::folder) {
        throw Error(std::string(no_such_file), path);
    }
    if (const Node* node = find(*key); node != nullptr && node->type != Type::file) {
        throw Error(node->type == Type::folder ? "Not a regular file (folder)" : "Not a regular file (named pipe)",
                    path);
    }
    // A new file renamed over the old one: a new identity.
    put(*key, new_file(Bytes(data.begin(), data.end())));
}

// A missing file passes. Only new content asks for the file to be writable; the type is checked
// either way.
void MemoryFileSystem::check_replaceable(const fs::path& path, Replacement how)
{
    if (how == Replacement::new_content) {
        check(Operation::writable, path);
    }
    const std::optional<std::string> key = resolve(path, true);
    if (const Node* node = key ? find(*key) : nullptr; node != nullptr && node->type != Type::file) {
        throw Error(node->type == Type::folder ? "Not a regular file (folder)" : "Not a regular file (named pipe)",
                    path);
    }
}

// Same content under a new id. The key can be used unchecked, as read_file throws when the path
// leads to no file.
void MemoryFileSystem::give_own_copy(const fs::path& path)
{
    check(Operation::copy, path);
    const Bytes content = read_file(path);
    put(*resolve(path, true), new_file(content));
}

// Both paths are checked for copy faults before the look at `to`, so those calls count even when a
// backup is there already. Anything at `to` stops the copy, also a link that points nowhere or a
// path with a status fault.
bool MemoryFileSystem::back_up_file_if_absent(const fs::path& from, const fs::path& to)
{
    check_replaceable(from, Replacement::new_content);
    check(Operation::copy, from);
    check(Operation::copy, to);
    if (look(to).exists_at_all) {
        return false;
    }
    const Bytes content = read_file(from);
    const std::optional<std::string> key = resolve(to, false);
    const Node* parent = key ? find(parent_key(*key)) : nullptr;
    if (parent == nullptr || parent->type != Type::folder) {
        throw Error(std::string(no_such_file), to);
    }
    put(*key, new_file(content));
    return true;
}

// Moves `from` over `path` as a rename does: a link at `from` is moved itself, while one at `path`
// is followed and its target replaced.
void MemoryFileSystem::replace_with(const fs::path& from, const fs::path& path)
{
    check(Operation::replace, from);
    check(Operation::replace, path);
    const std::optional<std::string> from_key = resolve(from, false);
    const Node* moved = from_key ? find(*from_key) : nullptr;
    if (moved == nullptr) {
        throw Error(std::string(no_such_file), from);
    }
    const std::optional<std::string> key = resolve(path, true);
    const Node* parent = key ? find(parent_key(*key)) : nullptr;
    if (parent == nullptr || parent->type != Type::folder) {
        throw Error(std::string(no_such_file), path);
    }
    if (const Node* node = find(*key); node != nullptr && node->type == Type::folder) {
        throw Error("Is a directory", path);
    }
    if (*key == *from_key) {
        return;
    }
    // A copy, because erase destroys the node that `moved` points to.
    Node node = *moved;
    erase(*from_key);
    put(*key, std::move(node));
}

// Reports failure by returning false, also for a planned fault, a missing path or a folder. A link
// is removed itself, not its target.
bool MemoryFileSystem::remove_file(const fs::path& path)
{
    if (fault_for(Operation::remove, path) != nullptr) {
        return false;
    }
    const std::optional<std::string> key = resolve(path, false);
    const Node* node = key ? find(*key) : nullptr;
    if (node == nullptr || node->type == Type::folder) {
        return false;
    }
    erase(*key);
    return true;
}

// Follows links only at the end of the path, so links among its folders stay in the text. With
// "/m/a" leading to "../s/a" the result is "/s/a", whether or not that exists. A loop of links
// ends at the limit with the path reached by then.
fs::path MemoryFileSystem::follow_links_as_text(const fs::path& path)
{
    fs::path current = path;
    for (int depth = 0; depth < link_limit; ++depth) {
        const std::optional<std::string> key = resolve(current, false);
        const Node* node = key ? find(*key) : nullptr;
        if (node == nullptr || node->type != Type::link) {
            break;
        }
        const fs::path target(node->target);
        current = (target.is_absolute() ? target : current.parent_path() / target).lexically_normal();
    }
    return current;
}

}  // namespace modfix::testing
