// Both modes and the restore mode over a tree in memory: each case plants a
// tree, makes chosen calls fail, and checks the transcript, the files that the
// error pairs named and the tree that the run leaves. A case whose failure a
// player can fix is then run again without the fault, and must end where one
// run without it ends.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/ini_text.h"
#include "base/path_text.h"
#include "base/zip_member.h"
#include "fixes/remap.h"
#include "fixes/remap_tables.h"
#include "io/ini_file.h"
#include "io/resource_dir.h"
#include "modes/force_remap.h"
#include "modes/ini_fix_pass.h"
#include "modes/restore_backups.h"
#include "support/advice_texts.h"
#include "support/memory_file_system.h"
#include "support/recording_report.h"

namespace modfix {
namespace {

namespace fs = std::filesystem;
using testing::invalid_length_text;
using testing::MemoryFileSystem;
using testing::Operation;
using testing::RecordingReport;
using testing::ScriptedPrompt;

// A root that names no real folder, in the platform's own form (as the
// lexically normal paths that links lead to are).
const fs::path root = fs::path("/mods").make_preferred();

// One entry of a planted tree, its path relative to the root with '/'.
struct Entry {
    enum Kind { file, folder, link, pipe };
    std::string path;
    std::string content;  // a file's bytes, a link's target
    // Two values in braces make a file, so trees list files as {path, content}; the helpers below
    // serve the other kinds.
    Kind kind = file;
};

// A tree names a folder only where nothing in it is listed, such as an empty Meshes folder.
Entry folder(std::string path)
{
    return {std::move(path), {}, Entry::folder};
}

// The target is text and is read from the link's own folder: "../M/A.blend.buf" in N leads to M.
Entry link(std::string path, std::string target)
{
    return {std::move(path), std::move(target), Entry::link};
}

Entry pipe(std::string path)
{
    return {std::move(path), {}, Entry::pipe};
}

using Tree = std::vector<Entry>;

// `relative` below the root, joined part by part as the walk joins names.
fs::path at(std::string_view relative)
{
    // An empty relative path has no parts and gives the root itself, which is what shown("")
    // prints.
    fs::path path = root;
    for (const fs::path& part : fs::path(relative)) {
        path /= part;
    }
    return path;
}

std::string shown(std::string_view relative)
{
    return path_text(at(relative));
}

// Puts the entries in one by one in the order listed. Parents such as A for A/A.ini have no entry
// of their own and are left to the file system, and a path listed twice is written twice, so the
// later entry has to count.
void plant(MemoryFileSystem& files, const Tree& tree)
{
    files.add_folder(root);
    for (const Entry& entry : tree) {
        switch (entry.kind) {
            case Entry::file:
                files.add_file(at(entry.path), entry.content);
                break;
            case Entry::folder:
                files.add_folder(at(entry.path));
                break;
            case Entry::link:
                files.add_link(at(entry.path), entry.content);
                break;
            case Entry::pipe:
                files.add_other(at(entry.path));
                break;
        }
    }
}

// The expected tree is planted in a second file system, so both sides of a comparison come from
// snapshot() and its format doesn't matter here.
std::vector<std::string> snapshot_of(const Tree& tree)
{
    MemoryFileSystem files;
    plant(files, tree);
    return files.snapshot(root);
}

struct Fault {
    Operation operation;
    std::string path;
    std::string_view reason;
    // Counts the calls of this operation on this path from 1. With 0, no single call is picked
    // out.
    int nth = 0;
};

// INI text as the program writes it on this platform.
std::string written(std::string_view text)
{
    // Needed for INI files that a run has rewritten. Backups and files left alone keep the planted
    // LF, so on Windows the two forms differ.
    const Bytes bytes = encode_ini_text(text, TextEncoding::utf8, platform_line_break());
    return {bytes.begin(), bytes.end()};
}

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> lines;
    for (const std::vector<std::string>& part : parts) {
        lines.insert(lines.end(), part.begin(), part.end());
    }
    return lines;
}

// Blend buffers of one record, all bytes printable: indices 40, 41, 77, 111
// become 41, 40, 78, 77 by the Lurenne table; the weights stay.
const std::string original = "()Moabcd";
// Eight bytes make one record, four indices and four weights. A second pass with the same table
// would swap 40 and 41 back, so a buffer handled twice differs from this one.
const std::string remapped = ")(NMabcd";
// Equal neither to the original nor to its remapped form. Beside a backup of the original it is
// therefore neither a buffer still to be written nor one already done.
const std::string other_version = "!!!!abcd";

// Closes the lines of an INI file that was rewritten or left waiting for its buffers. After "Error
// processing file" no such line comes.
const std::string separator(70, '=');

// What a case runs and what it must leave.
struct Case {
    const char* name;
    Tree tree;
    std::vector<Fault> faults;
    std::vector<std::string> lines;         // the transcript
    std::vector<std::string> failed_files;  // relative paths, one per error pair
    Tree after;
    std::size_t processed;
    // The default mode counts INI files here and the restore mode backups. The forced mode counts
    // buffers and their own .bak files, so a buffer beside its backup gives 2, while a foreign
    // notes.bak adds nothing.
    std::size_t found;
    // Set only where clear_faults() takes the cause of the failure away. A case whose planted tree
    // is the cause, such as a buffer of another version, would fail again.
    bool heals = false;  // once the faults are gone, a second run ends as one clean run
};

// Runs `run` over each case and checks all it promises.
void check_cases(const std::vector<Case>& cases, const std::function<ModeResult(FileSystem&, Report&)>& run)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFileSystem files;
        plant(files, c.tree);
        for (const Fault& fault : c.faults) {
            files.fail(fault.operation, at(fault.path), fault.reason, fault.nth);
        }
        RecordingReport report;
        const ModeResult result = run(files, report);
        EXPECT_EQ(report.lines, c.lines);
        std::vector<std::string> failed;
        for (const fs::path& file : report.failed_files) {
            failed.push_back(path_text(file));
        }
        std::vector<std::string> expected_failed;
        for (const std::string& file : c.failed_files) {
            expected_failed.push_back(shown(file));
        }
        EXPECT_EQ(failed, expected_failed);
        // The whole tree below the root is compared, so a leftover file or a missing backup fails
        // the case as well as wrong content.
        EXPECT_EQ(files.snapshot(root), snapshot_of(c.after));
        EXPECT_EQ(result.processed, c.processed);
        EXPECT_EQ(result.found, c.found);
        if (c.heals) {
            // The second run goes over the tree that the first one left, not over a new one. Its
            // tree must equal that of a single run without faults. The transcripts aren't
            // compared, as a second run may find backups and finished buffers that a single run
            // has still to make.
            files.clear_faults();
            RecordingReport again;
            run(files, again);
            MemoryFileSystem clean;
            plant(clean, c.tree);
            RecordingReport once;
            run(clean, once);
            EXPECT_EQ(files.snapshot(root), clean.snapshot(root)) << "after a second run";
            EXPECT_TRUE(again.failed_files.empty());
        }
    }
}

