// Running the program again is always the cure: whatever stopped a run (a
// failed write or read, a kill at any step, a second run at the same time, a
// closed output), the next run ends where one uninterrupted run ends, and
// every buffer is remapped exactly once.

#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "io/native_file.h"
#include "support/advice_texts.h"
#include "support/lines_with_text_replaced.h"
#include "support/temp_folder.h"

namespace modfix::e2e {
namespace {

namespace fs = std::filesystem;
using modfix::testing::in_use_text;
using modfix::testing::TempFolder;

// Expected bytes throughout the tests are built from these. Comparing with remapped, the table
// turns 40 into 41, 41 into 40, 77 into 78 and 111 into 77. A second pass would swap the first two
// back and move 77 to 78, so a buffer remapped twice differs from remapped and fails a byte
// comparison.
const std::string original = blend_buffer({{40, 41, 77, 111}});
const std::string remapped = blend_buffer({{41, 40, 78, 77}});  // by the Lurenne table
// Equal neither to original nor to remapped, so beside a backup holding original it can be neither
// a buffer still to be remapped nor the result of remapping that backup.
const std::string other_version = blend_buffer({{1, 2, 3, 4}});

// Compared as one whole output line, in transcripts and through std::find, so the wording must
// match the program's to the last character.
const std::string waiting_line =
    "File: Mod.ini was left unchanged: not all of its blend buffers could be remapped. Fix the errors above and run "
    "modfix again.";

// The name appears four times, three of them as the backup's name. For A.blend.buf the text speaks
// of "its backup A.blend.buf.bak" and ends with the advice to delete A.blend.buf.bak and run
// again.
std::string mismatch_text(const std::string& name)
{
    return name + " has changed since its backup " + name
           + ".bak was made. If you installed a new version of this mod, " + "delete " + name
           + ".bak and run modfix again.";
}

// One mod of the Lurenne model with two buffers in its Meshes folder.
void write_mod(const fs::path& root)
{
    // A default run recognises the model by this hash: the transcripts below show 83ced9f7 matched
    // and rewritten to 82aa82e1 for Lurenne. Tests that expect the INI file untouched compare with
    // this exact text, so a change here has to be made there too.
    write_file(root / "Mod" / "Mod.ini", "[TextureOverrideBody]\nhash = 83ced9f7\n");
    write_file(root / "Mod" / "Meshes" / "A.blend.buf", original);
    // In this buffer only 77 moves, to 78; small indices such as 0, 1 and 2 are left alone by the
    // table. Its remapped bytes therefore still differ from these, and a run that stops before the
    // second buffer leaves a visibly different tree.
    write_file(root / "Mod" / "Meshes" / "B.blend.buf", blend_buffer({{77, 0, 1, 2}}));
}

// What one uninterrupted default run leaves of write_mod().
std::vector<std::string> clean_result(const std::vector<std::string>& arguments, const std::string& input)
{
    // The reference comes from the program itself, run without faults in a fresh folder of its
    // own. It is compared with trees in other temporary folders, so it holds only as long as
    // tree_contents() gives entries that do not depend on where the root lies.
    const TempFolder mods;
    write_mod(mods.path());
    run_program(mods.path(), input, arguments);
    return tree_contents(mods.path());
}

// The backup holds original in each row, and only the buffer beside it varies. Equal to the backup
// means the remap never happened, equal to the remapped backup means it is done, and anything else
// is refused, which also keeps the INI file from being rewritten.
TEST(RunAgain, BackupTellsWhetherTheBufferWasRemappedInTheDefaultMode)
{
    const fs::path ini_name = "Mod.ini";
    const struct {
        const char* state;
        std::string buffer;
        std::vector<std::string> lines;  // after "Found blend files ..."
        // Drives four expectations at once: the closing lines of the transcript, its count and
        // list of failures, the bytes of the INI file, and whether an INI backup exists.
        bool ini_rewritten;
        std::string buffer_after;
    } cases[] = {
        {"remapped before",
         remapped,
         {"File: A.blend.buf was remapped before (A.blend.buf.bak exists). Skipping"},
         true,
         remapped},
        {"interrupted before the write",
         original,
         {"Backup already exists, keeping it: BACKUP", "File: A.blend.buf VGs remapped successfully!"},
         true,
         remapped},
        {"another version",
         other_version,
         {"Error remapping file: A.blend.buf", mismatch_text("A.blend.buf")},
         false,
         other_version},
    };
    for (const auto& c : cases) {
        const TempFolder mods;
        const fs::path mod = mods.path() / "Mod";
        const fs::path meshes = mod / "Meshes";
        write_file(mod / ini_name, "hash = 83ced9f7\n");
        write_file(meshes / "A.blend.buf", c.buffer);
        // Placed by hand, this backup stands for an earlier run that got at least as far as saving
        // the buffer.
        write_file(meshes / "A.blend.buf.bak", original);

        std::vector<std::string> body = {"Processing INI file: " + shown(mod / ini_name),
                                         "File: Mod.ini had no matches for lightmap fix. Skipping",
                                         "Found blend files for Lurenne. Applying remap..."};
        // Taken by value because the table is const and the line may be edited. The word BACKUP
        // stands in for the backup's full path, which is known only once this row's temporary
        // folder exists; 6 is the length of that word.
        for (std::string line : c.lines) {
            if (line.find("BACKUP") != std::string::npos) {
                line.replace(line.find("BACKUP"), 6, shown(meshes / "A.blend.buf.bak"));
            }
            body.push_back(line);
        }
        // The INI file is rewritten only after its buffers are in order. With the mismatched
        // buffer the run must stop short of it and print the waiting line, or the new hash would
        // be paired with a buffer that was never remapped.
        if (c.ini_rewritten) {
            body.push_back("Found 83ced9f7 (1 valid occurrences) ------> Match! to 82aa82e1 for Lurenne!");
            body.push_back("Backup created: " + shown(mod / "DISABLED Mod.ini.bak"));
            body.push_back("File: Mod.ini has been modified!");
        } else {
            body.push_back(waiting_line);
        }
        body.push_back(separator());

        // The single empty line of input answers the prompt to press Enter at the end of the run.
        const ProgramRun run = run_program(mods.path(), "\n");
        const std::vector<fs::path> failed =
            c.ini_rewritten ? std::vector<fs::path>{} : std::vector<fs::path>{meshes / "A.blend.buf"};
        // The whole transcript is compared, so an extra, missing or reordered message fails the
        // row as well as a wrong one.
        EXPECT_EQ(run.output, default_transcript(1, body, c.ini_rewritten ? 1 : 0, failed)) << c.state;
        EXPECT_EQ(read_file(meshes / "A.blend.buf"), c.buffer_after) << c.state;
        // An existing backup must never be replaced. In the last row a fresh backup would hold
        // other_version, and the only copy of original would be lost.
        EXPECT_EQ(read_file(meshes / "A.blend.buf.bak"), original) << c.state;
        // Text the program rewrote is expected in the form written_text() gives; text it left
        // alone must equal the bytes the test wrote.
        EXPECT_EQ(read_file(mod / ini_name), c.ini_rewritten ? written_text("hash = 82aa82e1\n") : "hash = 83ced9f7\n")
            << c.state;
        EXPECT_EQ(fs::exists(mod / "DISABLED Mod.ini.bak"), c.ini_rewritten) << c.state;
    }
}

// The same three states as in the default mode, told apart by the same comparison with the backup.
// There is no INI file here: the character comes from the menu, so what varies is the buffer, the
// processed count and the failure list.
TEST(RunAgain, BackupTellsWhetherTheBufferWasRemappedInTheForcedMode)
{
    const struct {
        const char* state;
        std::string buffer;
        std::vector<std::string> lines;
        // Counts buffers remapped by this run only, so one found already remapped gives 0, just as
        // a refused one does.
        std::size_t processed;
        std::string buffer_after;
    } cases[] = {
        {"remapped before",
         remapped,
         {"File: A.blend.buf was remapped before (A.blend.buf.bak exists). Skipping"},
         0,
         remapped},
        {"interrupted before the write",
         original,
         {"Backup already exists, keeping it: BACKUP", "File: A.blend.buf VGs remapped successfully!"},
         1,
         remapped},
        {"another version",
         other_version,
         {"Error processing file: A.blend.buf", mismatch_text("A.blend.buf")},
         0,
         other_version},
    };
    for (const auto& c : cases) {
        const TempFolder mods;
        const fs::path folder = mods.path() / "Mod";
        write_file(folder / "A.blend.buf", c.buffer);
        write_file(folder / "A.blend.buf.bak", original);

        // The menu prompt ends without a line break, so the first message after the answer lands
        // on the same output line.
        std::vector<std::string> lines = {
            "Remap options:", "1: Lurenne", "2: TovRin",
            "Select a character to remap: No blend files found in folder: " + shown(mods.path())};
        for (std::string line : c.lines) {
            if (line.find("BACKUP") != std::string::npos) {
                line.replace(line.find("BACKUP"), 6, shown(folder / "A.blend.buf.bak"));
            }
            lines.push_back(line);
        }
        // Built before it is appended, because summary_lines() is also given the lines printed so
        // far. The 2 covers A.blend.buf and A.blend.buf.bak, as backups of buffers are counted
        // too. A row whose first expected line starts with "Error" is the one with a failed file.
        const std::vector<std::string> summary =
            summary_lines(2, c.processed,
                          c.lines.front().rfind("Error", 0) == 0 ? std::vector<fs::path>{folder / "A.blend.buf"}
                                                                 : std::vector<fs::path>{},
                          lines);
        lines.insert(lines.end(), summary.begin(), summary.end());

        // The input "1" picks Lurenne from the menu, and the empty line after it answers the exit
        // prompt.
        const ProgramRun run = run_program(mods.path(), "1\n\n", {"--force_remap"});
        EXPECT_EQ(run.output, lines) << c.state;
        EXPECT_EQ(read_file(folder / "A.blend.buf"), c.buffer_after) << c.state;
        EXPECT_EQ(read_file(folder / "A.blend.buf.bak"), original) << c.state;
    }
}

// The counterpart of the test before: there A.blend.buf had a backup of its own to be judged by.
// Here the folder holds a .bak file that belongs to no buffer present, so nothing tells whether
// A.blend.buf was remapped, and the folder is passed over.
TEST(RunAgain, ForcedModeStillSkipsAFolderWithBackupsOfSomethingElse)
{
    for (const char* stray : {"notes.bak", "Gone.blend.buf.bak"}) {
        const TempFolder mods;
        const fs::path folder = mods.path() / "Mod";
        write_file(folder / "A.blend.buf", original);
        write_file(folder / stray, "kept by somebody else");
        const ProgramRun run = run_program(mods.path(), "1\n\n", {"--force_remap"});
        // The summary counts names of buffers and of their backups. Beside A.blend.buf, notes.bak
        // adds nothing and the count is 1, while Gone.blend.buf.bak counts although its buffer is
        // missing, which gives 2.
        const std::size_t found = std::string(stray) == "notes.bak" ? 1 : 2;
        std::vector<std::string> lines = {
            "Remap options:", "1: Lurenne", "2: TovRin",
            "Select a character to remap: No blend files found in folder: " + shown(mods.path()),
            "Found .bak files in " + shown(folder) + ". Skipping remapping for this folder."};
        const std::vector<std::string> summary = summary_lines(found, 0);
        lines.insert(lines.end(), summary.begin(), summary.end());
        EXPECT_EQ(run.output, lines) << stray;
        EXPECT_EQ(read_file(folder / "A.blend.buf"), original) << stray;
    }
}

// A step of the real program made to fail, or the program killed there, by
// strace: the `when`-th call of `syscall`. With the tree of write_mod() the
// steps come in a fixed order: each buffer's backup (linkat, a second name of
// the file; or, where no link can be made, a copy that renameat2 puts in
// place without replacing) and write (rename), A then B, then the INI
// file's. With `path` (relative to the mods folder; it must exist when the
// run starts) only the calls that name that file count. `also` holds
// injections for every call, separated by ';', such as hard links refused.
// Where nothing links (nothing_links), a backup is a copy whose name is
// claimed by an exclusive create and then taken by a rename (one rename per
// backup, as per write).
struct Fault {
    // Printed with each failed expectation, since the rows share one loop and would otherwise be
    // hard to tell apart.
    const char* what;
    const char* syscall;
    // Counted from 1 and hit once: 2 lets the first call through, strikes the second and lets
    // later ones pass.
    int when;
    // The tail of a strace injection. "error=..." makes the call return that error without being
    // carried out; "signal=SIGKILL" ends the program at that call. The tests look at the "error="
    // prefix to decide which outcome to expect.
    const char* action;
    const char* path = nullptr;
    const char* also = nullptr;
};

// Without a when= part an injection applies to each call. EPERM is what Linux returns for a link
// on a file system that has none, and EINVAL what renameat2 returns where its flags are not
// supported. Plain renameat stays untouched in both strings, so ordinary writes still succeed.
constexpr const char* no_hard_links = "linkat:error=EPERM";
// A file system with neither hard links nor renames that refuse to replace
// (exFAT through FUSE, some network shares).
constexpr const char* nothing_links = "linkat:error=EPERM;renameat2:error=EINVAL";

// The files below `folder` that have another name as well (a hard link).
std::vector<std::string> files_with_other_names(const fs::path& folder)
{
    // A link count above 1 is the test. When a buffer and its backup are one file, both names are
    // listed, since each entry sees the same count. Paths are given relative to the folder with
    // forward slashes, so they can be compared with literals.
    std::vector<std::string> shared;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.hard_link_count() > 1) {
            shared.push_back(fs::relative(entry.path(), folder).generic_string());
        }
    }
    return shared;
}

