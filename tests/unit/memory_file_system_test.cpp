// The file system in memory must behave as the disk does wherever the stages
// depend on it: the same steps on both give the same observations.

#include "support/memory_file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "base/path_text.h"
#include "io/disk_file_system.h"
#include "support/temp_folder.h"

namespace modfix {
namespace {

namespace fs = std::filesystem;
using testing::MemoryFileSystem;
using testing::Operation;

using MakeLink = std::function<void(const fs::path& link, const std::string& target)>;

Bytes bytes(std::string_view text)
{
    return {text.begin(), text.end()};
}

std::string text_of(const Bytes& content)
{
    return {content.begin(), content.end()};
}

bool same(const std::optional<FileIdentity>& a, const std::optional<FileIdentity>& b)
{
    // Two missing identities don't count as the same file. Both numbers are compared because a
    // file number is unique only within its device.
    return a && b && a->device == b->device && a->file == b->file;
}

const char* kind_name(PathKind kind)
{
    switch (kind) {
        case PathKind::missing:
            return "missing";
        case PathKind::file:
            return "file";
        case PathKind::folder:
            return "folder";
        case PathKind::other:
            return "other";
        case PathKind::error:
            return "error";
    }
    return "?";
}

// Runs one fixed set of steps in an empty folder `root` and notes what each
// shows, with paths relative to `root`.
std::vector<std::string> observe(FileSystem& files, const fs::path& root, const MakeLink& make_link)
{
    std::vector<std::string> seen;
    // Both paths are normalised first and given with "/", so that a temporary folder and the root
    // in memory yield equal lines.
    const auto relative = [&root](const fs::path& path) {
        return path.lexically_normal().lexically_relative(root.lexically_normal()).generic_string();
    };
    const auto note = [&seen](const std::string& what, const std::string& value) {
        seen.push_back(what + ": " + value);
    };
    // The reason and the relative path are noted instead of what(), whose text can hold the root
    // and so differ between the two runs.
    const auto failure = [&](const std::function<void()>& step) {
        try {
            step();
            return std::string("no failure");
        } catch (const Error& error) {
            return error.reason() + " @ " + relative(error.path());
        }
    };

    const fs::path mod = root / "Mod";
    const fs::path meshes = mod / "Meshes";
    const fs::path buffer = meshes / "A.blend.buf";
    const fs::path second = meshes / "B.blend.buf";
    files.create_folders(meshes);
    files.write_file(buffer, bytes("one"));
    // Targets are given relative to the link's own folder. The second link leads nowhere, so that
    // a link can be told from the file it should lead to.
    make_link(second, "A.blend.buf");
    make_link(mod / "Gone.ini", "Nowhere.ini");

    for (const fs::path& path : {mod, buffer, second, mod / "Gone.ini", mod / "Missing.ini"}) {
        const Look look = files.look(path);
        note("kind " + relative(path), kind_name(look.kind));
        note("exists at all " + relative(path), look.exists_at_all ? "yes" : "no");
        note("link " + relative(path), look.is_link ? "yes" : "no");
        note("plain file " + relative(path), look.is_plain_file() ? "yes" : "no");
        note("size " + relative(path), std::to_string(look.size));
        note("identity " + relative(path), look.identity ? "yes" : "no");
    }
    note("one file under two names", same(files.look(buffer).identity, files.look(second).identity) ? "yes" : "no");
    note("followed as text", relative(files.follow_links_as_text(second)));
    note("read through a link", text_of(files.read_file(second)));
    note("read a folder", failure([&] { files.read_file(meshes); }));
    note("create folders over a file", failure([&] { files.create_folders(buffer / "x"); }));

    // Taken before the write below, because afterwards the old identity can't be asked for any
    // more.
    const std::optional<FileIdentity> before = files.look(buffer).identity;
    files.write_file(second, bytes("two"));
    note("write through a link keeps the link", files.look(second).is_link ? "yes" : "no");
    note("the file pointed at", text_of(files.read_file(buffer)));
    note("a rewrite gives a new identity", same(files.look(buffer).identity, before) ? "no" : "yes");

    // The four copies differ in the target: an existing file, a name taken by a dangling link, a
    // free name, and the same name once it is taken.
    note("copy over a file", files.back_up_file_if_absent(second, buffer) ? "copied" : "refused");
    note("copy over a dangling link", files.back_up_file_if_absent(buffer, mod / "Gone.ini") ? "copied" : "refused");
    note("copy to a free name",
         files.back_up_file_if_absent(buffer, meshes / "A.blend.buf.bak") ? "copied" : "refused");
    note("the copy", text_of(files.read_file(meshes / "A.blend.buf.bak")));
    note("copy a second time", files.back_up_file_if_absent(buffer, meshes / "A.blend.buf.bak") ? "copied" : "refused");

    files.write_file(meshes / "Old.bak", bytes("old"));
    // The moved file comes first and the target second. The target is a link here, so the notes
    // show whether the link or the file behind it is replaced.
    files.replace_with(meshes / "Old.bak", second);
    note("replace through a link keeps the link", files.look(second).is_link ? "yes" : "no");
    note("the replaced file", text_of(files.read_file(buffer)));
    note("the moved file is gone", files.look(meshes / "Old.bak").exists_at_all ? "no" : "yes");

    std::vector<std::string> names;
    for (const FolderEntry& entry : files.list_folder(meshes).entries()) {
        names.push_back(path_text(entry.name) + (entry.is_folder ? " folder" : "") + (entry.is_link ? " link" : "")
                        + (entry.is_regular_file ? " regular" : ""));
    }
    // A folder on disk is listed in no fixed order, so the names are sorted before they are noted.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        note("listed", name);
    }
    note("list a file", failure([&] { files.list_folder(buffer); }));
    // The removals come last because the steps above still need the folder and the link.
    note("remove a folder", files.remove_file(meshes) ? "removed" : "refused");
    note("remove a link", files.remove_file(second) ? "removed" : "refused");
    note("the file the link pointed at", files.look(buffer).is_plain_file() ? "kept" : "gone");
    return seen;
}

TEST(MemoryFileSystem, BehavesAsTheDisk)
{
#ifdef _WIN32
    // GTEST_SKIP() returns from the test, so on Windows nothing below it runs.
    GTEST_SKIP() << "links are followed as text on POSIX only";
#endif
    const testing::TempFolder folder;
    DiskFileSystem disk;
    std::vector<std::string> on_disk;
    try {
        on_disk = observe(disk, folder.path(),
                          [](const fs::path& link, const std::string& target) { fs::create_symlink(target, link); });
    } catch (const fs::filesystem_error& error) {
        // create_symlink() throws this where the system or the account doesn't allow links, and
        // then there is nothing to compare with.
        GTEST_SKIP() << "symbolic links can't be made here: " << error.what();
    }
    MemoryFileSystem memory;
    const fs::path root = fs::path("/mods").make_preferred();
    // The temporary folder exists already, so the root in memory has to be made before the steps
    // run.
    memory.add_folder(root);
    const std::vector<std::string> in_memory = observe(
        memory, root, [&memory](const fs::path& link, const std::string& target) { memory.add_link(link, target); });
    // The lists hold no fixed right answers: the disk's list is the measure, and a step that
    // behaves differently in memory shows up as the line that differs.
    EXPECT_EQ(in_memory, on_disk);
}

TEST(MemoryFileSystem, FailsTheChosenCallOnTheChosenPath)
{
    MemoryFileSystem files;
    const fs::path file = fs::path("/mods/A.ini").make_preferred();
    files.add_file(file, "text");
    // The 2 picks the second read: the first and the third below succeed. The status fault names
    // no number and is lifted by clear_faults().
    files.fail(Operation::read, file, testing::permission_denied, 2);
    files.fail(Operation::status, file, testing::permission_denied);
    EXPECT_EQ(text_of(files.read_file(file)), "text");
    try {
        files.read_file(file);
        ADD_FAILURE() << "the second read must fail";
    } catch (const Error& error) {
        EXPECT_EQ(error.reason(), "Permission denied");
        EXPECT_EQ(error.path(), file);
    }
    EXPECT_EQ(text_of(files.read_file(file)), "text");
    // Unlike read_file(), look() doesn't throw here: it hands back the failure as a Look of kind
    // error with the reason in it.
    const Look refused = files.look(file);
    EXPECT_EQ(refused.kind, PathKind::error);
    EXPECT_EQ(refused.error, "Permission denied");
    EXPECT_TRUE(refused.exists_at_all);  // something the system won't show
    EXPECT_FALSE(refused.is_plain_file());
    EXPECT_FALSE(refused.identity);
    files.clear_faults();
    EXPECT_EQ(files.look(file).kind, PathKind::file);
}

}  // namespace
}  // namespace modfix