std::vector<std::string> collected(std::size_t found)
{
    return {"", "Collecting ini files, please wait...", "Found " + std::to_string(found) + " ini files."};
}

// Fits INI files without a filename line to redirect; the hash lines in these cases don't count
// for the lightmap fix.
std::vector<std::string> opening(std::string_view ini)
{
    const std::string name = file_name_text(at(ini));
    return {"Processing INI file: " + shown(ini), "File: " + name + " had no matches for lightmap fix. Skipping"};
}

const std::string lurenne_found = "Found blend files for Lurenne. Applying remap...";
// The count is 1 because each INI file checked with this line holds the hash once.
const std::string hash_found = "Found 83ced9f7 (1 valid occurrences) ------> Match! to 82aa82e1 for Lurenne!";
// The old hash in the INI file is what selects the remap table. Were the hash changed while a
// buffer still has its old indices, the next run would have nothing left to tell it that the
// buffer needs work, so the file has to wait.
const std::string waiting =
    "File: A.ini was left unchanged: not all of its blend buffers could be remapped. Fix the errors above and run "
    "modfix again.";

// The file names are shown without a folder. The text is expected when a backup exists and the
// buffer is neither equal to it nor the result of remapping it.
std::string mismatch(const std::string& name)
{
    return name + " has changed since its backup " + name
           + ".bak was made. If you installed a new version of this mod, " + "delete " + name
           + ".bak and run modfix again.";
}

// One mod of the Lurenne model with one buffer.
const Tree lurenne_mod = {{"A/A.ini", "hash = 83ced9f7\n"}, {"A/Meshes/A.blend.buf", original}};

// Entries are appended, not merged. An entry for a path that the tree already has takes effect
// because plant() writes it later, as with the remapped buffer in the case of the full disk.
Tree with(Tree tree, std::initializer_list<Entry> more)
{
    tree.insert(tree.end(), more.begin(), more.end());
    return tree;
}

// What one clean default run leaves of lurenne_mod.
const Tree lurenne_mod_fixed = {{"A/A.ini", written("hash = 82aa82e1\n")},
                                {"A/DISABLED A.ini.bak", "hash = 83ced9f7\n"},
                                {"A/Meshes/A.blend.buf", remapped},
                                {"A/Meshes/A.blend.buf.bak", original}};

// The INI file's part of a run whose buffers all went well.
const std::vector<std::string> ini_rewritten = {hash_found, "Backup created: " + shown("A/DISABLED A.ini.bak"),
                                                "File: A.ini has been modified!", separator};

// One mod whose text selects both tables, over one buffer.
const Tree both_tables_mod = {{"A/A.ini", "hash = 83ced9f7\nhash = d8decbca\n"}, {"A/Meshes/A.blend.buf", original}};

// Computed with the program's own tables, one after the other in the order of remaps. It therefore
// doesn't check the tables themselves, but can show a table left out, applied twice or applied in
// the wrong order.
std::string remapped_by_both()
{
    Bytes content(original.begin(), original.end());
    for (const RemapEntry& entry : remaps) {
        remap_in_place(content, entry.data.indices);
    }
    return {content.begin(), content.end()};
}