// Adds to `options` the strace injections `injections` (separated by ';'),
// each for every call, and their calls to the list `traced`.
void add_injections(RunOptions& options, std::string& traced, const std::string& injections)
{
    // With nothing_links, the first pass takes characters 0 to 17, "linkat:error=EPERM", and goes
    // on at 19. The second finds no further separator, so min() turns npos into the size, 41; the
    // position becomes 42 and the loop ends. The traced list has gained ",linkat,renameat2".
    for (std::size_t at = 0; at < injections.size();) {
        const std::size_t end = std::min(injections.find(';', at), injections.size());
        const std::string injection = injections.substr(at, end - at);
        // The call's name is what stands before the first colon. The leading comma means the list
        // must already hold an entry when this function is called.
        traced += "," + injection.substr(0, injection.find(':'));
        options.wrapper.insert(options.wrapper.end(), {"-e", "inject=" + injection});
        at = end + 1;
    }
}

// A row of a fault table: the mode's arguments and the fault.
struct FaultCase {
    // Empty for the default mode. The tests read the mode from that, and choose the program's
    // input and the expected tree by it.
    std::vector<std::string> arguments;
    Fault fault;
};

RunOptions faulty(const fs::path& mods, const Fault& fault, const std::vector<std::string>& arguments)
{
    // Builds the strace command line in front of the program. For renameat2, when 1,
    // "error=ENOSPC" with no_hard_links it yields trace=renameat2,linkat, then
    // inject=linkat:error=EPERM and inject=renameat2:error=ENOSPC:when=1.
    RunOptions options;
    options.arguments = arguments;
    // -f follows the program's threads and children, so faults reach work done outside the first
    // thread. Sending the trace to /dev/null keeps it out of the output that the tests search and
    // compare.
    options.wrapper = {"strace", "-f", "-qq", "-o", "/dev/null"};
    if (fault.path != nullptr) {
        // The program names a file below the working folder by its whole
        // path or relative to the open folder.
        options.wrapper.insert(options.wrapper.end(), {"-P", (mods / fault.path).string(), "-P", fault.path});
    }
    // The list starts with the fault's own call, which gives add_injections() an entry to append
    // to; it has to be complete before it goes into the wrapper below.
    std::string traced = std::string("trace=") + fault.syscall;
    if (fault.also != nullptr) {
        add_injections(options, traced, fault.also);
    }
    options.wrapper.insert(options.wrapper.end(), {"-e", traced, "-e",
                                                   std::string("inject=") + fault.syscall + ":" + fault.action
                                                       + ":when=" + std::to_string(fault.when)});
    return options;
}

