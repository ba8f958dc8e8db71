// The layer that keeps a run's changes to itself, over the disk: every read
// and look sees the changes, and the disk stays as it was after each case.

#include "io/dry_run_file_system.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "io/disk_file_system.h"
#include "support/temp_folder.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace modfix {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Copies the characters with no terminator, so bytes_of("new") has three elements, which the size
// checks below rely on.
Bytes bytes_of(std::string_view text)
{
    return {text.begin(), text.end()};
}

std::string text_of(const Bytes& bytes)
{
    return {bytes.begin(), bytes.end()};
}

// Writes straight to the disk, around the layer under test. The temporary stream closes the file
// before this returns. The parent folder must exist, because a stream that can't open its file
// doesn't throw by default.
void put(const fs::path& path, std::string_view text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Everything below `root`: content and write time of each file, the target
// of each link, and each folder.
std::map<std::string, std::string> snapshot(const fs::path& root)
{
    // Keyed by relative path, so the result doesn't depend on the order in which the disk lists
    // entries, and two snapshots can be compared with ==.
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).generic_string();
        // Links are tested first because is_directory follows them: root/sublink would otherwise
        // be recorded as a folder and its target lost. The iterator doesn't descend into linked
        // folders, so c.txt appears only under sub.
        if (entry.is_symlink()) {
            entries[name] = "-> " + fs::read_symlink(entry.path()).generic_string();
        } else if (entry.is_directory()) {
            entries[name] = "folder";
        } else {
            DiskFileSystem disk;
            // The write time catches a rewrite with the same bytes, which the content alone would
            // not show.
            entries[name] = text_of(disk.read_file(entry.path())) + " @"
                            + std::to_string(entry.last_write_time().time_since_epoch().count());
        }
    }
    return entries;
}

std::vector<std::string> names_of(const FolderListing& listing)
{
    // A folder gets a trailing slash, so a single comparison of the lists checks names, order and
    // which entries are folders.
    std::vector<std::string> names;
    for (const FolderEntry& entry : listing.entries()) {
        names.push_back(entry.name.generic_string() + (entry.is_folder ? "/" : ""));
    }
    return names;
}

bool links_work()
{
#ifdef _WIN32
    return false;  // links to files are a POSIX case
#else
    return true;
#endif
}

// One row of the table below. `run` gets the layer under test, the disk beneath it for comparison,
// and the root of a fresh tree. Rows with `needs_links` are skipped where links_work() is false.
struct Case {
    const char* what;
    bool needs_links;
    std::function<void(FileSystem& view, DiskFileSystem& disk, const fs::path& root)> run;
};

// The tree of every case: root/a.txt, root/b.txt, root/sub/c.txt and, where
// links work, root/link.txt -> a.txt and root/sublink -> sub.
void make_tree(const fs::path& root)
{
    put(root / "a.txt", "alpha");
    put(root / "b.txt", "beta");
    // Must come before the file inside it, since put makes no parents.
    fs::create_directories(root / "sub");
    put(root / "sub" / "c.txt", "gamma");
    if (links_work()) {
        // Both link targets are relative, so they resolve from the folder that holds the link,
        // wherever the temporary folder lies.
        fs::create_symlink("a.txt", root / "link.txt");
        fs::create_directory_symlink("sub", root / "sublink");
    }
}