// What one clean default run leaves of both_tables_mod, and says.
const Tree both_tables_fixed = {{"A/A.ini", written("hash = 82aa82e1\nhash = 1ccb8008\n")},
                                {"A/DISABLED A.ini.bak", "hash = 83ced9f7\nhash = d8decbca\n"},
                                {"A/Meshes/A.blend.buf", remapped_by_both()},
                                {"A/Meshes/A.blend.buf.bak", original}};
// The first table makes the backup and the second finds it there, so the backup holds the bytes
// from before both. Each table reports its own success, although the buffer may be written only
// once for both.
const std::vector<std::string> both_tables_clean_lines =
    joined({collected(1),
            opening("A/A.ini"),
            {lurenne_found, "Backup created: " + shown("A/Meshes/A.blend.buf.bak"),
             "File: A.blend.buf VGs remapped successfully!", "Found blend files for TovRin. Applying remap...",
             "Backup already exists, keeping it: " + shown("A/Meshes/A.blend.buf.bak"),
             "File: A.blend.buf VGs remapped successfully!", hash_found,
             "Found d8decbca (1 valid occurrences) ------> Match! to 1ccb8008 for TovRin!",
             "Backup created: " + shown("A/DISABLED A.ini.bak"), "File: A.ini has been modified!", separator}});