// Each row breaks one run, shows that the damage is real, then runs the program again without
// faults and expects the tree of a clean run. Rows with an error also check how the broken run
// itself behaved.
TEST(RunAgain, AfterAFailureOrAKillAtAnyStepTheNextRunEndsAsOneCleanRun)
{
    std::string why;
    if (!can_trace(why)) {
        GTEST_SKIP() << why;
    }
    const std::vector<std::string> forced = {"--force_remap"};
    // With links, renameat 1 and 2 write A and B and 3 writes the INI file; linkat 1 to 3 make
    // their backups in the same order. Under nothing_links each backup costs a rename as well: A
    // takes 1 and 2, B takes 3 and 4, and the INI backup is number 5. A change in the program's
    // order of steps moves these numbers.
    const FaultCase cases[] = {
        {{}, {"buffer read fails", "openat", 1, "error=EIO", "Mod/Meshes/A.blend.buf"}},
        {{}, {"buffer write refused", "renameat", 1, "error=EACCES"}},
        {{}, {"second buffer's write refused", "renameat", 2, "error=EROFS"}},
        {{}, {"buffer backup fails", "renameat2", 1, "error=ENOSPC", nullptr, no_hard_links}},
        {{}, {"killed at the buffer backup", "linkat", 1, "signal=SIGKILL"}},
        {{}, {"killed at the buffer backup's copy", "renameat2", 1, "signal=SIGKILL", nullptr, no_hard_links}},
        {{}, {"killed at the buffer write", "renameat", 1, "signal=SIGKILL"}},
        {{}, {"killed at the second buffer's write", "renameat", 2, "signal=SIGKILL"}},
        {{}, {"killed at the INI backup", "linkat", 3, "signal=SIGKILL"}},
        {{}, {"killed at the INI write", "renameat", 3, "signal=SIGKILL"}},
        {{}, {"nothing links: a buffer backup's copy fails", "renameat", 1, "error=ENOSPC", nullptr, nothing_links}},
        {{},
         {"nothing links: killed at a buffer backup's copy", "renameat", 1, "signal=SIGKILL", nullptr, nothing_links}},
        {{},
         {"nothing links: killed at the claim of a backup", "openat", 1, "signal=SIGKILL", "Mod/Meshes/A.blend.buf.bak",
          nothing_links}},
        {{},
         {"nothing links: killed at the INI backup's copy", "renameat", 5, "signal=SIGKILL", nullptr, nothing_links}},
        {forced, {"forced: buffer write refused", "renameat", 1, "error=EACCES"}},
        {forced, {"forced: killed at the backup", "linkat", 1, "signal=SIGKILL"}},
        {forced, {"forced: killed at the write", "renameat", 1, "signal=SIGKILL"}},
        {forced, {"forced: killed at the second buffer's write", "renameat", 2, "signal=SIGKILL"}},
        {forced,
         {"forced, nothing links: killed at a backup's copy", "renameat", 1, "signal=SIGKILL", nullptr, nothing_links}},
    };
    // One reference for each mode, made before the loop because neither depends on the fault.
    const std::vector<std::string> default_clean = clean_result({}, "\n");
    const std::vector<std::string> forced_clean = clean_result(forced, "1\n\n");
    for (const auto& c : cases) {
        const bool is_forced = !c.arguments.empty();
        const std::string input = is_forced ? "1\n\n" : "\n";
        const TempFolder mods;
        write_mod(mods.path());
        const ProgramRun broken = run_program_with(mods.path(), input, faulty(mods.path(), c.fault, c.arguments));
        // A refused call is something the program must survive and report; a kill gives it no
        // chance to do either. The two kinds of row therefore share only the checks after this
        // branch.
        if (std::string(c.fault.action).rfind("error=", 0) == 0) {
            // A failure on a single file is told in the output and does not turn the exit status
            // into an error.
            EXPECT_EQ(broken.status, 0) << c.fault.what;
            if (!is_forced) {
                // The INI file waits for its buffers.
                EXPECT_NE(std::find(broken.output.begin(), broken.output.end(), waiting_line), broken.output.end())
                    << c.fault.what;
                EXPECT_EQ(read_file(mods.path() / "Mod" / "Mod.ini"), "[TextureOverrideBody]\nhash = 83ced9f7\n")
                    << c.fault.what;
            }
            // A backup of a file whose rewrite failed is a file of its own,
            // not a second name that a later change of the file would reach.
            EXPECT_EQ(files_with_other_names(mods.path()), std::vector<std::string>{}) << c.fault.what;
        } else {
            // The usual way of reporting a process ended by a signal: 128 plus 9, so 137.
            EXPECT_EQ(broken.status, 128 + SIGKILL) << c.fault.what;
        }
        // Shows that the fault took effect. Were the chosen call never reached, the broken run
        // would already have left the clean tree, and the second run would prove nothing.
        EXPECT_NE(tree_contents(mods.path()), is_forced ? forced_clean : default_clean) << c.fault.what;

        // The same mode and input as the broken run, but without strace. No cleaning up happens in
        // between: running again has to be enough.
        const ProgramRun again = run_program(mods.path(), input, c.arguments);
        EXPECT_EQ(again.status, 0) << c.fault.what;
        EXPECT_EQ(tree_contents(mods.path()), is_forced ? forced_clean : default_clean) << c.fault.what;
        // Equal bytes do not show whether two names share one file, so the link counts are checked
        // separately.
        EXPECT_EQ(files_with_other_names(mods.path()), std::vector<std::string>{}) << c.fault.what;
    }
}

