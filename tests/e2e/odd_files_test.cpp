// Entries that aren't regular files where the program expects one (pipes,
// devices, folders and dangling links in place of INI files, buffers and
// backups), endless standard input, and the owners of the files it writes.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

#include <functional>

#include "e2e/e2e_support.h"
#include "support/temp_folder.h"

namespace modfix::e2e {
namespace {

namespace fs = std::filesystem;
using modfix::testing::TempFolder;

// The forced mode prints these lines before anything else; answering "1" picks the first
// character.
const std::vector<std::string> menu = {"Remap options:", "1: Lurenne", "2: TovRin"};

// The parent folders come first because mkfifo does not create them. The fatal assertion leaves
// only this helper, not the test that called it, and compiles only because the helper returns
// void.
void make_fifo(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
}

// What each kind of entry that is no regular file is made of.
struct OddEntry {
    const char* kind;
    std::function<void(const fs::path&)> make;
    // Set for entries that a run of the Windows program can't be tested with; the loops skip those
    // and still run the folder case.
    bool posix_only;
};

const std::vector<OddEntry>& entries_in_the_way()
{
    // The folder gets a subfolder so that it isn't empty. The link's target is relative and
    // missing, so a check that follows links would call the name free although an entry is there.
    // The makers for folders and links rely on the caller for different things: a link needs its
    // parent folder to exist already.
    static const std::vector<OddEntry> entries = {
        {"folder", [](const fs::path& path) { fs::create_directories(path / "inside"); }, false},
        {"dangling link", [](const fs::path& path) { fs::create_symlink("nowhere", path); }, true},
        {"named pipe", make_fifo, true},
    };
    return entries;
}

// A device that reads as empty and swallows what is written, for links to
// point at. Run as root, a program that replaced the target of such a link
// would replace the machine's /dev/null: root gets a node of its own in
// `scratch`, one that is just as much a device.
fs::path null_device(const fs::path& scratch)
{
    // Making a device node takes root's rights, and even root may be denied them, in a container
    // for instance; in both cases the machine's own device is used. A node of its own lives in
    // `scratch`, so that folder must outlast the returned path.
    const fs::path own = scratch / "null";
    if (geteuid() == 0 && mknod(own.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        return own;
    }
    return "/dev/null";
}

// The first line of `body` has to begin with the menu's prompt. The prompt ends without a line
// break and the answer isn't echoed, so whatever the program prints next lands on the same line.
std::vector<std::string> forced_transcript(const std::vector<std::string>& body, std::size_t found,
                                           std::size_t processed, const std::vector<fs::path>& failed = {})
{
    std::vector<std::string> lines = menu;
    lines.insert(lines.end(), body.begin(), body.end());
    const std::vector<std::string> summary = summary_lines(found, processed, failed, body);
    lines.insert(lines.end(), summary.begin(), summary.end());
    return lines;
}

// Checks that `restore` found nothing to restore: its summary and nothing
// else. The report line is left out of the comparison: run as another user,
// the restore may not write its report in the working folder.
void expect_nothing_restored(const ProgramRun& restore)
{
    std::vector<std::string> nothing_restored = summary_lines(0, 0);
    // A restore's summary differs from that of a run in its fourth line only, so the common helper
    // builds it and that one line is swapped.
    nothing_restored[3] = "Restored 0 files";
    // The second form carries a reason that can vary, so only its beginning is compared: rfind
    // from position 0 matches nowhere but at the start.
    const auto report_line = [](const std::string& line) {
        return line == "The whole report is in: {report file}" || line.rfind("The report could not be saved: ", 0) == 0;
    };
    std::vector<std::string> restored = restore.output;
    // Removing the line from both sides makes the comparison hold whether the report was saved or
    // not.
    std::erase_if(restored, report_line);
    std::erase_if(nothing_restored, report_line);
    EXPECT_EQ(restored, nothing_restored);
}

TEST(OddFiles, SpecialFilesAreRefusedUnreadAndLeftAsTheyAre)
{
    if (windows_program()) {
        GTEST_SKIP() << "pipes and devices behind file names are a POSIX case";
    }
    // Spelled out here because the line that follows the prompt is glued to it in the expected
    // output.
    const std::string prompt = "Select a character to remap: ";
    const TempFolder scratch;
    // The lambda for the last case captures this path by reference, so it has to be declared ahead
    // of the table and live as long as it.
    const fs::path null = null_device(scratch.path());
    const struct {
        const char* name;
        std::string file;  // below the mod folder
        std::function<void(const fs::path&)> make;
        const char* kind;
        // Chooses the mode: INI files go through the default run, buffers through --force_remap.
        // It also selects the input and the transcript.
        bool forced;
    } cases[] = {
        {"a pipe as the INI file", "x.ini", make_fifo, "named pipe", false},
        {"a link to /dev/zero as the INI file", "x.ini",
         [](const fs::path& path) { fs::create_symlink("/dev/zero", path); }, "device", false},
        {"a pipe as a blend buffer", "x.blend.buf", make_fifo, "named pipe", true},
        {"a link to /dev/zero as a blend buffer", "x.blend.buf",
         [](const fs::path& path) { fs::create_symlink("/dev/zero", path); }, "device", true},
        {"a link to a null device as a blend buffer", "x.blend.buf",
         [&null](const fs::path& path) { fs::create_symlink(null, path); }, "device", true},
    };
    // Each case gets a new folder, so what one run leaves behind can't affect the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder mods;
        const fs::path mod = mods.path() / "Mod";
        fs::create_directories(mod / "Meshes");
        const fs::path file = mod / c.file;
        c.make(file);
        // A link to a device outside the working folder is refused as such
        // before anything is made for it.
        const std::string refusal = c.forced && fs::is_symlink(file)
                                        ? shown(file) + " links outside the working folder; not changed"
                                        : std::string("Not a regular file (") + c.kind + "): " + shown(file);

        // The forced run needs "1" for the menu ahead of the empty line that the default run gets.
        const ProgramRun run =
            c.forced ? run_program(mods.path(), "1\n\n", {"--force_remap"}) : run_program(mods.path(), "\n");
        // Opening a pipe that nobody writes to blocks, and /dev/zero never ends, so a program that
        // tried to read the entry would show up here as a timeout.
        ASSERT_FALSE(run.timed_out);
        // A refused file is reported in the output and the summary; it does not change the exit
        // status.
        EXPECT_EQ(run.status, 0);
        if (c.forced) {
            // The working folder and Meshes are each reported as having no blend files. Mod isn't,
            // because it holds the odd entry, which counts as 1 found and 0 processed.
            EXPECT_EQ(run.output, forced_transcript({prompt + "No blend files found in folder: " + shown(mods.path()),
                                                     "Error processing file: " + c.file, refusal,
                                                     "No blend files found in folder: " + shown(mod / "Meshes")},
                                                    1, 0, {file}));
        } else {
            EXPECT_EQ(run.output,
                      default_transcript(
                          1, {"Processing INI file: " + shown(file), "Error processing file: " + c.file, refusal}, 0,
                          {file}));
        }
        // Neither a backup nor a temporary file may appear beside the refused entry.
        EXPECT_EQ(tree_listing(mods.path()), (std::vector<std::string>{"Mod/", "Mod/Meshes/", "Mod/" + c.file}));
        // symlink_status looks at the entry itself, so a link replaced by a regular file would be
        // noticed. The kind is compared through std::string because comparing two char pointers
        // would compare addresses.
        EXPECT_EQ(fs::symlink_status(file).type(),
                  c.kind == std::string("named pipe") ? fs::file_type::fifo : fs::file_type::symlink);
    }
    // Nothing replaced the devices the links pointed at.
    EXPECT_EQ(fs::status(null).type(), fs::file_type::character);
    EXPECT_EQ(fs::status("/dev/zero").type(), fs::file_type::character);
}

TEST(OddFiles, ATextureNameTakenByADeviceIsNotWritten)
{
    if (windows_program()) {
        GTEST_SKIP() << "links to devices are a POSIX case";
    }
    const TempFolder mods;
    const TempFolder scratch;
    const fs::path null = null_device(scratch.path());
    const fs::path mod = mods.path() / "Mod";
    const std::string ini = "filename = Textures/Face t=435d999a.dds\n";
    write_file(mod / "Mod.ini", ini);
    fs::create_directories(mod / "Meshes");
    // This must be exactly the name that the program gives the texture for 435d999a; with another
    // name the extraction would find its place free and the test would prove nothing.
    const fs::path texture = mod / "Textures" / "FixFaceLightmap t=aeb47e33.dds";
    fs::create_directories(texture.parent_path());
    fs::create_symlink(null, texture);

    const ProgramRun run = run_program(mods.path(), "\n");
    // No "Extracted texture" line and no backup line appear: the refusal comes before both. The
    // pass then goes on to the hash lines and finds none to rewrite.
    EXPECT_EQ(run.output, default_transcript(1,
                                             {
                                                 "Processing INI file: " + shown(mod / "Mod.ini"),
                                                 "Error processing file: Mod.ini",
                                                 shown(texture) + " links outside the working folder; not changed",
                                                 "File: Mod.ini had no matches. Skipping",
                                                 separator(),
                                             },
                                             0, {mod / "Mod.ini"}));
    EXPECT_EQ(read_file(mod / "Mod.ini"), ini);
    // The two type checks cover different damage: this one a link that was replaced, the next one
    // a device that was replaced through the link.
    EXPECT_EQ(fs::symlink_status(texture).type(), fs::file_type::symlink);
    EXPECT_EQ(fs::status(null).type(), fs::file_type::character);
    EXPECT_EQ(tree_listing(mods.path()),
              (std::vector<std::string>{"Mod/", "Mod/Meshes/", "Mod/Mod.ini", "Mod/Textures/",
                                        "Mod/Textures/FixFaceLightmap t=aeb47e33.dds"}));
}

TEST(OddFiles, SomethingInTheWayOfAnIniBackupLeavesTheIniFileUnchanged)
{
    for (const OddEntry& entry : entries_in_the_way()) {
        if (entry.posix_only && windows_program()) {
            continue;
        }
        // Both stages can be the one that asks for the backup, so each obstacle is tried against
        // each of them.
        for (const bool lightmap : {false, true}) {
            SCOPED_TRACE(std::string(entry.kind) + (lightmap ? ", lightmap stage" : ", hash lines"));
            const TempFolder mods;
            const fs::path mod = mods.path() / "Mod";
            // Each text has a trigger for one stage only, which leaves no doubt about which stage
            // met the obstacle.
            const std::string ini = lightmap ? "filename = Textures/Face t=28708ab8.dds\n" : "hash = 148a83c6\n";
            write_file(mod / "a.ini", ini);
            fs::create_directories(mod / "Meshes");
            const fs::path backup = mod / "DISABLED a.ini.bak";
            entry.make(backup);
            // Taken after the obstacle is in place, so the obstacle itself has to survive the run
            // too.
            const std::vector<std::string> before = tree_listing(mods.path());
            const std::string in_the_way = shown(backup) + " is in the way of the backup; the file was left unchanged";

            const ProgramRun run = run_program(mods.path(), "\n");
            ASSERT_FALSE(run.timed_out);
            std::vector<std::string> body = {"Processing INI file: " + shown(mod / "a.ini")};
            // The texture is extracted before the backup is attempted, so the extraction line
            // comes ahead of the error. The hash stage then runs on the unchanged text and finds
            // nothing.
            if (lightmap) {
                body.insert(body.end(),
                            {"Extracted texture: FixFaceLightMapFrisca t=0bd3b5ab.dds", "Error processing file: a.ini",
                             in_the_way, "File: a.ini had no matches. Skipping", separator()});
            } else {
                // Here the lightmap stage has nothing to do, and the error follows the match
                // because the backup is only needed once there is a change to save.
                body.insert(body.end(), {"File: a.ini had no matches for lightmap fix. Skipping",
                                         "Found 148a83c6 (1 valid occurrences) ------> Match! to 33d00a20 for Quessa!",
                                         "Error processing file: a.ini", in_the_way});
            }
            EXPECT_EQ(run.output, default_transcript(1, body, 0, {mod / "a.ini"}));
            EXPECT_EQ(read_file(mod / "a.ini"), ini);
            std::vector<std::string> after = before;
            // The hash case leaves the tree as it was. The lightmap case leaves the extracted
            // texture and its folder behind, as they are not taken back when the backup fails.
            if (lightmap) {
                after = {"Mod/",
                         "Mod/DISABLED a.ini.bak",
                         "Mod/Meshes/",
                         "Mod/Textures/",
                         "Mod/Textures/FixFaceLightMapFrisca t=0bd3b5ab.dds",
                         "Mod/a.ini"};
                if (entry.kind == std::string("folder")) {
                    // The folder's own entry is at index 1, so its content goes in at index 2,
                    // directly after it. Index 1 then gets the trailing slash with which the
                    // listing marks folders.
                    after.insert(after.begin() + 2, "Mod/DISABLED a.ini.bak/inside/");
                    after[1] = "Mod/DISABLED a.ini.bak/";
                }
            }
            EXPECT_EQ(tree_listing(mods.path()), after);
        }
    }
}

TEST(OddFiles, SomethingInTheWayOfABufferBackupLeavesTheBufferAndItsIniFileUnchanged)
{
    // One row of four bone indices, all of which a successful remap for this character would
    // change, as the ownership test below shows.
    const std::string buffer = blend_buffer({{40, 41, 77, 111}});
    for (const OddEntry& entry : entries_in_the_way()) {
        if (entry.posix_only && windows_program()) {
            continue;
        }
        SCOPED_TRACE(entry.kind);
        const TempFolder mods;
        const fs::path mod = mods.path() / "Mod";
        // This hash belongs to the remapped buffers: the INI file may take the new value only when
        // its buffers have been converted, otherwise the two would no longer match.
        write_file(mod / "a.ini", "hash = 83ced9f7\n");
        write_file(mod / "Meshes" / "A.blend.buf", buffer);
        const fs::path backup = mod / "Meshes" / "A.blend.buf.bak";
        // Writing the buffer first has already created Meshes, which the dangling link needs as
        // its parent.
        entry.make(backup);
        const std::vector<std::string> before = tree_listing(mods.path());

        const ProgramRun run = run_program(mods.path(), "\n");
        ASSERT_FALSE(run.timed_out);
        // The summary names the buffer as the failed file, not the INI file, though it is the INI
        // file that counts as the 1 found.
        EXPECT_EQ(run.output,
                  default_transcript(1,
                                     {
                                         "Processing INI file: " + shown(mod / "a.ini"),
                                         "File: a.ini had no matches for lightmap fix. Skipping",
                                         "Found blend files for Lurenne. Applying remap...",
                                         "Error remapping file: A.blend.buf",
                                         shown(backup) + " is in the way of the backup; the file was left unchanged",
                                         "File: a.ini was left unchanged: not all of its blend buffers could be "
                                         "remapped. Fix the errors above and run modfix again.",
                                         separator(),
                                     },
                                     0, {mod / "Meshes" / "A.blend.buf"}));
        EXPECT_EQ(read_file(mod / "Meshes" / "A.blend.buf"), buffer);
        EXPECT_EQ(read_file(mod / "a.ini"), "hash = 83ced9f7\n");
        // Unlike the lightmap case above, nothing is extracted on this path, so the tree must be
        // exactly what it was.
        EXPECT_EQ(tree_listing(mods.path()), before);
    }
}

TEST(OddFiles, AFolderInTheWayOfABufferBackupInTheForcedMode)
{
    // A folder named like the backup of the folder's own buffer: the buffer
    // is reported and left alone.
    const TempFolder mods;
    const std::string buffer = blend_buffer({{40, 41, 77, 111}});
    write_file(mods.path() / "A.blend.buf", buffer);
    // The obstacle is a folder inside the tree that the forced mode walks, so it plays two parts:
    // it blocks the backup and is then searched for buffers itself.
    fs::create_directories(mods.path() / "A.blend.buf.bak");

    const ProgramRun run = run_program(mods.path(), "1\n\n", {"--force_remap"});
    // The working folder's buffer is handled before its subfolders, hence the error first and the
    // search of the blocking folder after it.
    EXPECT_EQ(run.output,
              forced_transcript(
                  {"Select a character to remap: Error processing file: A.blend.buf",
                   shown(mods.path() / "A.blend.buf.bak") + " is in the way of the backup; the file was left unchanged",
                   "No blend files found in folder: " + shown(mods.path() / "A.blend.buf.bak")},
                  1, 0, {mods.path() / "A.blend.buf"}));
    EXPECT_EQ(read_file(mods.path() / "A.blend.buf"), buffer);
    EXPECT_EQ(tree_listing(mods.path()), (std::vector<std::string>{"A.blend.buf", "A.blend.buf.bak/"}));
}

// The input never holds a line break, so a read that waits for the end of a line would go on for
// ever and collect more and more memory. Both places that read input are covered: the default run
// and the menu.
TEST(OddFiles, EndlessStandardInputEndsTheRun)
{
    if (windows_program()) {
        GTEST_SKIP() << "/dev/zero is a POSIX device";
    }
    const TempFolder mods;
    // A buffer alone gives the default run no INI file to work on, while the forced mode would
    // have something to remap if it took the zeros for an answer.
    write_file(mods.path() / "A.blend.buf", blend_buffer({{40, 0, 0, 0}}));

    const ProgramRun prompt_only = run_program_reading(mods.path(), "/dev/zero");
    ASSERT_FALSE(prompt_only.timed_out);
    EXPECT_EQ(prompt_only.status, 0);
    EXPECT_EQ(prompt_only.error, "");
    EXPECT_EQ(prompt_only.output, default_transcript(0,
                                                     {"No .ini files found. Make sure you're in the correct directory.",
                                                      "Searched: " + shown(mods.path())},
                                                     0));

    // The same folder serves again because the first run changed nothing in it.
    const ProgramRun at_the_menu = run_program_reading(mods.path(), "/dev/zero", {"--force_remap"});
    ASSERT_FALSE(at_the_menu.timed_out);
    EXPECT_EQ(at_the_menu.status, 0);
    EXPECT_EQ(at_the_menu.error, "");
    // The prompt stands on a line of its own here, unlike in the runs that pick a character. The
    // count is 0 found although a buffer is there: without a choice no file is looked at.
    EXPECT_EQ(at_the_menu.output,
              forced_transcript({"Select a character to remap: ", "No option selected. Nothing was remapped."}, 0, 0));
    EXPECT_EQ(tree_listing(mods.path()), std::vector<std::string>{"A.blend.buf"});
}

TEST(OddFiles, RewrittenFilesAndBackupsKeepTheOwnerOfTheFile)
{
    if (windows_program()) {
        GTEST_SKIP() << "owners are a POSIX case";
    }
    // chown to another user is refused to ordinary users, so the files couldn't be prepared.
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can give files to another user: ownership case skipped";
    }
    const TempFolder mods;
    const fs::path mod = mods.path() / "Mod";
    write_file(mod / "a.ini", "hash = 83ced9f7\n");
    write_file(mod / "Meshes" / "A.blend.buf", blend_buffer({{40, 41, 77, 111}}));
    // Plain numbers are enough, as chown doesn't ask for an existing account. The two differ so
    // that a mix-up of user and group would be caught.
    const uid_t owner = 1234;
    const gid_t group = 1235;
    for (const fs::path& file : {mod / "a.ini", mod / "Meshes" / "A.blend.buf"}) {
        ASSERT_EQ(chown(file.c_str(), owner, group), 0);
    }