// The cases stop a run at different steps: reading the INI file, listing Meshes, reading or
// writing a buffer, writing the INI file. The INI file is written last, so a run that stops
// earlier leaves its old hash in place, and the next run finds the work still to be done.
TEST(ModesInMemory, DefaultModeReportsEachFailureAndTheNextRunFinishesTheJob)
{
    // For a single table, what happens to the buffer depends on its backup. With none, it is
    // backed up and remapped; equal to the backup, it is remapped and the backup kept; equal to
    // the remapped backup, it is skipped; anything else is refused.
    const std::string buffer = "A/Meshes/A.blend.buf";
    const std::string buffer_backup_created = "Backup created: " + shown("A/Meshes/A.blend.buf.bak");
    const std::string remapped_ok = "File: A.blend.buf VGs remapped successfully!";
    // The state between the two steps of a remap: the backup is made, the buffer not yet written.
    // It is what a refused write leaves, and also where one case starts from.
    const Tree untouched_but_buffer_backup = with(lurenne_mod, {{"A/Meshes/A.blend.buf.bak", original}});
    // The write counts explain the cases with both tables. Write 1 carries the result of both; if
    // it is refused, write 2 carries that of Lurenne alone and write 3 adds TovRin. With 1 and 3
    // refused, the buffer stays at the Lurenne result beside the original backup, and the next run
    // has to see from these two that only TovRin is missing.
    const std::vector<Case> cases = {
        {"one clean run",
         lurenne_mod,
         {},
         joined({collected(1), opening("A/A.ini"), {lurenne_found, buffer_backup_created, remapped_ok}, ini_rewritten}),
         {},
         lurenne_mod_fixed,
         1,
         1},
        {"a buffer whose write is refused: the INI file waits",
         lurenne_mod,
         {{Operation::write, buffer, testing::permission_denied}},
         joined({collected(1),
                 opening("A/A.ini"),
                 {lurenne_found, buffer_backup_created, "Error remapping file: A.blend.buf",
                  "Permission denied: " + shown(buffer), waiting, separator}}),
         {buffer},
         untouched_but_buffer_backup,
         0,
         1,
         true},
        {"both tables go out in one write: a second write of the buffer would be refused",
         both_tables_mod,
         {{Operation::write, buffer, testing::permission_denied, 2}},
         both_tables_clean_lines,
         {},
         both_tables_fixed,
         1,
         1},
        {"both tables, the write of both refused once: the first table's goes out, then the second's",
         both_tables_mod,
         {{Operation::write, buffer, testing::permission_denied, 1}},
         both_tables_clean_lines,
         {},
         both_tables_fixed,
         1,
         1},
        {"both tables, the write of both and the second round's write refused: the next run adds only the second",
         both_tables_mod,
         {{Operation::write, buffer, testing::permission_denied, 1},
          {Operation::write, buffer, testing::permission_denied, 3}},
         joined({collected(1),
                 opening("A/A.ini"),
                 {lurenne_found, buffer_backup_created, remapped_ok, "Found blend files for TovRin. Applying remap...",
                  "Backup already exists, keeping it: " + shown("A/Meshes/A.blend.buf.bak"),
                  "Error remapping file: A.blend.buf", "Permission denied: " + shown(buffer), waiting, separator}}),
         {buffer},
         {{"A/A.ini", "hash = 83ced9f7\nhash = d8decbca\n"},
          {buffer, remapped},
          {"A/Meshes/A.blend.buf.bak", original}},
         0,
         1,
         true},
        {"two INI files of one Meshes folder: the buffer is remapped once",
         with(lurenne_mod, {{"A/B.ini", "hash = 83ced9f7\n"}}),
         {},
         joined({collected(2),
                 opening("A/A.ini"),
                 {lurenne_found, buffer_backup_created, remapped_ok},
                 ini_rewritten,
                 opening("A/B.ini"),
                 {lurenne_found, "File: A.blend.buf was remapped before (A.blend.buf.bak exists). Skipping", hash_found,
                  "Backup created: " + shown("A/DISABLED B.ini.bak"), "File: B.ini has been modified!", separator}}),
         {},
         with(lurenne_mod_fixed,
              {{"A/B.ini", written("hash = 82aa82e1\n")}, {"A/DISABLED B.ini.bak", "hash = 83ced9f7\n"}}),
         2,
         2},
        {"a buffer that vanished after the listing",
         lurenne_mod,
         {{Operation::read, buffer, testing::no_such_file}},
         joined({collected(1),
                 opening("A/A.ini"),
                 {lurenne_found, "Error remapping file: A.blend.buf", "No such file or directory: " + shown(buffer),
                  waiting, separator}}),
         {buffer},
         lurenne_mod,
         0,
         1,
         true},
        {"a full disk at the INI write: old text kept, backup made",
         lurenne_mod,
         {{Operation::write, "A/A.ini", testing::no_space}},
         joined({collected(1),
                 opening("A/A.ini"),
                 {lurenne_found, buffer_backup_created, remapped_ok, hash_found,
                  "Backup created: " + shown("A/DISABLED A.ini.bak"), "Error processing file: A.ini",
                  "No space left on device: " + shown("A/A.ini")}}),
         {"A/A.ini"},
         with(untouched_but_buffer_backup, {{"A/DISABLED A.ini.bak", "hash = 83ced9f7\n"}, {buffer, remapped}}),
         0,
         1,
         true},
        {"a read-only INI file without buffers: refused before its backup",
         {{"A/A.ini", "hash = 83ced9f7\n"}, folder("A/Meshes")},
         {{Operation::writable, "A/A.ini", testing::permission_denied}},
         joined({collected(1),
                 opening("A/A.ini"),
                 {"No blend file found for Lurenne in folder: " + shown("A/Meshes"), hash_found,
                  "Error processing file: A.ini", "Permission denied: " + shown("A/A.ini")}}),
         {"A/A.ini"},
         {{"A/A.ini", "hash = 83ced9f7\n"}, folder("A/Meshes")},
         0,
         1,
         true},
        {"a Meshes folder that can be neither looked at nor listed",
         lurenne_mod,
         {{Operation::status, "A/Meshes", testing::permission_denied},
          {Operation::list, "A/Meshes", testing::permission_denied}},
         joined({collected(1),
                 opening("A/A.ini"),
                 {"Error processing file: A.ini", "Permission denied: " + shown("A/Meshes")}}),
         {"A/A.ini"},
         lurenne_mod,
         0,
         1,
         true},
        {"a Meshes folder that can't be listed",
         lurenne_mod,
         {{Operation::list, "A/Meshes", testing::permission_denied}},
         joined({collected(1),
                 opening("A/A.ini"),
                 {"Error processing file: A.ini", "Permission denied: " + shown("A/Meshes")}}),
         {"A/A.ini"},
         lurenne_mod,
         0,
         1,
         true},
        {"an INI file that vanished after discovery",
         lurenne_mod,
         {{Operation::read, "A/A.ini", testing::no_such_file}},
         joined({collected(1),
                 {"Processing INI file: " + shown("A/A.ini"), "Error processing file: A.ini",
                  "No such file or directory: " + shown("A/A.ini")}}),
         {"A/A.ini"},
         lurenne_mod,
         0,
         1,
         true},
        {"a pipe under an INI name",
         {pipe("A/A.ini")},
         {},
         joined({collected(1),
                 {"Processing INI file: " + shown("A/A.ini"), "Error processing file: A.ini",
                  "Not a regular file (named pipe): " + shown("A/A.ini")}}),
         {"A/A.ini"},
         {pipe("A/A.ini")},
         0,
         1},
        {"a buffer remapped before, with its backup",
         {{"A/A.ini", "hash = 83ced9f7\n"}, {buffer, remapped}, {"A/Meshes/A.blend.buf.bak", original}},
         {},
         joined({collected(1),
                 opening("A/A.ini"),
                 {lurenne_found, "File: A.blend.buf was remapped before (A.blend.buf.bak exists). Skipping"},
                 ini_rewritten}),
         {},
         lurenne_mod_fixed,
         1,
         1},
        {"a buffer equal to its backup: an earlier run stopped before the write",
         untouched_but_buffer_backup,
         {},
         joined(
             {collected(1),
              opening("A/A.ini"),
              {lurenne_found, "Backup already exists, keeping it: " + shown("A/Meshes/A.blend.buf.bak"), remapped_ok},
              ini_rewritten}),
         {},
         lurenne_mod_fixed,
         1,
         1},
        {"a buffer of another version than its backup",
         {{"A/A.ini", "hash = 83ced9f7\n"}, {buffer, other_version}, {"A/Meshes/A.blend.buf.bak", original}},
         {},
         joined({collected(1),
                 opening("A/A.ini"),
                 {lurenne_found, "Error remapping file: A.blend.buf", mismatch("A.blend.buf"), waiting, separator}}),
         {buffer},
         {{"A/A.ini", "hash = 83ced9f7\n"}, {buffer, other_version}, {"A/Meshes/A.blend.buf.bak", original}},
         0,
         1},
        {"a link to a buffer under a second name, listed first",
         {{"A/A.ini", "hash = 83ced9f7\n"}, link("A/Meshes/B.blend.buf", "A.blend.buf"), {buffer, original}},
         {},
         joined({collected(1),
                 opening("A/A.ini"),
                 {lurenne_found, buffer_backup_created, "File: B.blend.buf VGs remapped successfully!",
                  "File: A.blend.buf is the same file as B.blend.buf, handled already. Skipping"},
                 ini_rewritten}),
         {},
         with(lurenne_mod_fixed, {link("A/Meshes/B.blend.buf", "A.blend.buf")}),
         1,
         1},
    };
    check_cases(cases, [](FileSystem& files, Report& report) { return apply_hash_fix(files, root, report, 1); });
}