// A backup made by a link shares its file with the buffer until the rewrite puts a new file under
// the buffer's name. For a buffer the table does not change, the next run finds equal bytes either
// way, and could skip the rewrite and leave the two joined. A later change in place would then
// reach the backup too.
TEST(RunAgain, AKillBetweenTheBackupLinkAndTheRewriteOfAnUnchangedBufferLeavesEveryFileOneName)
{
    std::string why;
    if (!can_trace(why)) {
        GTEST_SKIP() << why;
    }
    // The table leaves this buffer as it is: after the kill it equals its
    // backup, which is a second name of it.
    const auto write_unchanged_mod = [](const fs::path& root) {
        write_file(root / "Mod" / "Mod.ini", "[TextureOverrideBody]\nhash = 83ced9f7\n");
        write_file(root / "Mod" / "Meshes" / "U.blend.buf", blend_buffer({{0, 1, 2, 3}}));
    };
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {"--force_remap"}}) {
        SCOPED_TRACE(arguments.empty() ? "default" : "forced");
        const std::string input = arguments.empty() ? "\n" : "1\n\n";
        // clean_result() cannot serve here, as it writes the usual mod; the reference run is made
        // by hand on the unchanged buffer.
        const TempFolder clean;
        write_unchanged_mod(clean.path());
        run_program(clean.path(), input, arguments);

        const TempFolder mods;
        write_unchanged_mod(mods.path());
        // The first renameat is the rewrite of the only buffer. Its backup link has been made by
        // then and the INI file has not been reached.
        const ProgramRun broken = run_program_with(
            mods.path(), input,
            faulty(mods.path(), {"killed at the rewrite", "renameat", 1, "signal=SIGKILL"}, arguments));
        EXPECT_EQ(broken.status, 128 + SIGKILL);
        // Confirms the state this test is about: the link is made, the rewrite is not, and both
        // names lead to one file. Without it a kill at some other moment could pass unnoticed.
        EXPECT_EQ(files_with_other_names(mods.path()),
                  (std::vector<std::string>{"Mod/Meshes/U.blend.buf", "Mod/Meshes/U.blend.buf.bak"}));

        const ProgramRun again = run_program(mods.path(), input, arguments);
        EXPECT_EQ(again.status, 0);
        EXPECT_EQ(tree_contents(mods.path()), tree_contents(clean.path()));
        EXPECT_EQ(files_with_other_names(mods.path()), std::vector<std::string>{});
    }
}