    // The program runs as root here, so any file it creates would belong to root unless it hands
    // the file over.
    const ProgramRun run = run_program(mods.path(), "\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(mod / "a.ini"), "hash = 82aa82e1\n");
    // The remap turned 40 into 41, 41 into 40, 77 into 78 and 111 into 77. Checking the result
    // first makes sure that the files were really rewritten before their owners are compared.
    EXPECT_EQ(read_file(mod / "Meshes" / "A.blend.buf"), blend_buffer({{41, 40, 78, 77}}));
    EXPECT_EQ(tree_listing(mods.path()),
              (std::vector<std::string>{"Mod/", "Mod/DISABLED a.ini.bak", "Mod/Meshes/", "Mod/Meshes/A.blend.buf",
                                        "Mod/Meshes/A.blend.buf.bak", "Mod/a.ini"}));
    // The two rewritten files and their two backups are all checked, since each of them is a new
    // file that needs its owner set.
    for (const fs::path& file : {mod / "a.ini", mod / "DISABLED a.ini.bak", mod / "Meshes" / "A.blend.buf",
                                 mod / "Meshes" / "A.blend.buf.bak"}) {
        struct stat info {};
        ASSERT_EQ(stat(file.c_str(), &info), 0) << file;
        EXPECT_EQ(info.st_uid, owner) << file;
        EXPECT_EQ(info.st_gid, group) << file;
    }
}

// The line of `run` after the first line `heading`: the description of the
// error that it names; empty when there is none.
std::string line_after(const ProgramRun& run, const std::string& heading)
{
    const auto found = std::find(run.output.begin(), run.output.end(), heading);
    // The heading may be the last line, so the position after it is tested before it is read. An
    // empty result then fails the caller's comparison instead of reading past the end.
    return found == run.output.end() || found + 1 == run.output.end() ? std::string() : *(found + 1);
}

// An ordinary user who may write in a folder can still replace a read-only file there by renaming
// another onto it. The refusal therefore has to rest on the file's own permission, and it has to
// come before the backup.
TEST(OddFiles, AFileThatMayNotBeWrittenGetsNoBackup)
{
    // Root writes a file without write permission: as root, the program
    // runs as another user (Wine's server would not serve one).
    RunOptions options;
    if (geteuid() == 0) {
        if (windows_program()) {
            GTEST_SKIP() << "root writes a file without write permission: read-only case skipped";
        }
        // The wrapper stays in `options` for all cases, so the restore runs below are made as the
        // same user as the runs they follow.
        options.wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        const char* file;  // below the mod folder, made read-only
        // The modes word the error differently: a buffer fails with "remapping" in the default run
        // and with "processing" in the forced one.
        const char* heading;
    } cases[] = {
        {"an INI file", {}, "Mod.ini", "Error processing file: Mod.ini"},
        {"a blend buffer", {}, "Meshes/A.blend.buf", "Error remapping file: A.blend.buf"},
        {"forced: a blend buffer", {"--force_remap"}, "Meshes/A.blend.buf", "Error processing file: A.blend.buf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder mods;
        const fs::path mod = mods.path() / "Mod";
        // The INI file alone, or a buffer with the INI file that needs it.
        const bool buffer = std::string(c.file) != "Mod.ini";
        // The first hash can be rewritten only along with a buffer, the second without one, so the
        // read-only file is the one that stops each case.
        write_file(mod / "Mod.ini", buffer ? "hash = 83ced9f7\n" : "hash = 148a83c6\n");
        fs::create_directories(mod / "Meshes");
        if (buffer) {
            write_file(mod / "Meshes" / "A.blend.buf", blend_buffer({{40, 41, 77, 111}}));
        }
        fs::permissions(mod / c.file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        const std::vector<std::string> before = tree_contents(mods.path());
        // Lets the other user enter and read the working folder but not write in it, which is why
        // the report may fail to be saved.
        fs::permissions(mods.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                         | fs::perms::others_read | fs::perms::others_exec);

        options.arguments = c.arguments;
        const ProgramRun run = run_program_with(mods.path(), c.arguments.empty() ? "\n" : "1\n\n", options);
        EXPECT_EQ(run.status, 0);
        const std::string refusal = line_after(run, c.heading);
        // Only the path is looked for, not the whole text. If the heading never appeared, the line
        // is empty and the search fails as it should.
        EXPECT_NE(refusal.find(shown(mod / c.file)), std::string::npos) << refusal;
        EXPECT_EQ(tree_contents(mods.path()), before);
        // A backup made before the refusal would give this restore something to do, so it confirms
        // from the program's side what the tree comparison shows.
        options.arguments = {"--restore"};
        const ProgramRun restore = run_program_with(mods.path(), "\n", options);
        expect_nothing_restored(restore);
        fs::permissions(mod / c.file, fs::perms::owner_write, fs::perm_options::add);
    }
}

TEST(OddFiles, NothingIsWrittenWhereALinkLeadsOutOfTheWorkingFolder)
{
    if (windows_program()) {
        GTEST_SKIP() << "links out of the tree are a POSIX case";
    }
    const std::string buffer = blend_buffer({{40, 41, 77, 111}});
    const std::string lightmap_ini = "filename = Textures/Face t=435d999a.dds\n";
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        // An empty text means that no INI file is written before `make` runs; one case puts a link
        // at that name and the forced case needs none.
        std::string ini;
        // Builds the mod in `mod`, with what lies outside in `outside`;
        // returns the path whose change is refused.
        std::function<fs::path(const fs::path& mod, const fs::path& outside)> make;
        std::string heading;
    } cases[] = {
        {"a Meshes folder elsewhere",
         {},
         "hash = 83ced9f7\n",
         [&](const fs::path& mod, const fs::path& outside) {
             write_file(outside / "Meshes" / "A.blend.buf", buffer);
             // The buffer itself is a regular file and only its folder leads outside, so looking
             // at the last part of the path alone would miss it.
             fs::create_symlink(outside / "Meshes", mod / "Meshes");
             return mod / "Meshes" / "A.blend.buf";
         },
         "Error remapping file: A.blend.buf"},
        {"a buffer elsewhere",
         {},
         "hash = 83ced9f7\n",
         [&](const fs::path& mod, const fs::path& outside) {
             write_file(outside / "A.blend.buf", buffer);
             fs::create_directories(mod / "Meshes");
             fs::create_symlink(outside / "A.blend.buf", mod / "Meshes" / "A.blend.buf");
             return mod / "Meshes" / "A.blend.buf";
         },
         "Error remapping file: A.blend.buf"},
        {"a Textures folder elsewhere",
         {},
         lightmap_ini,
         [&](const fs::path& mod, const fs::path& outside) {
             fs::create_directories(outside / "Textures");
             fs::create_directories(mod / "Meshes");
             fs::create_symlink(outside / "Textures", mod / "Textures");
             // This file exists in neither place. The refusal has to cover a file about to be
             // created, not only one about to be changed.
             return mod / "Textures" / "FixFaceLightmap t=aeb47e33.dds";
         },
         "Error processing file: Mod.ini"},
        {"an INI file elsewhere",
         {},
         "",
         [&](const fs::path& mod, const fs::path& outside) {
             write_file(outside / "Mod.ini", "hash = 148a83c6\n");
             fs::create_directories(mod / "Meshes");
             fs::create_symlink(outside / "Mod.ini", mod / "Mod.ini");
             // As in the other cases, the path returned is the one below the mod folder, not the
             // link's target, because that is the path the message names.
             return mod / "Mod.ini";
         },
         "Error processing file: Mod.ini"},
        {"forced: a buffer elsewhere",
         {"--force_remap"},
         "",
         [&](const fs::path& mod, const fs::path& outside) {
             write_file(outside / "A.blend.buf", buffer);
             fs::create_symlink(outside / "A.blend.buf", mod / "A.blend.buf");
             return mod / "A.blend.buf";
         },
         "Error processing file: A.blend.buf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder mods;
        const TempFolder outside;
        const fs::path mod = mods.path() / "Mod";
        // The links are created inside this folder, so it has to exist before `make` is called.
        fs::create_directories(mod);
        if (!c.ini.empty()) {
            write_file(mod / "Mod.ini", c.ini);
        }
        const fs::path refused = c.make(mod, outside.path());
        // Both trees are recorded after `make` has built them and before the run, so any
        // difference later is the program's doing.
        const std::vector<std::string> outside_before = tree_contents(outside.path());
        const std::vector<std::string> mods_before = tree_contents(mods.path());

        const ProgramRun run = run_program(mods.path(), c.arguments.empty() ? "\n" : "1\n\n", c.arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(line_after(run, c.heading), shown(refused) + " links outside the working folder; not changed");
        // Only the cases with this hash depend on a buffer; the others have no INI file that would
        // be held back.
        if (c.ini == "hash = 83ced9f7\n") {
            // The INI file waits for its buffer.
            EXPECT_NE(std::find(run.output.begin(), run.output.end(),
                                "File: Mod.ini was left unchanged: not all of its blend buffers could be remapped. "
                                "Fix the errors above and run modfix again."),
                      run.output.end());
        }
        // Refused before its backup: no backup, so a restore has nothing to do.
        EXPECT_EQ(tree_contents(outside.path()), outside_before);
        EXPECT_EQ(tree_contents(mods.path()), mods_before);
        const ProgramRun restore = run_program(mods.path(), "\n", {"--restore"});
        expect_nothing_restored(restore);
    }
}

}  // namespace
}  // namespace modfix::e2e