// Each row gets its own tree. The loop takes a snapshot, builds the layer over the disk, lets the
// row change and question `view`, and takes a second snapshot. Rows use `disk` only to look up
// real identities and listings; a row that changed anything through it would fail the final
// comparison.
TEST(DryRunFileSystem, SeesItsOwnChangesAndLeavesTheDiskAsItWas)
{
    const std::vector<Case> cases = {
        {"a written file reads back with its new bytes, a new one exists", false,
         [](FileSystem& view, DiskFileSystem&, const fs::path& root) {
             view.write_file(root / "a.txt", bytes_of("new"));
             view.write_file(root / "sub" / "new.txt", bytes_of("fresh"));
             EXPECT_EQ(text_of(view.read_file(root / "a.txt")), "new");
             EXPECT_EQ(text_of(view.read_file(root / "b.txt")), "beta");
             EXPECT_EQ(text_of(view.read_file(root / "sub" / "new.txt")), "fresh");
             // Content, kind and existence are asked separately, because a layer could serve the
             // bytes and still report the name as missing.
             EXPECT_EQ(path_kind(view, root / "sub" / "new.txt"), PathKind::file);
             EXPECT_TRUE(view.look(root / "sub" / "new.txt").exists_at_all);
             EXPECT_TRUE(view.look(root / "sub" / "new.txt").is_plain_file());
         }},
        {"a write through a link writes the file it points at", true,
         [](FileSystem& view, DiskFileSystem&, const fs::path& root) {
             view.write_file(root / "link.txt", bytes_of("new"));
             EXPECT_EQ(text_of(view.read_file(root / "a.txt")), "new");
             EXPECT_EQ(text_of(view.read_file(root / "link.txt")), "new");
             EXPECT_EQ(view.follow_links_as_text(root / "link.txt"), root / "a.txt");
             // A look through the link sees the new file, and the link itself;
             // once the file goes, the link points nowhere.
             const Look through = view.look(root / "link.txt");
             EXPECT_EQ(through.kind, PathKind::file);
             EXPECT_TRUE(through.is_link && through.exists_at_all && !through.is_plain_file());
             // The length of "new"; the file on the disk still has the five bytes of "alpha".
             EXPECT_EQ(through.size, 3U);
             EXPECT_EQ(through.identity, view.look(root / "a.txt").identity);
             EXPECT_TRUE(view.remove_file(root / "a.txt"));
             const Look dangling = view.look(root / "link.txt");
             EXPECT_EQ(dangling.kind, PathKind::missing);
             EXPECT_TRUE(dangling.is_link && dangling.exists_at_all);
             EXPECT_FALSE(dangling.identity);
             // Through a link to a folder too.
             view.write_file(root / "sublink" / "c.txt", bytes_of("new gamma"));
             EXPECT_EQ(text_of(view.read_file(root / "sub" / "c.txt")), "new gamma");
             // The copy is made under the folder's real name and looked up through the link, so
             // both spellings must lead to one entry.
             EXPECT_TRUE(view.back_up_file_if_absent(root / "sub" / "c.txt", root / "sub" / "c.txt.bak"));
             EXPECT_TRUE(view.look(root / "sublink" / "c.txt.bak").exists_at_all);
         }},
        {"a copy exists and reads as its source did when it was made", false,
         [](FileSystem& view, DiskFileSystem&, const fs::path& root) {
             EXPECT_TRUE(view.back_up_file_if_absent(root / "a.txt", root / "a.txt.bak"));
             view.write_file(root / "a.txt", bytes_of("new"));
             EXPECT_EQ(text_of(view.read_file(root / "a.txt.bak")), "alpha");
             EXPECT_EQ(path_kind(view, root / "a.txt.bak"), PathKind::file);
             EXPECT_EQ(view.look(root / "a.txt.bak").size, 5U);  // the size of what it copied
             // The name is now taken, if only in the layer, so the call returns false and the
             // first copy stays: it reads "alpha" while a.txt reads "new".
             EXPECT_FALSE(view.back_up_file_if_absent(root / "a.txt", root / "a.txt.bak"));
             EXPECT_EQ(text_of(view.read_file(root / "a.txt.bak")), "alpha");
             EXPECT_FALSE(view.back_up_file_if_absent(root / "a.txt", root / "b.txt"));  // a file on the disk
             // A copy of a changed file has the change.
             EXPECT_TRUE(view.back_up_file_if_absent(root / "a.txt", root / "sub" / "a.txt"));
             EXPECT_EQ(text_of(view.read_file(root / "sub" / "a.txt")), "new");
             // A missing source throws, whereas false means that the destination exists. The
             // failed call must leave no entry behind under m.bak.
             EXPECT_THROW(view.back_up_file_if_absent(root / "missing.txt", root / "m.bak"), Error);
             EXPECT_FALSE(view.look(root / "m.bak").exists_at_all);
         }},
        {"replace_with puts the file in place of the other and removes its old name", false,
         [](FileSystem& view, DiskFileSystem& disk, const fs::path& root) {
             // Read from the disk before the move, to compare with what the view reports under the
             // new name.
             const std::optional<FileIdentity> moved = disk.look(root / "b.txt").identity;
             view.replace_with(root / "b.txt", root / "a.txt");
             EXPECT_EQ(text_of(view.read_file(root / "a.txt")), "beta");
             EXPECT_EQ(path_kind(view, root / "b.txt"), PathKind::missing);
             EXPECT_FALSE(view.look(root / "b.txt").exists_at_all);
             EXPECT_THROW(view.read_file(root / "b.txt"), Error);
             // Both must hold a value before they are dereferenced. A failed assertion returns
             // from this lambda only, so the loop below still compares the snapshots.
             ASSERT_TRUE(view.look(root / "a.txt").identity && moved);
             EXPECT_EQ(view.look(root / "a.txt").identity->file, moved->file);  // the same file under a new name
             // Its old name is gone; a folder is no file to replace.
             EXPECT_THROW(view.replace_with(root / "b.txt", root / "sub" / "c.txt"), Error);
             EXPECT_THROW(view.replace_with(root / "a.txt", root / "sub"), Error);
             // A missing file is created.
             view.replace_with(root / "a.txt", root / "sub" / "restored.txt");
             // After two moves the bytes of b.txt have gone by way of a.txt to sub/restored.txt,
             // the only one of the three names that still exists.
             EXPECT_EQ(text_of(view.read_file(root / "sub" / "restored.txt")), "beta");
             EXPECT_FALSE(view.look(root / "a.txt").exists_at_all);
         }},
        {"a removed file is gone and can't be removed twice", false,
         [](FileSystem& view, DiskFileSystem&, const fs::path& root) {
             EXPECT_TRUE(view.remove_file(root / "b.txt"));
             EXPECT_FALSE(view.look(root / "b.txt").exists_at_all);
             EXPECT_FALSE(view.look(root / "b.txt").is_plain_file());
             EXPECT_FALSE(view.look(root / "b.txt").identity);
             // False covers three cases without throwing: a name already removed, a folder, and a
             // name that was never there.
             EXPECT_FALSE(view.remove_file(root / "b.txt"));
             EXPECT_FALSE(view.remove_file(root / "sub"));
             EXPECT_FALSE(view.remove_file(root / "missing.txt"));
             // A new file may take the name again.
             view.write_file(root / "b.txt", bytes_of("again"));
             EXPECT_EQ(text_of(view.read_file(root / "b.txt")), "again");
         }},
        {"created folders exist and list what was written into them", false,
         [](FileSystem& view, DiskFileSystem&, const fs::path& root) {
             view.create_folders(root / "x" / "y");
             EXPECT_EQ(path_kind(view, root / "x"), PathKind::folder);
             EXPECT_EQ(path_kind(view, root / "x" / "y"), PathKind::folder);
             view.create_folders(root / "x" / "y");  // there already
             view.write_file(root / "x" / "y" / "t.dds", bytes_of("texture"));
             EXPECT_EQ(names_of(view.list_folder(root / "x" / "y")), std::vector<std::string>{"t.dds"});
             EXPECT_EQ(names_of(view.list_folder(root / "x")), std::vector<std::string>{"y/"});
             // A file can be neither the folder asked for nor a parent on the way to it. The
             // writes below show that write_file, unlike create_folders, doesn't make a missing
             // parent.
             EXPECT_THROW(view.create_folders(root / "a.txt"), Error);
             EXPECT_THROW(view.create_folders(root / "a.txt" / "z"), Error);
             EXPECT_THROW(view.write_file(root / "missing" / "t.dds", bytes_of("texture")), Error);
             EXPECT_THROW(view.write_file(root / "a.txt" / "t.dds", bytes_of("texture")), Error);
             EXPECT_THROW(view.write_file(root / "x", bytes_of("texture")), Error);
             EXPECT_THROW(view.list_folder(root / "a.txt"), Error);
         }},
        {"a listing keeps the disk's order, drops removed names and adds new ones after", false,
         [](FileSystem& view, DiskFileSystem& disk, const fs::path& root) {
             std::vector<std::string> expected;
             // The expected names start from the real listing because the order of a folder's
             // entries differs between file systems. Only b.txt, which is removed below, is left
             // out.
             for (const std::string& name : names_of(disk.list_folder(root))) {
                 if (name != "b.txt") {
                     expected.push_back(name);
                 }
             }
             view.write_file(root / "z.txt", bytes_of("new"));
             // On the disk already, so the change must leave it at its old place and not move it
             // among the new names at the end.
             view.write_file(root / "a.txt", bytes_of("changed"));
             EXPECT_TRUE(view.back_up_file_if_absent(root / "a.txt", root / "a.txt.bak"));
             view.create_folders(root / "m");
             EXPECT_TRUE(view.remove_file(root / "b.txt"));
             view.write_file(root / "z.txt", bytes_of("newer"));  // keeps its place
             // New names follow in the order of their first creation: z.txt, a.txt.bak, then m.
             // The second write to z.txt doesn't move it behind the others.
             expected.insert(expected.end(), {"z.txt", "a.txt.bak", "m/"});
             const std::vector<FolderEntry> listed = view.list_folder(root).entries();
             EXPECT_EQ(names_of(view.list_folder(root)), expected);
             for (const FolderEntry& entry : listed) {
                 if (entry.name == "a.txt" || entry.name == "z.txt") {
                     EXPECT_TRUE(entry.is_regular_file && !entry.is_link && !entry.is_folder) << entry.name;
                 }
             }
         }},
        {"a written file is a new file under every name; untouched names keep the real identity", true,
         [](FileSystem& view, DiskFileSystem& disk, const fs::path& root) {
             const std::optional<FileIdentity> original = disk.look(root / "a.txt").identity;
             ASSERT_TRUE(original);
             // False when either identity is absent, so each EXPECT_TRUE with it also proves that
             // both sides have one.
             const auto same = [](const std::optional<FileIdentity>& x, const std::optional<FileIdentity>& y) {
                 return x && y && x->device == y->device && x->file == y->file;
             };
             EXPECT_TRUE(same(view.look(root / "link.txt").identity, original));
             EXPECT_TRUE(same(view.look(root / "a.txt").identity, original));
             view.write_file(root / "a.txt", bytes_of("new"));
             const std::optional<FileIdentity> rewritten = view.look(root / "a.txt").identity;
             EXPECT_FALSE(same(rewritten, original));
             // The link must show the same new identity as the plain name. This also proves that
             // the rewrite left an identity at all, which the EXPECT_FALSE above can't.
             EXPECT_TRUE(same(view.look(root / "link.txt").identity, rewritten));
             view.write_file(root / "link.txt", bytes_of("newer"));
             // A second rewrite, this time through the link, renews the identity of the target
             // once more.
             EXPECT_FALSE(same(view.look(root / "a.txt").identity, rewritten));
             EXPECT_TRUE(view.back_up_file_if_absent(root / "b.txt", root / "b.txt.bak"));
             EXPECT_FALSE(same(view.look(root / "b.txt.bak").identity, view.look(root / "b.txt").identity));
             // Being copied only reads b.txt, so it keeps the identity that the disk gives it.
             EXPECT_TRUE(same(view.look(root / "b.txt").identity, disk.look(root / "b.txt").identity));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_links && !links_work()) {
            continue;
        }
        // Destroyed at the end of each round. The failure state it asks for belongs to the whole
        // test, so after one failed row the folders of later rows are kept too.
        const TempFolder folder;
        make_tree(folder.path());
        // The write times must show a change even on coarse clocks.
        const auto last_week = fs::file_time_type::clock::now() - std::chrono::hours(24 * 7);
        // Has to happen before the first snapshot, which records these times.
        for (const char* name : {"a.txt", "b.txt"}) {
            fs::last_write_time(folder.path() / name, last_week);
        }
        const std::map<std::string, std::string> before = snapshot(folder.path());
        DiskFileSystem disk;
        DryRunFileSystem view(disk);
        c.run(view, disk, folder.path());
        // Compares names, contents, write times and link targets, so a stray new file or a touched
        // one shows up as well.
        EXPECT_EQ(snapshot(folder.path()), before);
    }
}

// What a dry run refuses, the disk refuses too: a rename, unlike a write,
// would replace a pipe or a folder's name without a look.
TEST(DryRunFileSystem, ReplacingSomethingOtherThanAFileIsRefusedOnTheDiskAndInTheDryRun)
{
    const TempFolder folder;
    const fs::path root = folder.path();
    make_tree(root);
    std::vector<fs::path> targets = {root / "sub"};
#ifndef _WIN32
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    targets.push_back(root / "pipe");
#endif
    DiskFileSystem disk;
    DryRunFileSystem view(disk);
    for (const fs::path& target : targets) {
        SCOPED_TRACE(target.string());
        // The casts give both pointers one type, which the braced list needs. Both implementations
        // get the same call, and the reasons they give must begin alike.
        for (FileSystem* files : {static_cast<FileSystem*>(&view), static_cast<FileSystem*>(&disk)}) {
            // Caught by hand rather than with EXPECT_THROW so that the reason can be checked;
            // getting past the call counts as a failure.
            try {
                files->replace_with(root / "a.txt", target);
                ADD_FAILURE() << "replaced";
            } catch (const Error& error) {
                EXPECT_TRUE(error.reason().starts_with("Not a regular file (")) << error.what();
            }
        }
        // A rename that went through would have put the regular file a.txt under this name.
        EXPECT_FALSE(fs::is_regular_file(target));
    }
    // Every round tries to move the same a.txt, so it must still be in place with its bytes after
    // all the refusals.
    EXPECT_EQ(text_of(disk.read_file(root / "a.txt")), "alpha");
}

}  // namespace
}  // namespace modfix