// Here the run that follows the kill is a restore rather than a second remap. It has to cope with
// a tree in which some files were rewritten, some only backed up and some not touched yet.
TEST(RunAgain, ARestoreAfterAKillPutsTheTreeBackWithNoTemporaryFileLeft)
{
    std::string why;
    if (!can_trace(why)) {
        GTEST_SKIP() << why;
    }
    const std::vector<std::string> forced = {"--force_remap"};
    // The rows run from a kill at the very first backup, through one before the first write, to
    // one where both buffers are written and only the INI file is left. The linkless row stops
    // while a backup's copy is being put in place.
    const FaultCase cases[] = {
        {{}, {"killed at the buffer backup", "linkat", 1, "signal=SIGKILL"}},
        {{}, {"killed at the buffer write", "renameat", 1, "signal=SIGKILL"}},
        {{}, {"killed at the INI write", "renameat", 3, "signal=SIGKILL"}},
        {{},
         {"nothing links: killed at a buffer backup's copy", "renameat", 1, "signal=SIGKILL", nullptr, nothing_links}},
        {forced, {"forced: killed at the second buffer's write", "renameat", 2, "signal=SIGKILL"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault.what);
        const TempFolder mods;
        write_mod(mods.path());
        // Taken before the broken run, from the same folder. It holds neither backups nor
        // temporary files, so the comparison after the restore fails if either kind is left
        // behind.
        const std::vector<std::string> original_tree = tree_contents(mods.path());
        const ProgramRun broken = run_program_with(mods.path(), c.arguments.empty() ? "\n" : "1\n\n",
                                                   faulty(mods.path(), c.fault, c.arguments));
        EXPECT_EQ(broken.status, 128 + SIGKILL);

        const ProgramRun restore = run_program(mods.path(), "\n", {"--restore"});
        EXPECT_EQ(restore.status, 0);
        EXPECT_EQ(tree_contents(mods.path()), original_tree);
        EXPECT_EQ(files_with_other_names(mods.path()), std::vector<std::string>{});
    }
}

// `lines` with every mention of `folder` replaced by "{folder}".
std::vector<std::string> with_folder_named(const std::vector<std::string>& lines, const fs::path& folder)
{
    // Makes the output of runs in different temporary folders comparable: a path below the folder
    // becomes "{folder}" followed by the rest, the same for each run.
    return modfix::testing::lines_with_text_replaced(lines, shown(folder), "{folder}");
}

// Thirty mods in three folders, worked on by several threads at once.
void write_many_mods(const fs::path& root)
{
    // i % 3 spreads the mods evenly: Pack 0 gets Mod 0, 3, 6 and so on to 27, ten in all, and the
    // other two packs ten each.
    for (int i = 0; i < 30; ++i) {
        const fs::path mod = root / ("Pack " + std::to_string(i % 3)) / ("Mod " + std::to_string(i));
        write_file(mod / "Mod.ini", "[TextureOverrideBody]\nhash = 83ced9f7\n");
        write_file(mod / "Meshes" / "A.blend.buf", original);
    }
}

// With several threads the set of mods finished at the kill differs from run to run. The test
// therefore says nothing about the tree in between and compares only the end state, which must not
// depend on the order of work.
TEST(RunAgain, AKillWhileManyModsAreWorkedOnAtOnceIsFinishedByTheNextRun)
{
    std::string why;
    if (!can_trace(why)) {
        GTEST_SKIP() << why;
    }
    const TempFolder clean;
    write_many_mods(clean.path());
    run_program(clean.path(), "\n");
    // strace counts the calls of each thread on its own.
    for (const int when : {1, 3, 5}) {
        // Each mod needs two renames, one for its buffer and one for its INI file, so 60 in all.
        // The kill comes when some thread reaches its own first, third or fifth, which stops the
        // run at different depths.
        const TempFolder mods;
        write_many_mods(mods.path());
        const ProgramRun broken = run_program_with(
            mods.path(), "\n", faulty(mods.path(), {"killed", "renameat", when, "signal=SIGKILL"}, {}));
        EXPECT_EQ(broken.status, 128 + SIGKILL) << when;
        const ProgramRun again = run_program(mods.path(), "\n");
        EXPECT_EQ(again.status, 0) << when;
        EXPECT_EQ(tree_contents(mods.path()), tree_contents(clean.path())) << when;
    }
}

// Which kind of backup was made must not show: neither in the messages, nor in the files, nor in
// link counts. The reference is an ordinary run of the same mod in the same mode.
TEST(RunAgain, WhereNoHardLinkCanBeMadeTheBackupsAreCopiesAndTheRunIsTheSame)
{
    std::string why;
    if (!can_trace(why)) {
        GTEST_SKIP() << why;
    }
    // Hard links refused; and neither hard links nor renames that refuse to
    // replace, where a backup's name is claimed by an exclusive create.
    for (const char* refused : {no_hard_links, nothing_links}) {
        for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {"--force_remap"}}) {
            SCOPED_TRACE(std::string(refused) + (arguments.empty() ? "" : ", forced"));
            const std::string input = arguments.empty() ? "\n" : "1\n\n";
            const TempFolder clean;
            write_mod(clean.path());
            const ProgramRun linked = run_program(clean.path(), input, arguments);

            const TempFolder mods;
            write_mod(mods.path());
            // Put together here rather than by faulty(), which needs one numbered call to strike.
            // In this test the refusals hold for the whole run and nothing else is disturbed.
            RunOptions options;
            options.arguments = arguments;
            options.wrapper = {"strace", "-f", "-qq", "-o", "/dev/null"};
            // openat carries no injection; it only gives the list a first entry, so that appending
            // ",linkat" yields a valid set.
            std::string traced = "trace=openat";
            add_injections(options, traced, refused);
            options.wrapper.insert(options.wrapper.end(), {"-e", traced});
            const ProgramRun copied = run_program_with(mods.path(), input, options);
            EXPECT_EQ(copied.status, 0);
            // The folders differ in name, so both outputs are compared with the folder's path
            // replaced.
            EXPECT_EQ(with_folder_named(copied.output, mods.path()), with_folder_named(linked.output, clean.path()));
            EXPECT_EQ(tree_contents(mods.path()), tree_contents(clean.path()));
            EXPECT_EQ(files_with_other_names(mods.path()), std::vector<std::string>{});
        }
    }
}