// The whole content of the file at `path` of the source tree.
Bytes source_file(const fs::path& path)
{
    // A file that can't be opened gives no bytes instead of an error, so callers have to check for
    // empty content where a missing file would go unnoticed.
    std::ifstream file(fs::path(MODFIX_SOURCE_DIR) / path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The bytes of the encoding fixture `name`.
std::string encoding_fixture(std::string_view name)
{
    const Bytes content = source_file(fs::path("tests") / "fixtures" / "encodings" / name);
    return {content.begin(), content.end()};
}

TEST(ModesInMemory, DefaultModeFixesEveryEncodingAsItsUtf8TwinEncodedBack)
{
    // Each fixture holds a hash line, a redirected filename line and the
    // checksum line beside comments and section names in Chinese, Japanese
    // or Korean; NAME.fixed.ini is the same file fixed as UTF-8 and encoded
    // back by the encoding's own codec.
    const std::vector<std::string> encodings = {"utf8",    "utf8-bom", "utf16le",   "utf16be", "gbk",
                                                "gb18030", "big5",     "shift-jis", "uhc",     "windows-1252"};
    const Bytes archive = source_file(fs::path("resources") / "FixTexture.zip");
    // Filled by the first round, so "utf8" has to stay first in the list: an encoding before it
    // would be compared with no lines at all.
    std::vector<std::string> utf8_lines;
    for (const std::string& encoding : encodings) {
        SCOPED_TRACE(encoding);
        const std::string source = encoding_fixture(encoding + ".ini");
        // Without this stop, a fixture that can't be read would be planted as an empty INI file
        // and fail in a confusing way further down.
        ASSERT_FALSE(source.empty());
        MemoryFileSystem files;
        // The Meshes folder is there but empty, because an INI file without one beside it is
        // skipped.
        plant(files, {{"A/A.ini", source}, folder("A/Meshes")});
        // The mode reads its archive through the file system it is given, so the real archive is
        // copied into memory under the path where the mode looks for it. It isn't part of the
        // snapshots, which start at the root.
        files.add_file(resource_file("FixTexture.zip"), archive);
        RecordingReport report;
        const ModeResult result = apply_hash_fix(files, root, report, 1);
        EXPECT_EQ(result.processed, 1U);
        if (encoding == "utf8") {
            utf8_lines = report.lines;
        }
        EXPECT_EQ(report.lines, utf8_lines);  // not a line says which encoding the file is in

        // The fixture has LF line breaks; this platform writes its own.
        const std::string fixed = encoding_fixture(encoding + ".fixed.ini");
        const IniText fixed_text = decode_ini_text(Bytes(fixed.begin(), fixed.end()));
        // Breaks are changed in the decoded text and not in the bytes, since in UTF-16 a line feed
        // takes two bytes, such as 0A 00. On platforms that write LF this should give the fixture
        // back as it is.
        const Bytes expected = encode_ini_text(fixed_text.text, fixed_text.encoding, platform_line_break());
        const Bytes texture = read_zip_member(archive, "FixFaceLightmap t=aeb47e33.dds");
        // The backup must equal the planted source byte for byte, with its own line breaks, while
        // the INI file has the platform's. The texture comes unpacked from the archive into a
        // Textures folder that the run has made.
        EXPECT_EQ(
            files.snapshot(root),
            snapshot_of({{"A/A.ini", std::string(expected.begin(), expected.end())},
                         {"A/DISABLED A.ini.bak", source},
                         folder("A/Meshes"),
                         {"A/Textures/FixFaceLightmap t=aeb47e33.dds", std::string(texture.begin(), texture.end())}}));
    }
}

TEST(ModesInMemory, RemappedBeforeThroughALinkNamesTheBackupThatExists)
{
    // The link comes before its buffer, and the run meets B.blend.buf first. The backup belongs to
    // the file behind the link, so the line has to name A.blend.buf.bak, as there is no
    // B.blend.buf.bak that a player could look for.
    const Tree tree = {{"A/A.ini", "hash = 83ced9f7\n"},
                       link("A/Meshes/B.blend.buf", "A.blend.buf"),
                       {"A/Meshes/A.blend.buf", remapped},
                       {"A/Meshes/A.blend.buf.bak", original}};
    const std::vector<Case> cases = {
        {"a link to a buffer remapped before",
         tree,
         {},
         joined({collected(1),
                 opening("A/A.ini"),
                 {lurenne_found, "File: B.blend.buf was remapped before (A.blend.buf.bak exists). Skipping",
                  "File: A.blend.buf is the same file as B.blend.buf, handled already. Skipping"},
                 ini_rewritten}),
         {},
         with(lurenne_mod_fixed, {link("A/Meshes/B.blend.buf", "A.blend.buf")}),
         1,
         1},
    };
    check_cases(cases, [](FileSystem& files, Report& report) { return apply_hash_fix(files, root, report, 1); });
}

std::vector<std::string> menu(std::initializer_list<std::string> answers)
{
    // The options are printed once, and the question comes again for each answer. The scripted
    // prompt notes the answer in < > right behind the question.
    std::vector<std::string> lines = {"Remap options:", "1: Lurenne", "2: TovRin"};
    for (const std::string& answer : answers) {
        lines.push_back("Select a character to remap: <" + answer + ">");
    }
    return lines;
}

// Everything the forced mode prints up to its first folder below the root.
std::vector<std::string> forced_opening()
{
    // Answer 1 picks Lurenne. The root is visited like the folders below it and has no buffer of
    // its own in these cases, hence the second part.
    return joined({menu({"1"}), {"No blend files found in folder: " + shown("")}});
}

TEST(ModesInMemory, ForcedModeReportsEachFailureAndTheNextRunFinishesTheJob)
{
    const std::string buffer = "M/A.blend.buf";
    // A .bak file that belongs to a buffer lets the folder be handled, with the buffer compared to
    // it. A .bak file of another name, such as notes.bak, makes the mode leave the whole folder
    // alone.
    const std::string backup = "M/A.blend.buf.bak";
    const std::string backup_created = "Backup created: " + shown(backup);
    const std::string remapped_ok = "File: A.blend.buf VGs remapped successfully!";
    const Tree one_buffer = {{buffer, original}};
    const Tree one_buffer_fixed = {{buffer, remapped}, {backup, original}};
    struct ForcedCase {
        Case c;
        // The first valid answer is the choice from the menu. One buffer in one folder is then
        // remapped without a further question. The case with two folders needs a yes as well, and
        // its question counts the link as a buffer but not what lies in the folder that can't be
        // listed.
        std::vector<std::string> answers;
    };
    // An answer may have blanks and a plus sign around the number: " +1 " picks the first option,
    // while 0, 3 and x are refused and the question comes again. Where the answers run out at the
    // menu, nothing is remapped and nothing is counted.
    const std::vector<ForcedCase> cases = {
        {{"invalid answers, then a valid one",
          one_buffer,
          {},
          joined({menu({"x"}),
                  {"Invalid option", "Select a character to remap: <3>", "Invalid option",
                   "Select a character to remap: < +1 >", "No blend files found in folder: " + shown(""),
                   backup_created, remapped_ok}}),
          {},
          one_buffer_fixed,
          1,
          1},
         {"x", "3", " +1 "}},
        {{"the input ends at the menu",
          one_buffer,
          {},
          joined({menu({"0"}), {"Invalid option", "", "No option selected. Nothing was remapped."}}),
          {},
          one_buffer,
          0,
          0},
         {"0"}},
        {{"a refused write",
          one_buffer,
          {{Operation::write, buffer, testing::read_only}},
          joined({forced_opening(),
                  {backup_created, "Error processing file: A.blend.buf", "Read-only file system: " + shown(buffer)}}),
          {buffer},
          {{buffer, original}, {backup, original}},
          0,
          1,
          true},
         {"1"}},
        {{"a refused backup copy",
          one_buffer,
          {{Operation::copy, backup, testing::no_space}},
          joined(
              {forced_opening(), {"Error processing file: A.blend.buf", "No space left on device: " + shown(backup)}}),
          {buffer},
          one_buffer,
          0,
          1,
          true},
         {"1"}},
        {{"a folder with a foreign .bak",
          {{buffer, original}, {"M/notes.bak", "kept"}},
          {},
          joined({forced_opening(), {"Found .bak files in " + shown("M") + ". Skipping remapping for this folder."}}),
          {},
          {{buffer, original}, {"M/notes.bak", "kept"}},
          0,
          1},
         {"1"}},
        {{"a buffer remapped before, with its backup",
          one_buffer_fixed,
          {},
          joined({forced_opening(), {"File: A.blend.buf was remapped before (A.blend.buf.bak exists). Skipping"}}),
          {},
          one_buffer_fixed,
          0,
          2},
         {"1"}},
        {{"a buffer equal to its backup",
          {{buffer, original}, {backup, original}},
          {},
          joined({forced_opening(), {"Backup already exists, keeping it: " + shown(backup), remapped_ok}}),
          {},
          one_buffer_fixed,
          1,
          2},
         {"1"}},
        {{"a buffer of another version than its backup",
          {{buffer, other_version}, {backup, original}},
          {},
          joined({forced_opening(), {"Error processing file: A.blend.buf", mismatch("A.blend.buf")}}),
          {buffer},
          {{buffer, other_version}, {backup, original}},
          0,
          2},
         {"1"}},
        {{"a link in another mod to a buffer handled already; a folder that can't be listed",
          {{buffer, original}, link("N/B.blend.buf", "../M/A.blend.buf"), {"Z/C.blend.buf", original}},
          {{Operation::list, "Z", testing::permission_denied}},
          joined({menu({"1"}),
                  {"This remaps 2 blend buffers in 2 folders below " + shown("")
                       + " with the Lurenne table. Remap a folder that holds mods of this character only.",
                   "Type yes and press Enter to go on: <yes>", "No blend files found in folder: " + shown(""),
                   backup_created, remapped_ok,
                   "File: B.blend.buf is the same file as A.blend.buf, handled already. Skipping"}}),
          {},
          {{buffer, remapped},
           {backup, original},
           link("N/B.blend.buf", "../M/A.blend.buf"),
           {"Z/C.blend.buf", original}},
          1,
          2},
         {"1", "yes"}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        check_cases({cases[i].c}, [&](FileSystem& files, Report& report) {
            // Made anew for each run: a second run after a fault needs the answers from the start
            // again.
            ScriptedPrompt prompt(report, cases[i].answers);
            return force_remap(files, root, report, prompt);
        });
    }
}

TEST(ModesInMemory, ForcedModeTellsLinksApartWhenAReplacedFileFreesItsIdentity)
{
    // Dress's backup is a copy, so its rewrite frees its old identity, which
    // the file system gives to Cape's new version; Alias, met later, links
    // to Cape.
    MemoryFileSystem files;
    files.reuse_identities();
    // Each of the two buffers equals its backup, so both are still to be remapped. No new backup
    // is made that could take the freed identity, and it goes to the new Cape.
    plant(files, {{"M/Dress.blend.buf", original},
                  {"M/Dress.blend.buf.bak", original},
                  {"M/Cape.blend.buf", original},
                  {"M/Cape.blend.buf.bak", original},
                  link("M/Later/Alias.blend.buf", "../Cape.blend.buf")});
    RecordingReport report;
    ScriptedPrompt prompt(report, {"1", "yes"});
    const ModeResult result = force_remap(files, root, report, prompt);
    // A run that kept Dress's old identity in its list of handled files would take the new Cape
    // for Dress. Alias has to be called the same file as Cape, so the identity on record must be
    // that of the file as it is after the write.
    EXPECT_EQ(report.lines,
              joined({menu({"1"}),
                      {"This remaps 3 blend buffers in 2 folders below " + shown("")
                           + " with the Lurenne table. Remap a folder that holds mods of this character only.",
                       "Type yes and press Enter to go on: <yes>", "No blend files found in folder: " + shown(""),
                       "Backup already exists, keeping it: " + shown("M/Dress.blend.buf.bak"),
                       "File: Dress.blend.buf VGs remapped successfully!",
                       "Backup already exists, keeping it: " + shown("M/Cape.blend.buf.bak"),
                       "File: Cape.blend.buf VGs remapped successfully!",
                       "File: Alias.blend.buf is the same file as Cape.blend.buf, handled already. Skipping"}}));
    // Alias counts among the 3 buffers of the question but not as processed, since its file was
    // done under the name Cape.
    EXPECT_EQ(result.processed, 2U);
}

TEST(ModesInMemory, RestorePutsBackWhatTheDefaultModeChanged)
{
    // A backup is moved back over its file, so none is left beside a restored file. When one can't
    // be moved, its file stays as it was, the run goes on with the next backup, and the error pair
    // names the backup and not the file it belongs to. Where the file is a link, the content goes
    // to the file behind it.
    const std::vector<Case> cases = {
        {"after one clean run",
         lurenne_mod_fixed,
         {},
         {"Restored: " + shown("A/A.ini"), "Restored: " + shown("A/Meshes/A.blend.buf")},
         {},
         lurenne_mod,
         2,
         2},
        {"a backup that can't be renamed stays",
         lurenne_mod_fixed,
         {{Operation::replace, "A/DISABLED A.ini.bak", testing::permission_denied}},
         {"Error processing file: DISABLED A.ini.bak", "Permission denied: " + shown("A/DISABLED A.ini.bak"),
          "Restored: " + shown("A/Meshes/A.blend.buf")},
         {"A/DISABLED A.ini.bak"},
         {{"A/A.ini", written("hash = 82aa82e1\n")},
          {"A/DISABLED A.ini.bak", "hash = 83ced9f7\n"},
          {"A/Meshes/A.blend.buf", original}},
         1,
         2,
         true},
        {"an INI file that is a link: the file it points at is restored, the link kept",
         {link("A/A.ini", "../S/A.ini"),
          {"S/A.ini", written("hash = 82aa82e1\n")},
          {"A/DISABLED A.ini.bak", "hash = 83ced9f7\n"}},
         {},
         {"Restored: " + shown("A/A.ini")},
         {},
         {link("A/A.ini", "../S/A.ini"), {"S/A.ini", "hash = 83ced9f7\n"}},
         1,
         1},
    };
    check_cases(cases, [](FileSystem& files, Report& report) { return restore_backups(files, root, report); });
}

// The default mode's groups for the end of a run: every INI file found in
// exactly one, and each error pair's file with its description.
TEST(ModesInMemory, EveryIniFileFoundFallsInExactlyOneGroup)
{
    // Twelve bytes are one record of eight and half of another.
    const std::string damaged = "123456789012";  // not a whole number of records
    // A fixable hash and a Meshes folder put the file among the fixed ones; without buffers there
    // is nothing to wait for.
    const Tree fixed_mod = {{"Fixed/Fixed.ini", "hash = 83ced9f7\n"}, folder("Fixed/Meshes")};
    const Tree unchanged_mod = {{"Same/Same.ini", "; nothing to fix\n"}, folder("Same/Meshes")};
    // No Meshes folder stands beside this INI file, so it is skipped although its hash could be
    // changed.
    const Tree skipped_mod = {{"Loose/Loose.ini", "hash = 83ced9f7\n"}};
    const Tree damaged_mod = {{"Damaged/Damaged.ini", "hash = 83ced9f7\n"}, {"Damaged/Meshes/A.blend.buf", damaged}};
    // The same buffer fails under both tables: two error pairs, one INI file.
    const Tree twice_mod = {{"Twice/Twice.ini", "; 83ced9f7 d8decbca\n"}, {"Twice/Meshes/B.blend.buf", damaged}};
    // Fails only through the read fault set on Locked/Locked.ini in the loop below.
    const Tree unreadable_mod = {{"Locked/Locked.ini", "hash = 83ced9f7\n"}, folder("Locked/Meshes")};
    const struct {
        const char* name;
        std::vector<Tree> mods;
        // In the order not_fixed, fixed, skipped, unchanged: {2, 1, 0, 0} means two files not
        // fixed and one fixed.
        IniFileGroups groups;
        // One pair for each error, not for each INI file. Twice.ini names its hashes in a comment
        // line, which still selects both tables. It gets two pairs, the second because a later
        // table isn't applied to a buffer that an earlier one left undone, yet it counts once as
        // not fixed.
        std::vector<std::pair<std::string, std::string>> failures;  // relative path, description
    } cases[] = {
        {"all four groups",
         {fixed_mod, unchanged_mod, skipped_mod, damaged_mod},
         {1, 1, 1, 1},
         {{"Damaged/Meshes/A.blend.buf", invalid_length_text}}},
        {"none failing", {fixed_mod, unchanged_mod}, {0, 1, 0, 1}, {}},
        {"several failing",
         {damaged_mod, unreadable_mod, fixed_mod},
         {2, 1, 0, 0},
         {{"Damaged/Meshes/A.blend.buf", invalid_length_text},
          {"Locked/Locked.ini", "Permission denied: " + shown("Locked/Locked.ini")}}},
        {"a file failing twice",
         {twice_mod, skipped_mod},
         {1, 0, 1, 0},
         {{"Twice/Meshes/B.blend.buf", invalid_length_text},
          {"Twice/Meshes/B.blend.buf",
           "B.blend.buf was not remapped for Lurenne above, so no later table is applied to it"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each mod has a top folder of its own, so the trees can be put together without one
        // replacing a file of another.
        Tree tree;
        for (const Tree& mod : c.mods) {
            tree.insert(tree.end(), mod.begin(), mod.end());
        }
        MemoryFileSystem files;
        plant(files, tree);
        // Set for each case; where Locked.ini isn't planted, the run finds no such file to read
        // and the fault stays idle.
        files.fail(Operation::read, at("Locked/Locked.ini"), testing::permission_denied);
        RecordingReport report;
        const ModeResult result = apply_hash_fix(files, root, report, 1);

        ASSERT_TRUE(result.ini_groups.has_value());
        const IniFileGroups& groups = *result.ini_groups;
        EXPECT_EQ(groups.not_fixed, c.groups.not_fixed);
        EXPECT_EQ(groups.fixed, c.groups.fixed);
        EXPECT_EQ(groups.skipped, c.groups.skipped);
        EXPECT_EQ(groups.unchanged, c.groups.unchanged);
        // With the four counts right, this sum shows that no INI file was left out or counted in
        // two groups.
        EXPECT_EQ(groups.not_fixed + groups.fixed + groups.skipped + groups.unchanged, result.found);
        std::vector<std::pair<std::string, std::string>> failures;
        // The two lists of the report belong together by index, so an entry in one without its
        // partner in the other would break this loop.
        for (std::size_t i = 0; i < report.failed_files.size(); ++i) {
            failures.emplace_back(path_text(report.failed_files[i]), report.failure_descriptions[i]);
        }
        std::vector<std::pair<std::string, std::string>> expected;
        for (const auto& [file, description] : c.failures) {
            expected.emplace_back(shown(file), description);
        }
        EXPECT_EQ(failures, expected);
    }
}

}  // namespace
}  // namespace modfix
