// The file operations on the paths that Windows reaches only in its
// extended-length form: trees deeper than 260 characters, and names in
// scripts beyond ASCII. The same cases run on every platform.

#include "io/native_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/path_text.h"
#include "io/byte_file.h"
#include "io/file_copy.h"
#include "io/folder_walk.h"
#include "io/ini_file.h"
#include "io/io_error.h"
#include "io/native_file_system.h"
#include "support/temp_folder.h"

#include "io/disk_file_system.h"

#if !defined(_WIN32)
#include <fcntl.h>

#include "io/posix/path_anchor.h"
#endif

namespace modfix {
namespace {

DiskFileSystem disk;  // NOLINT(cert-err58-cpp)

namespace fs = std::filesystem;
using testing::TempFolder;

fs::path below(const fs::path& root, const std::vector<std::string>& folders)
{
    fs::path path = root;
    for (const std::string& folder : folders) {
        path /= path_from_text(folder);
    }
    return path;
}

std::vector<std::string> deep_folders(const std::string& stem)
{
    std::vector<std::string> folders;
    for (int level = 1; level <= 12; ++level) {
        folders.push_back(stem + " " + std::to_string(level));
    }
    return folders;
}

struct TreeCase {
    const char* label;
    std::vector<std::string> folders;  // below the test's folder
    std::string file;                  // the INI file in the last of them
};

TEST(NativeFile, DeepAndNonAsciiPathsWorkForEveryOperation)
{
    const std::vector<TreeCase> cases = {
        {"Chinese", {"中文模组", "网格"}, "角色.ini"},
        {"Japanese", {"日本語のフォルダ"}, "キャラクター.ini"},
        {"Cyrillic", {"Моды", "Персонаж"}, "Файл.ini"},
        {"accented Latin", {"Crème brûlée", "Ça va"}, "Éléphant ñandú.ini"},
        {"emoji, outside the Basic Multilingual Plane", {"🎮 mods", "😀"}, "🐉.ini"},
        {"deeper than 260 characters", deep_folders("folder with a name of forty characters"), "Deep.ini"},
        {"deep and non-ASCII", deep_folders("Папка с длинным именем — 中文 😀"), "Глубоко.ini"},
    };
    for (const TreeCase& c : cases) {
        SCOPED_TRACE(c.label);
        const TempFolder temp;
        const fs::path folder = below(temp.path(), c.folders);
        const fs::path file = folder / path_from_text(c.file);
        const fs::path backup = folder / path_from_text("DISABLED " + c.file + ".bak");

        create_folders(folder);
        EXPECT_EQ(path_kind(folder), PathKind::folder);
        create_folders(folder);  // already there: fine

        write_ini_text(disk, file, "hash = 1\nmore\n", TextEncoding::utf8);
        write_ini_text(disk, file, "hash = 2\nmore\n", TextEncoding::utf8);  // replaces the existing file
        EXPECT_EQ(read_ini_text(disk, file).text, "hash = 2\nmore\n");
        EXPECT_EQ(path_kind(file), PathKind::file);

        EXPECT_TRUE(copy_file_if_absent(file, backup));
        EXPECT_FALSE(copy_file_if_absent(file, backup));
        EXPECT_EQ(read_byte_file(backup), read_byte_file(file));

        // One look tells a file's size and identity, and a folder from nothing.
        const Look at_file = look(file);
        EXPECT_TRUE(at_file.is_plain_file() && at_file.exists_at_all);
        EXPECT_EQ(at_file.size, read_byte_file(file).size());
        ASSERT_TRUE(at_file.identity);
        EXPECT_EQ(at_file.identity, file_identity(file));
        EXPECT_NE(at_file.identity, look(backup).identity);
        const Look at_folder = look(folder);
        EXPECT_EQ(at_folder.kind, PathKind::folder);
        EXPECT_TRUE(at_folder.exists_at_all && !at_folder.is_link);
        const Look at_nothing = look(folder / path_from_text("missing " + c.file));
        EXPECT_EQ(at_nothing.kind, PathKind::missing);
        EXPECT_FALSE(at_nothing.exists_at_all || at_nothing.identity);

        std::vector<std::string> listed;
        for (const FolderEntry& entry : list_folder(folder).entries()) {
            EXPECT_TRUE(entry.is_regular_file);
            listed.push_back(path_text(entry.name));
        }
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, (std::vector<std::string>{"DISABLED " + c.file + ".bak", c.file}));

        std::vector<fs::path> walked;
        walk_folders(disk, temp.path(), [&walked](const WalkedFolder& visited) { walked.push_back(visited.path); });
        ASSERT_EQ(walked.size(), c.folders.size() + 1);
        EXPECT_EQ(walked.back(), folder);

        // Messages name the path as it was given, in UTF-8.
        const fs::path missing = folder / path_from_text("missing " + c.file);
        try {
            (void)read_byte_file(missing);
            ADD_FAILURE() << "no error for a missing file";
        } catch (const Error& error) {
            const std::string text = error.what();
            const std::string tail = ": " + path_text(missing);
            EXPECT_TRUE(text.size() > tail.size() && text.ends_with(tail)) << text;
        }
    }
}

TEST(NativeFile, RelativePathsResolveAgainstTheCurrentFolder)
{
    const TempFolder temp;
    const fs::path folder = below(temp.path(), {"Relatív", "中文"});
    create_folders(folder);
    const fs::path previous = fs::current_path();
    fs::current_path(temp.path());
    const fs::path relative = fs::path(path_from_text("Relatív")) / path_from_text("中文") / "Mod.ini";
    write_ini_text(disk, relative, "a\n", TextEncoding::utf8);
    const bool seen = path_kind(relative) == PathKind::file;
    fs::current_path(previous);

    EXPECT_TRUE(seen);
    EXPECT_EQ(read_ini_text(disk, folder / "Mod.ini").text, "a\n");
}

TEST(NativeFile, TemporaryNamesCarryTheProcessThatMadeThemAndItsStart)
{
    const std::string made = path_text(temporary_name());
    const std::optional<TemporaryOwner> own = temporary_name_owner(made);
    ASSERT_TRUE(own) << made;
    EXPECT_EQ(own->process, current_process_id()) << made;
    EXPECT_EQ(own->start, current_process_start()) << made;
    const struct {
        std::string name;
        std::optional<std::uint64_t> process;
        std::optional<std::uint64_t> start;
    } cases[] = {
        {".modfix-4242.9876-0.tmp", 4242, 9876},
        {".modfix-4242-17-0.tmp", 4242, std::nullopt},  // the older form
        {".modfix-4242.9876-0.tmp.bak", std::nullopt, std::nullopt},
        {".modfix-4242.9876.tmp", std::nullopt, std::nullopt},
        {".modfix-4242.-0.tmp", std::nullopt, std::nullopt},
        {".modfix-4242-17.tmp", std::nullopt, std::nullopt},
        {".modfix--17-0.tmp", std::nullopt, std::nullopt},
        {".modfix-42x-17-0.tmp", std::nullopt, std::nullopt},
        {"modfix-4242-17-0.tmp", std::nullopt, std::nullopt},
        {".modfix-99999999999999999999-1-0.tmp", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<TemporaryOwner> owner = temporary_name_owner(c.name);
        EXPECT_EQ(owner.has_value(), c.process.has_value()) << c.name;
        if (owner && c.process) {
            EXPECT_EQ(owner->process, *c.process) << c.name;
            EXPECT_EQ(owner->start, c.start) << c.name;
        }
    }
    EXPECT_TRUE(process_is_running(current_process_id()));
    EXPECT_TRUE(process_is_running(current_process_id(), current_process_start()));
    EXPECT_FALSE(process_is_running(current_process_id(), current_process_start() + 1));
    EXPECT_FALSE(process_is_running(999999999));
}

TEST(NativeFile, AFolderOfThousandsOfEntriesIsListedWhole)
{
    // Far more names than one read of a folder returns: a listing that
    // stopped after its first read, or lost an entry between two reads,
    // misses some of them.
    const TempFolder temp;
    std::vector<std::string> expected;
    for (int i = 0; i < 3000; ++i) {
        const std::string name = "entry " + std::to_string(i) + " with a name long enough to fill the buffer";
        if (i % 10 == 0) {
            create_folders(temp.path() / name);
            expected.push_back(name + "/");
        } else {
            write_ini_text(disk, temp.path() / name, "x\n", TextEncoding::utf8);
            expected.push_back(name);
        }
    }
    std::vector<std::string> listed;
    for (const FolderEntry& entry : list_folder(temp.path()).entries()) {
        EXPECT_FALSE(entry.is_link) << path_text(entry.name);
        EXPECT_NE(entry.is_folder, entry.is_regular_file) << path_text(entry.name);
        listed.push_back(path_text(entry.name) + (entry.is_folder ? "/" : ""));
    }
    std::sort(expected.begin(), expected.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected);
}

TEST(NativeFile, AReadGivesEveryByteWhateverTheSizeAndWhatTheSystemSaysOfIt)
{
    // Sizes around the steps of a read: nothing, one byte, a page and one
    // byte either side of it, and more than one read's buffer.
    const TempFolder temp;
    for (const std::size_t size : std::vector<std::size_t>{0, 1, 4095, 4096, 4097, 65536 + 3, 1000003}) {
        SCOPED_TRACE(size);
        Bytes content(size);
        for (std::size_t i = 0; i < size; ++i) {
            content[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        }
        const fs::path file = temp.path() / ("file " + std::to_string(size) + ".buf");
        write_byte_file(file, content);
        EXPECT_EQ(read_byte_file(file), content);
        EXPECT_EQ(read_byte_file(file, true), content);
        EXPECT_EQ(disk.read_listed_file(file), content);
    }
#if defined(__linux__)
    // A regular file whose size the system gives as 0 though it holds text:
    // the read goes on past the size it was told until the end.
    const Bytes status = read_byte_file("/proc/self/status");
    const std::string text(status.begin(), status.end());
    EXPECT_GT(text.size(), 100U);
    EXPECT_TRUE(text.starts_with("Name:")) << text;
    EXPECT_TRUE(text.ends_with("\n")) << text;
#endif
}

TEST(NativeFile, AHardLinkIsMadeOnlyForAFileOfOneNameAndNeverOverAnything)
{
    const TempFolder temp;
    const fs::path file = temp.path() / "A.blend.buf";
    const fs::path backup = temp.path() / "A.blend.buf.bak";
    write_byte_file(file, Bytes{1, 2, 3});
    EXPECT_EQ(link_if_absent(file, backup), LinkResult::linked);
    EXPECT_EQ(file_identity(backup), file_identity(file));
    // A file with a second name already isn't linked again; a file of one
    // name isn't linked over something that is there.
    EXPECT_EQ(link_if_absent(file, temp.path() / "third.bak"), LinkResult::not_linked);
    EXPECT_FALSE(path_exists_at_all(temp.path() / "third.bak"));
    const fs::path single = temp.path() / "C.blend.buf";
    write_byte_file(single, Bytes{5});
    EXPECT_EQ(link_if_absent(single, backup), LinkResult::exists);
    EXPECT_EQ(read_byte_file(backup), (Bytes{1, 2, 3}));
#if !defined(_WIN32)
    // A symbolic link is never linked itself: the caller follows it first.
    const fs::path other = temp.path() / "B.blend.buf";
    write_byte_file(other, Bytes{4});
    fs::create_symlink(other, temp.path() / "link.blend.buf");
    EXPECT_EQ(link_if_absent(temp.path() / "link.blend.buf", temp.path() / "link.blend.buf.bak"),
              LinkResult::from_link);
    EXPECT_FALSE(path_exists_at_all(temp.path() / "link.blend.buf.bak"));
#endif
}

TEST(NativeFile, ABackupLinkedToItsFileGetsAFileOfItsOwnWhenTheRewriteIsRefused)
{
    // The backup is a second name of the file until the rewrite gives the
    // file a new one. Should the rewrite fail (here a folder took the file's
    // name after the backup), the backup must not stay a name of a file that
    // something else may still change in place.
    const TempFolder temp;
    DiskFileSystem files(temp.path());
    const fs::path file = temp.path() / "A.ini";
    const fs::path backup = temp.path() / "DISABLED A.ini.bak";
    const fs::path moved = temp.path() / "A moved.ini";
    write_byte_file(file, Bytes{'a'});
    ASSERT_TRUE(files.back_up_file_if_absent(file, backup));
    ASSERT_EQ(file_identity(backup), file_identity(file));
    fs::rename(file, moved);
    fs::create_directory(file);
    EXPECT_THROW(files.write_file(file, Bytes{'b'}), Error);
    EXPECT_NE(file_identity(backup), file_identity(moved));
    EXPECT_EQ(read_byte_file(backup), Bytes{'a'});
    EXPECT_EQ(read_byte_file(moved), Bytes{'a'});
}

// The check of walked folders, with the working folder's paths anchored
// (anchor_paths_below) or resolved whole.
void check_walked_folders_inside(bool anchored)
{
    // A folder that the walk reached needs no look of its own for the check
    // that writes stay inside the working folder; a folder outside it, or a
    // link the walk never entered, is still checked.
    const TempFolder temp;
    const fs::path working = temp.path() / "mods";
    const fs::path outside = temp.path() / "elsewhere";
    create_folders(working / "Mod");
    create_folders(outside);
    DiskFileSystem files(working);
    if (anchored) {
        anchor_paths_below(working);
    }
    files.note_walked_folder(working / "Mod");
    files.write_file(working / "Mod" / "A.ini", Bytes{'a'});
    EXPECT_EQ(read_byte_file(working / "Mod" / "A.ini"), Bytes{'a'});
    files.note_walked_folder(outside);
    files.note_walked_folder(working / ".." / "elsewhere");
    EXPECT_THROW(files.write_file(outside / "B.ini", Bytes{'b'}), Error);
    EXPECT_THROW(files.write_file(working / ".." / "elsewhere" / "B.ini", Bytes{'b'}), Error);
    // A sibling whose name begins with the working folder's is outside too,
    // and so is a folder reached through ".." from a walked one.
    const fs::path sibling = temp.path() / "mods2";
    create_folders(sibling);
    files.note_walked_folder(sibling);
    files.note_walked_folder(working / "Mod" / ".." / ".." / "elsewhere");
    EXPECT_THROW(files.write_file(sibling / "B.ini", Bytes{'b'}), Error);
    EXPECT_THROW(files.write_file(working / "Mod" / ".." / ".." / "elsewhere" / "B.ini", Bytes{'b'}), Error);
    EXPECT_FALSE(path_exists_at_all(sibling / "B.ini"));
#if !defined(_WIN32)
    fs::create_directory_symlink(outside, working / "Linked");
    EXPECT_THROW(files.write_file(working / "Linked" / "B.ini", Bytes{'b'}), Error);
#endif
    EXPECT_FALSE(path_exists_at_all(outside / "B.ini"));
    anchor_paths_below({});
}

TEST(NativeFile, OnlyFoldersBelowTheWorkingFolderAreTakenAsTheWalkFoundThem)
{
    check_walked_folders_inside(false);
}

TEST(NativeFile, AnchoredPathsKeepTheWalkedFolderCheck)
{
    check_walked_folders_inside(true);
}

#if !defined(_WIN32)
TEST(NativeFile, OnlyPathsBelowTheAnchoredFolderAreResolvedFromIt)
{
    const TempFolder temp;
    const fs::path working = temp.path() / "mods";
    create_folders(working / "Mod");
    anchor_paths_below(working / "");  // a closing separator is not part of the name
    const int anchor = at_path(working / "Mod").folder;
    EXPECT_NE(anchor, AT_FDCWD);
    struct Case {
        fs::path path;
        bool from_anchor;
        std::string name;  // what the call is given
    };
    const std::string whole_sibling = (temp.path() / "mods2" / "A.ini").string();
    const Case cases[] = {
        {working / "Mod" / "A.ini", true, "Mod/A.ini"},
        {fs::path(working.string() + "//Mod"), true, "Mod"},
        {working / ".." / "elsewhere", true, "../elsewhere"},
        {working, false, working.string()},
        {fs::path(working.string() + "/"), false, working.string() + "/"},
        {temp.path() / "mods2" / "A.ini", false, whole_sibling},
        {temp.path() / "mod", false, (temp.path() / "mod").string()},
        {"mods/Mod", false, "mods/Mod"},
    };
    for (const Case& c : cases) {
        const AtPath at = at_path(c.path);
        EXPECT_EQ(at.folder != AT_FDCWD, c.from_anchor) << c.path;
        EXPECT_EQ(std::string(at.name), c.name) << c.path;
    }
    anchor_paths_below({});
    EXPECT_EQ(at_path(working / "Mod").folder, AT_FDCWD);

    // A run on many folders anchors each in turn: each lets the one before
    // go, and no descriptor is left behind.
    const auto open_descriptors = [] {
        const fs::path listed = "/proc/self/fd";
        return fs::exists(listed) ? std::distance(fs::directory_iterator(listed), fs::directory_iterator()) : 0;
    };
    const auto before = open_descriptors();
    for (int run = 0; run < 2000; ++run) {
        anchor_paths_below(run % 2 == 0 ? working : temp.path());
    }
    const AtPath last = at_path(working);  // below the folder anchored last
    EXPECT_NE(last.folder, AT_FDCWD);
    EXPECT_EQ(std::string(last.name), "mods");
    anchor_paths_below({});
    EXPECT_EQ(open_descriptors(), before);
}

TEST(NativeFile, AnchoredCallsWorkOnTheFolderAsItWasWhenAnchored)
{
    // Every step of a rewrite and a backup, through the anchor. The folder
    // is held open: when it is moved during the run, the calls follow it
    // rather than a new folder of the old name.
    const TempFolder temp;
    const fs::path working = temp.path() / "mods";
    create_folders(working / "Mod");
    anchor_paths_below(working);
    DiskFileSystem files(working);
    const fs::path file = working / "Mod" / "A.ini";
    files.write_file(file, Bytes{'a'});
    ASSERT_TRUE(files.back_up_file_if_absent(file, working / "Mod" / "DISABLED A.ini.bak"));
    files.write_file(file, Bytes{'b'});
    EXPECT_EQ(files.read_file(file), Bytes{'b'});
    EXPECT_EQ(files.read_file(working / "Mod" / "DISABLED A.ini.bak"), Bytes{'a'});
    EXPECT_EQ(files.look(file).kind, PathKind::file);
    EXPECT_EQ(list_folder(working / "Mod").size(), 2U);

    fs::rename(working, temp.path() / "moved");
    create_folders(working / "Mod");
    files.write_file(file, Bytes{'c'});
    EXPECT_EQ(read_byte_file(temp.path() / "moved" / "Mod" / "A.ini"), Bytes{'c'});
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(remove_file_quietly(working / "Mod" / "DISABLED A.ini.bak"));
    EXPECT_FALSE(fs::exists(temp.path() / "moved" / "Mod" / "DISABLED A.ini.bak"));
    anchor_paths_below({});
    EXPECT_FALSE(path_exists_at_all(file));
}

TEST(NativeFile, AListedFolderIsHeldForItsSubfoldersUntilAFolderElsewhereOrANewAnchor)
{
    // A walk lists a folder's subfolders right after it: each is opened from
    // the folder as it was listed. A folder listed elsewhere lets it go, and
    // so does the next anchor, with no descriptor left behind.
    const TempFolder temp;
    const fs::path working = temp.path() / "mods";
    create_folders(working / "Mod" / "Meshes");
    write_byte_file(working / "Mod" / "Meshes" / "Body.blend.buf", Bytes{1});
    const auto open_descriptors = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    };
    const auto before = open_descriptors();
    anchor_paths_below(working);
    const auto anchored = open_descriptors();
    EXPECT_EQ(list_folder(working / "Mod").size(), 1U);
    fs::rename(working / "Mod", working / "Moved");
    create_folders(working / "Mod" / "Meshes");                     // a new mod of the old name, its Meshes empty
    EXPECT_EQ(list_folder(working / "Mod" / "Meshes").size(), 1U);  // the Mod that was listed
    EXPECT_EQ(list_folder(working / "Mod").size(), 1U);             // the new one: not below the held ones
    EXPECT_EQ(list_folder(working / "Mod" / "Meshes").size(), 0U);
    EXPECT_EQ(open_descriptors(), anchored + 2);  // the new Mod and its Meshes
    anchor_paths_below({});
    EXPECT_EQ(open_descriptors(), before);
    // With no anchor, a listed folder is closed at once.
    EXPECT_EQ(list_folder(working / "Moved").size(), 1U);
    EXPECT_EQ(open_descriptors(), before);

    // Down a deep tree, only the deepest few folders are held, and a folder
    // whose parent was let go is still listed.
    fs::path deep = working / "Deep";
    for (int level = 0; level < 40; ++level) {
        deep /= "Level";
        create_folders(deep.parent_path() / "Side");
    }
    create_folders(deep);
    anchor_paths_below(working);
    for (fs::path folder = working / "Deep"; folder != deep; folder /= "Level") {
        EXPECT_EQ(list_folder(folder).size(), 2U) << folder;
    }
    EXPECT_LE(open_descriptors(), before + 1 + 8);  // the anchor and the folders held
    EXPECT_TRUE(list_folder(working / "Deep" / "Level" / "Side").empty());
    anchor_paths_below({});
    EXPECT_EQ(open_descriptors(), before);
}
#endif

}  // namespace
}  // namespace modfix