TEST(RunAgain, OnAnExfatDriveTheBackupsAreCopiesAndTheRunIsTheSame)
{
    // A folder on an exFAT drive (mounted through FUSE, as on a handheld's
    // card): no hard links, no renames that refuse to replace.
    const char* exfat = std::getenv("MODFIX_E2E_EXFAT_FOLDER");
    // Needs a real mount that the test cannot make for itself, so it runs only where the variable
    // names one, and not for the Windows program.
    if (exfat == nullptr || windows_program()) {
        GTEST_SKIP() << "set MODFIX_E2E_EXFAT_FOLDER to a folder on an exFAT mount";
    }
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {"--force_remap"}}) {
        SCOPED_TRACE(arguments.empty() ? "default" : "forced");
        const std::string input = arguments.empty() ? "\n" : "1\n\n";
        // The folder has to lie on the given drive. The process id in its name keeps two test
        // processes using the same mount apart.
        const fs::path mods = fs::path(exfat) / ("modfix-test-" + std::to_string(getpid()));
        // Clears what an earlier, aborted test with the same process id may have left, so the run
        // starts from write_mod() alone.
        fs::remove_all(mods);
        fs::create_directories(mods);
        write_mod(mods);
        const ProgramRun run = run_program(mods, input, arguments);
        EXPECT_EQ(run.status, 0);
        for (const std::string& line : run.output) {
            EXPECT_EQ(line.find("Error"), std::string::npos) << line;
        }
        // The reference run happens in an ordinary temporary folder, so this compares the result
        // on exFAT with the result elsewhere.
        EXPECT_EQ(tree_contents(mods), clean_result(arguments, input));
        const ProgramRun restore = run_program(mods, "\n", {"--restore"});
        EXPECT_EQ(restore.status, 0);
        const TempFolder before;
        write_mod(before.path());
        EXPECT_EQ(tree_contents(mods), tree_contents(before.path()));
        // Both modes use the same path, so the folder is emptied between them and nothing stays on
        // the drive after the last.
        fs::remove_all(mods);
    }
}

// Two names for one buffer must not lead to two remaps: the second would turn 41 and 40 back into
// 40 and 41 and spoil the rest. The program has to notice that both names reach the same file,
// within one folder and across folders.
TEST(RunAgain, ABufferUnderTwoNamesIsRemappedOnce)
{
    if (windows_program()) {
        GTEST_SKIP() << "links to files are a POSIX case";
    }
    // Default mode: a link beside the buffer in the same Meshes folder. The
    // listing order decides which name comes first.
    {
        const TempFolder mods;
        const fs::path mod = mods.path() / "Mod";
        const fs::path meshes = mod / "Meshes";
        write_file(mod / "Mod.ini", "hash = 83ced9f7\n");
        write_file(meshes / "A.blend.buf", original);
        fs::create_symlink("A.blend.buf", meshes / "L.blend.buf");
        // Read from the folder before the run, so that the expected messages follow the file
        // system's order: names[0] is reported as remapped and names[1] as the same file.
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(meshes)) {
            names.push_back(entry.path().filename().string());
        }
        const ProgramRun run = run_program(mods.path(), "\n");
        EXPECT_EQ(run.output,
                  default_transcript(
                      1,
                      {"Processing INI file: " + shown(mod / "Mod.ini"),
                       "File: Mod.ini had no matches for lightmap fix. Skipping",
                       "Found blend files for Lurenne. Applying remap...",
                       "Backup created: " + shown(meshes / "A.blend.buf.bak"),
                       "File: " + names[0] + " VGs remapped successfully!",
                       "File: " + names[1] + " is the same file as " + names[0] + ", handled already. Skipping",
                       "Found 83ced9f7 (1 valid occurrences) ------> Match! to 82aa82e1 for Lurenne!",
                       "Backup created: " + shown(mod / "DISABLED Mod.ini.bak"), "File: Mod.ini has been modified!",
                       separator()},
                      1));
        EXPECT_EQ(read_file(meshes / "A.blend.buf"), remapped);
        EXPECT_EQ(read_file(meshes / "A.blend.buf.bak"), original);
        // A rename onto the link's own name would replace the link with a regular file and leave
        // the real buffer as it was. The write therefore has to go to the file behind the link,
        // and the link must survive.
        EXPECT_TRUE(fs::is_symlink(meshes / "L.blend.buf"));
        EXPECT_FALSE(fs::exists(meshes / "L.blend.buf.bak"));
    }
    // Forced mode: a link in one folder to a buffer in the folder below, met
    // first; its backup lies beside the file itself.
    {
        const TempFolder mods;
        const fs::path one = mods.path() / "One";
        const fs::path two = one / "Two";
        write_file(two / "A.blend.buf", original);
        fs::create_symlink(fs::path("Two") / "A.blend.buf", one / "L.blend.buf");
        // Three answers: 1 for Lurenne, yes to the question of guard_lines(), and an empty line
        // for the exit prompt.
        const ProgramRun run = run_program(mods.path(), "1\nyes\n\n", {"--force_remap"});
        const std::vector<std::string> guard = guard_lines(2, 2, mods.path());
        std::vector<std::string> lines = {
            "Remap options:",
            "1: Lurenne",
            "2: TovRin",
            guard.front(),
            guard.back() + "No blend files found in folder: " + shown(mods.path()),
            "Backup created: " + shown(two / "A.blend.buf.bak"),
            "File: L.blend.buf VGs remapped successfully!",
            "File: A.blend.buf is the same file as L.blend.buf, handled already. Skipping"};
        // Three names are counted for one remapped buffer: the link, the buffer itself, and the
        // buffer's backup, which was made through the link before the folder Two was listed.
        const std::vector<std::string> summary = summary_lines(3, 1);
        lines.insert(lines.end(), summary.begin(), summary.end());
        EXPECT_EQ(run.output, lines);
        EXPECT_EQ(read_file(two / "A.blend.buf"), remapped);
        EXPECT_EQ(read_file(two / "A.blend.buf.bak"), original);
        EXPECT_TRUE(fs::is_symlink(one / "L.blend.buf"));
    }
}

// `tree` without the temporary files at its top, where a run's report is
// written while the run goes on.
std::vector<std::string> without_temporaries(std::vector<std::string> tree)
{
    // Entries are paths relative to the root, so the prefix matches only at the top. A temporary
    // file deeper down, such as one below Mod/, stays in the list and fails the comparison.
    std::erase_if(tree, [](const std::string& entry) { return entry.starts_with(".modfix-"); });
    return tree;
}

// Covers both sides of the lock on a folder: a second run is turned away while the first one
// lives, and nothing is left to block a later run once the first is killed.
TEST(RunAgain, ASecondRunOnTheSameFolderRefusesToStartAndAKilledRunBlocksNothing)
{
    const TempFolder mods;
    write_mod(mods.path());
    const std::vector<std::string> before = tree_contents(mods.path());
    const std::vector<std::string> refused = {
        "Another modfix run is working on " + shown(mods.path()) + ". Wait for it to finish, then run modfix again.",
        "Press Enter to exit..."};
    {
        // The first run holds the folder while it waits at the menu; the
        // temporary file of its report is all it has made.
        BackgroundRun first(mods.path(), {"--force_remap"});
        // The prompt shows that the first run has started and holds the folder. Starting the
        // second one earlier would be a race, and without the prompt the rest means nothing, hence
        // ASSERT.
        ASSERT_TRUE(first.wait_for_output("Select a character to remap: "));
        const ProgramRun second = run_program(mods.path(), "\n");
        EXPECT_EQ(second.status, 1);
        EXPECT_EQ(second.output, refused);
        // The refused run must not have touched anything, not even to make a backup.
        EXPECT_EQ(without_temporaries(tree_contents(mods.path())), before);
        first.kill();
    }
    EXPECT_EQ(without_temporaries(tree_contents(mods.path())), before);
    const ProgramRun after_kill = run_program(mods.path(), "\n");
    EXPECT_EQ(after_kill.status, 0);
    // Compared without the filter this time: the run after the kill must also have removed the
    // temporary report file of the killed one.
    EXPECT_EQ(tree_contents(mods.path()), clean_result({}, "\n"));
}

// Leftovers are swept in all three modes, but only those whose name has the program's own form and
// whose process no longer runs. Each mode prints the same removal message at a different place in
// its output, so each has its own expected transcript.
TEST(RunAgain, TemporaryFilesOfInterruptedRunsAreRemovedInEveryMode)
{
    enum class Mode { default_mode, forced, restore };
    for (const Mode mode : {Mode::default_mode, Mode::forced, Mode::restore}) {
        const bool forced = mode == Mode::forced;
        const TempFolder mods;
        const fs::path mod = mods.path() / "Mod";
        // With nothing to fix and no buffers, the output consists of the removal messages and the
        // fixed lines of the mode.
        write_file(mod / "Mod.ini", "; nothing to fix\n");
        fs::create_directories(mod / "Meshes");
        // No process has an id this large.
        write_file(mod / ".modfix-999999999-17-0.tmp", "hash = 83ced9f7\n");
        write_file(mod / "Meshes" / ".modfix-999999999-17-1.tmp", original);
        // The letter x stands where the other names have a number. That is enough to make it
        // somebody else's file, which must stay.
        write_file(mod / ".modfix-999999999-x-2.tmp", "not a name this program makes");
        const bool live_check = !windows_program();  // the test's own process id means nothing to Windows
        // This test's process runs: a file named with its id and start time
        // is a live run's, and so is one of the older form with its id; one
        // with its id and another start time was made by an earlier process
        // that had the same id.
        const std::string id = std::to_string(getpid());
        const std::string live = ".modfix-" + id + "-17-3.tmp";
        const std::string live_started = ".modfix-" + id + "." + std::to_string(current_process_start()) + "-4.tmp";
        const std::string reused_id = ".modfix-" + id + "." + std::to_string(current_process_start() + 1) + "-5.tmp";
        if (live_check) {
            write_file(mod / live, "a file of a run that still works");
            write_file(mod / live_started, "a file of a run that still works");
            write_file(mod / reused_id, "left by an earlier process with the same id");
        }
        std::vector<std::string> removed = {
            "Removed a temporary file left by an interrupted run: " + shown(mod / ".modfix-999999999-17-0.tmp"),
            "Removed a temporary file left by an interrupted run: "
                + shown(mod / "Meshes" / ".modfix-999999999-17-1.tmp")};
        // Two removable files now lie in Mod, and their order is that of the listing. The single
        // entry for Mod is replaced by both, read from the folder before the run; the one for
        // Meshes stays last, because the folder below comes after.
        if (live_check) {
            // The run lists the folder in the order of the file system.
            std::vector<std::string> in_mod;
            for (const fs::directory_entry& entry : fs::directory_iterator(mod)) {
                const std::string name = entry.path().filename().string();
                if (name == ".modfix-999999999-17-0.tmp" || name == reused_id) {
                    in_mod.push_back("Removed a temporary file left by an interrupted run: " + shown(mod / name));
                }
            }
            removed.erase(removed.begin());
            removed.insert(removed.begin(), in_mod.begin(), in_mod.end());
        }
        std::vector<std::string> expected;
        if (forced) {
            const ProgramRun run = run_program(mods.path(), "1\n\n", {"--force_remap"});
            expected = {"Remap options:", "1: Lurenne", "2: TovRin",
                        "Select a character to remap: No blend files found in folder: " + shown(mods.path())};
            // The forced mode reports folder by folder: the removals in Mod, then that Mod has no
            // buffers, then the same for Meshes. The last entry of removed, the one for Meshes, is
            // therefore held back and pushed separately.
            expected.insert(expected.end(), removed.begin(), removed.end() - 1);
            expected.push_back("No blend files found in folder: " + shown(mod));
            expected.push_back(removed.back());
            expected.push_back("No blend files found in folder: " + shown(mod / "Meshes"));
            const std::vector<std::string> summary = summary_lines(0, 0);
            expected.insert(expected.end(), summary.begin(), summary.end());
            EXPECT_EQ(run.output, expected);
        } else if (mode == Mode::restore) {
            const ProgramRun run = run_program(mods.path(), "\n", {"--restore"});
            expected = removed;
            std::vector<std::string> summary = summary_lines(0, 0);
            // A restore prints a summary of the same shape, with this one line saying how many
            // files were restored instead.
            summary[3] = "Restored 0 files";
            expected.insert(expected.end(), summary.begin(), summary.end());
            EXPECT_EQ(run.output, expected);
        } else {
            const ProgramRun run = run_program(mods.path(), "\n");
            // The default mode sweeps while it collects the INI files, so all removals come before
            // the line that says how many were found.
            expected = {"", "Collecting ini files, please wait..."};
            expected.insert(expected.end(), removed.begin(), removed.end());
            expected.insert(expected.end(), {"Found 1 ini files.", "Processing INI file: " + shown(mod / "Mod.ini"),
                                             "File: Mod.ini had no matches for lightmap fix. Skipping",
                                             "File: Mod.ini had no matches. Skipping", separator()});
            const std::vector<std::string> summary = summary_lines(1, 0, {}, {}, IniGroups{0, 1, 0, 0});
            expected.insert(expected.end(), summary.begin(), summary.end());
            EXPECT_EQ(run.output, expected);
        }
        // What must survive: the mod itself, the file with a foreign name and, where checked, the
        // two files of a live process. The one with a reused id is left out on purpose, so its
        // removal is tested here too.
        std::vector<std::string> left = {"Mod/", "Mod/.modfix-999999999-x-2.tmp", "Mod/Meshes/", "Mod/Mod.ini"};
        if (live_check) {
            left.push_back("Mod/" + live);
            left.push_back("Mod/" + live_started);
        }
        std::sort(left.begin(), left.end());
        EXPECT_EQ(tree_listing(mods.path()), left) << static_cast<int>(mode);
    }
}

// Messages that cannot be delivered must not end the run early or change its status. There is no
// output to compare, so the status and the tree carry the whole test.
TEST(RunAgain, AClosedOutputDoesNotStopTheWork)
{
    for (const bool forced : {false, true}) {
        const std::vector<std::string> arguments =
            forced ? std::vector<std::string>{"--force_remap"} : std::vector<std::string>{};
        const std::string input = forced ? "1\n\n" : "\n";
        const TempFolder mods;
        write_mod(mods.path());
        RunOptions options;
        options.arguments = arguments;
        options.closed_output = true;
        const ProgramRun run = run_program_with(mods.path(), input, options);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(tree_contents(mods.path()), clean_result(arguments, input));
    }
}

// A short hold by another program must cost nothing but time: no error is reported and the tree
// equals a clean run's. In the forced mode only the buffer is held, as that mode works without the
// INI file.
TEST(RunAgain, FilesHeldForAMomentByAnotherProgramAreWaitedFor)
{
    if (!windows_program() || hold_file_program().empty()) {
        GTEST_SKIP() << "files held open without sharing are a Windows case (run with MODFIX_E2E_HOLD_FILE)";
    }
    // The holder lets the files go 300 ms after the run has begun its work:
    // once the run has removed a leftover temporary file, which it does in
    // its walk, before it opens any INI file or buffer.
    const std::string leftover = ".modfix-999999999-17-0.tmp";
    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "forced: the buffer held" : "the INI file and the buffer held");
        const std::vector<std::string> arguments =
            forced ? std::vector<std::string>{"--force_remap"} : std::vector<std::string>{};
        const std::string input = forced ? "1\n\n" : "\n";
        const TempFolder mods;
        write_mod(mods.path());
        write_file(mods.path() / leftover, "left by a killed run");
        const fs::path ini = mods.path() / "Mod" / "Mod.ini";
        const fs::path buffer = mods.path() / "Mod" / "Meshes" / "A.blend.buf";
        // The holder watches the leftover file, and once it is gone waits 300 ms and lets go of
        // the files named after that number. The delay thus counts from the run's own progress and
        // not from when it was started.
        std::vector<std::string> holder_command = {hold_file_program().string(), "--release-when-gone",
                                                   shown(mods.path() / leftover), "300", shown(buffer)};
        if (!forced) {
            holder_command.push_back(shown(ini));
        }
        BackgroundRun holder = BackgroundRun::other_program(mods.path(), holder_command);
        // Starting the run before the files are really held would let it pass without having
        // waited for anything.
        ASSERT_TRUE(holder.wait_for_output("holding\n"));
        const ProgramRun run = run_program(mods.path(), input, arguments);
        EXPECT_EQ(holder.finish("\n").status, 0);
        EXPECT_EQ(run.status, 0);
        for (const std::string& line : run.output) {
            EXPECT_EQ(line.find("Error"), std::string::npos) << line;
        }
        // The clean tree has no leftover file, so this also confirms that the one written above
        // was removed.
        EXPECT_EQ(tree_contents(mods.path()), clean_result(arguments, input));
    }
}

// Held for longer than the run waits (here, for the whole run).
TEST(RunAgain, ABufferHeldOpenByAnotherProgramWaitsForTheNextRun)
{
    if (!windows_program() || hold_file_program().empty()) {
        GTEST_SKIP() << "files held open without sharing are a Windows case (run with MODFIX_E2E_HOLD_FILE)";
    }
    const TempFolder mods;
    write_mod(mods.path());
    const fs::path buffer = mods.path() / "Mod" / "Meshes" / "A.blend.buf";
    {
        BackgroundRun holder = BackgroundRun::other_program(mods.path(), {hold_file_program().string(), shown(buffer)});
        ASSERT_TRUE(holder.wait_for_output("holding\n"));
        // The holder lets go only when finish() is called below, so the buffer is out of reach
        // from the start of this run to its end.
        const ProgramRun held = run_program(mods.path(), "\n");
        EXPECT_EQ(held.status, 0);
        // Three messages are looked for: which buffer failed, that it is in use elsewhere, and
        // that the INI file waits for it. Their place among the other lines is left open.
        EXPECT_NE(std::find(held.output.begin(), held.output.end(), "Error remapping file: A.blend.buf"),
                  held.output.end());
        EXPECT_NE(std::find(held.output.begin(), held.output.end(), in_use_text(shown(buffer))), held.output.end());
        EXPECT_NE(std::find(held.output.begin(), held.output.end(), waiting_line), held.output.end());
        // Read while the holder still has the file, as it is released only at the end of this
        // block.
        EXPECT_EQ(read_file(buffer), original);
        EXPECT_EQ(read_file(mods.path() / "Mod" / "Mod.ini"), "[TextureOverrideBody]\nhash = 83ced9f7\n");
        EXPECT_EQ(holder.finish("\n").status, 0);
    }
    // Nothing is repaired by hand in between: with the buffer released, an ordinary run must
    // arrive at the clean result.
    const ProgramRun released = run_program(mods.path(), "\n");
    EXPECT_EQ(released.status, 0);
    EXPECT_EQ(tree_contents(mods.path()), clean_result({}, "\n"));
}

}  // namespace
}  // namespace modfix::e2e
