// The default mode end to end: discovery, the pass over each INI file, the
// backups it keeps and what it reports.

#include <gtest/gtest.h>

#include <chrono>

#include "e2e/e2e_support.h"
#include "support/temp_folder.h"

namespace modfix::e2e {
namespace {

namespace fs = std::filesystem;
using modfix::testing::TempFolder;

// Runs the default mode on temporary mod trees and checks the transcript, the rewritten files and
// the backups. The tests follow one road: find the INI files, report on the lightmap fix, remap
// blend buffers, replace hashes, back up and rewrite, and at the end save the report. Expected
// content of a rewritten file goes through written_text, while a file that must stay as it was is
// compared with its original bytes. Where a tree has more than one mod, either the folders are
// nested so that the order is fixed, or the checks do not depend on the order.
TEST(DefaultMode, EmptyFolderReportsNothingFoundNamesTheFolderAndEndsAtEndOfInput)
{
    const TempFolder mods;
    const ProgramRun run = run_program(mods.path(), std::nullopt);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.output, default_transcript(0,
                                             {
                                                 "No .ini files found. Make sure you're in the correct directory.",
                                                 "Searched: " + shown(mods.path()),
                                             },
                                             0));
}

// The first run takes a mod through every step that changes it, and the second has to recognise
// the result as finished. The exact tree listing in between catches any extra file left beside the
// mod.
TEST(DefaultMode, FixesOneModAlongTheWholeRoad)
{
    const TempFolder mods;
    const fs::path mod = mods.path() / "ModA";
    const std::string ini = "[TextureOverrideBody]\nhash = 83ced9f7\nmatch_first_index = 0\n";
    // In the first row 40 and 41 swap, 77 becomes 78 and 111 becomes 77. The second row has no
    // index that the table changes, so it has to come out as it went in.
    const std::string buffer = blend_buffer({{40, 41, 77, 111}, {28, 29, 30, 200}});
    write_file(mod / "A.ini", ini);
    write_file(mod / "Meshes" / "A.blend.buf", buffer);
    // Whole seconds: Windows keeps file times to 100 ns only.
    const auto last_week =
        std::chrono::floor<std::chrono::seconds>(fs::last_write_time(mod / "A.ini") - std::chrono::hours(24 * 7));
    // A week-old time can be told from the time of a file made during the run, so the check on the
    // backup can't pass by chance.
    fs::last_write_time(mod / "A.ini", last_week);
    // The owner needs the write bit for the run to work on the file; the bit for the group gives a
    // mode that can be recognised on both files afterwards.
    const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(mod / "A.ini", mode);

    const ProgramRun run = run_program(mods.path(), "\n");

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, default_transcript(1,
                                             {
                                                 "Processing INI file: " + shown(mod / "A.ini"),
                                                 "File: A.ini had no matches for lightmap fix. Skipping",
                                                 "Found blend files for Lurenne. Applying remap...",
                                                 "Backup created: " + shown(mod / "Meshes" / "A.blend.buf.bak"),
                                                 "File: A.blend.buf VGs remapped successfully!",
                                                 "Found 83ced9f7 (1 valid occurrences) ------> Match! to 82aa82e1 "
                                                 "for Lurenne!",
                                                 "Backup created: " + shown(mod / "DISABLED A.ini.bak"),
                                                 "File: A.ini has been modified!",
                                                 separator(),
                                             },
                                             1));
    EXPECT_EQ(read_file(mod / "A.ini"),
              written_text("[TextureOverrideBody]\nhash = 82aa82e1\nmatch_first_index = 0\n"));
    // The backup holds the original bytes, so it is compared with `ini` itself and not with
    // written_text.
    EXPECT_EQ(read_file(mod / "DISABLED A.ini.bak"), ini);
    // The backup keeps the time of the original file, not the time of the run.
    EXPECT_EQ(fs::last_write_time(mod / "DISABLED A.ini.bak"), last_week);
    if (!windows_program()) {  // Windows keeps attributes, not these bits
        EXPECT_EQ(fs::status(mod / "DISABLED A.ini.bak").permissions(), mode);
        // The rewritten INI file must keep its mode as well. A new file put in its place with
        // default permissions would fail here.
        EXPECT_EQ(fs::status(mod / "A.ini").permissions(), mode);
    }
    EXPECT_EQ(read_file(mod / "Meshes" / "A.blend.buf"), blend_buffer({{41, 40, 78, 77}, {28, 29, 30, 200}}));
    EXPECT_EQ(read_file(mod / "Meshes" / "A.blend.buf.bak"), buffer);
    EXPECT_EQ(tree_listing(mods.path()),
              (std::vector<std::string>{"ModA/", "ModA/A.ini", "ModA/DISABLED A.ini.bak", "ModA/Meshes/",
                                        "ModA/Meshes/A.blend.buf", "ModA/Meshes/A.blend.buf.bak"}));

    // A second run finds the new hash in place and changes nothing.
    const ProgramRun again = run_program(mods.path(), "\n");
    // The old hash is gone, so the blend stage does not start and the buffer's backup is not even
    // mentioned. The new hash is recognised as already remapped, which is no change, so the count
    // is 0.
    EXPECT_EQ(again.output,
              default_transcript(1,
                                 {
                                     "Processing INI file: " + shown(mod / "A.ini"),
                                     "File: A.ini had no matches for lightmap fix. Skipping",
                                     "Found 82aa82e1 (1 valid occurrences) ------> Already remapped for Lurenne!",
                                     "File: A.ini had no matches. Skipping",
                                     separator(),
                                 },
                                 0));
    EXPECT_EQ(read_file(mod / "A.ini"),
              written_text("[TextureOverrideBody]\nhash = 82aa82e1\nmatch_first_index = 0\n"));
    EXPECT_EQ(read_file(mod / "DISABLED A.ini.bak"), ini);
    EXPECT_EQ(read_file(mod / "Meshes" / "A.blend.buf.bak"), buffer);
}

TEST(DefaultMode, DiscoveryKeepsOnlyModIniFiles)
{
    const TempFolder mods;
    const fs::path mod = mods.path() / "Pack";
    // The first three names contain "desktop" or "ntuser" in varying case, the fourth starts with
    // "disabled", and the last two do not end in .ini. Each must be left out of the search.
    for (const char* name : {"desktop.ini", "NTUSER.INI", "My Desktop Pack.ini", "disabled_old.ini",
                             "DISABLED Mod.INI.bak", "notes.ini.txt"}) {
        // Each file holds a hash that would be replaced, so one found by mistake would add lines
        // to the transcript.
        write_file(mod / name, "hash = 83ced9f7\n");
    }
    // The upper-case ending must still be found. The key in the comment starts the blend stage,
    // but with no buffer to remap and no valid occurrence to replace, the file ends without a
    // change.
    write_file(mod / "Mod.INI", "; nothing to fix for 83ced9f7\n");
    fs::create_directories(mod / "Meshes");

    const ProgramRun run = run_program(mods.path(), "\n");
    EXPECT_EQ(run.output, default_transcript(1,
                                             {
                                                 "Processing INI file: " + shown(mod / "Mod.INI"),
                                                 "File: Mod.INI had no matches for lightmap fix. Skipping",
                                                 "No blend file found for Lurenne in folder: " + shown(mod / "Meshes"),
                                                 "File: Mod.INI had no matches. Skipping",
                                                 separator(),
                                             },
                                             0));
    EXPECT_EQ(read_file(mod / "desktop.ini"), "hash = 83ced9f7\n");
}

TEST(DefaultMode, WalksFoldersDepthFirstAndSkipsModsWithoutMeshes)
{
    // One INI file and at most one mod folder per level keeps the order
    // independent of how the file system lists a folder.
    const TempFolder mods;
    const fs::path outer = mods.path() / "Outer";
    const fs::path inner = outer / "Inner";
    // The hash is a known one, but there is no Meshes folder beside this file. That alone must
    // keep it from being fixed.
    write_file(mods.path() / "Top.ini", "hash = 83ced9f7\n");
    write_file(outer / "Outer.ini", "hash = be84b775\n");
    fs::create_directories(outer / "Meshes");
    write_file(inner / "Inner.ini", "hash = 00000000\n");
    fs::create_directories(inner / "Meshes");

    const ProgramRun run = run_program(mods.path(), "\n");
    // Three files are found and one is fixed. The block for Top.ini stops at the missing Meshes
    // folder, without a closing verdict or a separator line, and the walk still goes on into the
    // subfolders.
    EXPECT_EQ(
        run.output,
        default_transcript(3,
                           {
                               "Processing INI file: " + shown(mods.path() / "Top.ini"),
                               "File: Top.ini had no matches for lightmap fix. Skipping",
                               "Meshes folder not found in directory: " + shown(mods.path()),
                               "Processing INI file: " + shown(outer / "Outer.ini"),
                               "File: Outer.ini had no matches for lightmap fix. Skipping",
                               "Found be84b775 (1 valid occurrences) ------> Match! to e8b5a730 for Nomadra (Female)!",
                               "Backup created: " + shown(outer / "DISABLED Outer.ini.bak"),
                               "File: Outer.ini has been modified!",
                               separator(),
                               "Processing INI file: " + shown(inner / "Inner.ini"),
                               "File: Inner.ini had no matches for lightmap fix. Skipping",
                               "File: Inner.ini had no matches. Skipping",
                               separator(),
                           },
                           1));
    // Hash replacement comes after the check for the Meshes folder, so the old hash must still be
    // here.
    EXPECT_EQ(read_file(mods.path() / "Top.ini"), "hash = 83ced9f7\n");
    EXPECT_FALSE(fs::exists(mods.path() / "DISABLED Top.ini.bak"));
}

TEST(DefaultMode, AFileWithANulByteIsReportedOnceWithAHintAndLeftAlone)
{
    const TempFolder mods;
    const fs::path mod = mods.path() / "Bad";
    // The explicit length is needed because a plain C string would end at the NUL. The first line
    // takes 16 bytes, "; caf" 5 and \xC3 one, which puts the NUL at offset 22 counted from 0, the
    // number in the message below. It is the last of the 23 bytes.
    const std::string content("hash = 83ced9f7\n; caf\xC3\x00\n", 23);  // neither UTF-8, UTF-16 nor a code page
    write_file(mod / "Bad.ini", content);
    fs::create_directories(mod / "Meshes");

    const ProgramRun run = run_program(mods.path(), "\n");
    // The error follows the "Processing" line directly: the file is refused while it is read,
    // before the lightmap verdict. The INI file itself is the one passed to the transcript as
    // failed.
    EXPECT_EQ(run.output,
              default_transcript(
                  1,
                  {
                      "Processing INI file: " + shown(mod / "Bad.ini"),
                      "Error processing file: Bad.ini",
                      "Not a text file that modfix can read (a NUL or ESC byte at byte 22): " + shown(mod / "Bad.ini")
                          + ". If it is a text file, open it in Notepad, choose File > Save as, set "
                            "Encoding to UTF-8, save, and run modfix again.",
                  },
                  0, {mod / "Bad.ini"}));
    EXPECT_EQ(read_file(mod / "Bad.ini"), content);
    // A file that can't be read gets no backup, since nothing is about to be written.
    EXPECT_EQ(tree_listing(mods.path()), (std::vector<std::string>{"Bad/", "Bad/Bad.ini", "Bad/Meshes/"}));
}

TEST(DefaultMode, KeepsAnExistingBackupAndLineBreaksAndByteOrderMark)
{
    const TempFolder mods;
    const fs::path mod = mods.path() / "M";
    // The text starts with the UTF-8 byte order mark and mixes "\r\n" with a lone "\r". The hex
    // escape \xBF ends at "[", which is no hex digit; a letter from A to F there would be taken
    // into it.
    const std::string original = "\xEF\xBB\xBF[A]\r\nhash = 148a83c6\rhash = 52c9b804\r\n";
    write_file(mod / "M.ini", original);
    // This text differs from M.ini, so an overwritten backup could not go unnoticed.
    write_file(mod / "DISABLED M.ini.bak", "the first backup\n");
    fs::create_directories(mod / "Meshes");

    const ProgramRun run = run_program(mods.path(), "\n");
    // One file can hold hashes of several characters. Each gets its own line, but the file is
    // backed up and rewritten once and counts once.
    EXPECT_EQ(run.output,
              default_transcript(1,
                                 {
                                     "Processing INI file: " + shown(mod / "M.ini"),
                                     "File: M.ini had no matches for lightmap fix. Skipping",
                                     "Found 148a83c6 (1 valid occurrences) ------> Match! to 33d00a20 for Quessa!",
                                     "Found 52c9b804 (1 valid occurrences) ------> Match! to d7756134 for Dolvane!",
                                     "Backup already exists, keeping it: " + shown(mod / "DISABLED M.ini.bak"),
                                     "File: M.ini has been modified!",
                                     separator(),
                                 },
                                 1));
    // The mark stays at the front, and all three line breaks come out alike. The lone "\r" has to
    // count as a break, as the second hash gets a line of its own.
    EXPECT_EQ(read_file(mod / "M.ini"), written_text("\xEF\xBB\xBF[A]\nhash = 33d00a20\nhash = d7756134\n"));
    EXPECT_EQ(read_file(mod / "DISABLED M.ini.bak"), "the first backup\n");
}

TEST(DefaultMode, ChecksumLineOfTesmorMods)
{
    const TempFolder mods;
    const fs::path fresh = mods.path() / "Fresh";
    // Done lies inside Fresh, so T.ini comes before D.ini however the file system lists folders.
    const fs::path done = fresh / "Done";
    // The first checksum line is indented and ends in a comment; the second is plain. This shows
    // how much of a line is replaced and how many lines are.
    write_file(fresh / "T.ini",
               "hash = affc2fc3\n  $\\DREXv1\\shapekey_checksum = 12 ; old\n"
               "$\\DREXv1\\shapekey_checksum = 13\n");
    fs::create_directories(fresh / "Meshes");
    // Both the new hash and the value 1876 are already in place, so neither step has anything to
    // do.
    const std::string settled = "hash = 82d39ecb\n$\\DREXv1\\shapekey_checksum = 1876\n";
    write_file(done / "D.ini", settled);
    fs::create_directories(done / "Meshes");

    const ProgramRun run = run_program(mods.path(), "\n");
    // Two files are found but only one is fixed: "already up to date" counts as no change, just
    // like "Already remapped".
    EXPECT_EQ(run.output,
              default_transcript(2,
                                 {
                                     "Processing INI file: " + shown(fresh / "T.ini"),
                                     "File: T.ini had no matches for lightmap fix. Skipping",
                                     "Found affc2fc3 (1 valid occurrences) ------> Match! to 82d39ecb for Tesmor!",
                                     "Updated shapekey_checksum for Tesmor",
                                     "Backup created: " + shown(fresh / "DISABLED T.ini.bak"),
                                     "File: T.ini has been modified!",
                                     separator(),
                                     "Processing INI file: " + shown(done / "D.ini"),
                                     "File: D.ini had no matches for lightmap fix. Skipping",
                                     "Found 82d39ecb (1 valid occurrences) ------> Already remapped for Tesmor!",
                                     "shapekey_checksum for Tesmor already up to date",
                                     "File: D.ini had no matches. Skipping",
                                     separator(),
                                 },
                                 1));
    // The first checksum line is replaced as a whole, so its indent and the "; old" comment are
    // gone. The second keeps its 13.
    EXPECT_EQ(read_file(fresh / "T.ini"), written_text("hash = 82d39ecb\n$\\DREXv1\\shapekey_checksum = 1876\n"
                                                       "$\\DREXv1\\shapekey_checksum = 13\n"));
    // Compared with the bytes as first written, not with written_text, because the file must not
    // be rewritten at all.
    EXPECT_EQ(read_file(done / "D.ini"), settled);
    EXPECT_FALSE(fs::exists(done / "DISABLED D.ini.bak"));
}

TEST(DefaultMode, NamesInAnyScriptAndDeepPaths)
{
    const TempFolder mods;
    const fs::path mod = mods.path() / "Лурен 模组 ✨" / "Ámbar ミ";
    // The emoji in the name lies beyond the 16-bit range and takes two code units in a Windows
    // path, so it tests more than the other letters do.
    write_file(mod / "Ámbar ミ 😀.ini", "hash = 83ced9f7\n");
    write_file(mod / "Meshes" / "Тело.blend.buf", blend_buffer({{40, 0, 0, 0}}));

    fs::path deep = mods.path();
    // Each level adds a separator and 27 or 28 characters: 10 times 28 and 2 times 29 make 338
    // characters below the temporary folder.
    for (int level = 0; level < 12; ++level) {
        deep /= "a rather long folder name " + std::to_string(level);
    }
    // Makes sure that the path is longer than the classic Windows limit of 260 characters; with a
    // shorter one the test would pass without showing anything about deep paths.
    ASSERT_GT(shown(deep).size(), 300U);
    write_file(deep / "Deep.ini", "hash = be84b775\n");
    fs::create_directories(deep / "Meshes");

    const ProgramRun run = run_program(mods.path(), "\n");
    ASSERT_EQ(run.status, 0);
    // The two mods lie side by side, so their order in the output depends on how the folder is
    // listed. Single lines are looked up instead of comparing the whole transcript.
    const auto has = [&run](const std::string& line) {
        return std::find(run.output.begin(), run.output.end(), line) != run.output.end();
    };
    EXPECT_TRUE(has("Processing INI file: " + shown(mod / "Ámbar ミ 😀.ini")));
    EXPECT_TRUE(has("File: Тело.blend.buf VGs remapped successfully!"));
    EXPECT_TRUE(has("Backup created: " + shown(mod / "DISABLED Ámbar ミ 😀.ini.bak")));
    EXPECT_TRUE(has("File: Ámbar ミ 😀.ini has been modified!"));
    EXPECT_TRUE(has("Backup created: " + shown(deep / "DISABLED Deep.ini.bak")));
    EXPECT_TRUE(has("Processed 2 files"));
    EXPECT_EQ(read_file(mod / "Ámbar ミ 😀.ini"), written_text("hash = 82aa82e1\n"));
    EXPECT_EQ(read_file(mod / "Meshes" / "Тело.blend.buf"), blend_buffer({{41, 0, 0, 0}}));
    EXPECT_EQ(read_file(deep / "Deep.ini"), written_text("hash = e8b5a730\n"));
    // The backup's name is longer than that of the INI file, so the path written here is longer
    // still than the one read.
    EXPECT_EQ(read_file(deep / "DISABLED Deep.ini.bak"), "hash = be84b775\n");
}

// The tree that the demo runs on: folders come in listing order, so the
// checks here look at counts and files, not at the order of the mods.
TEST(DefaultMode, SampleTreeOfTheDemo)
{
    const TempFolder place;
    const fs::path mods = place.path() / "mods";
    // The run changes files, so it works on a copy and the fixtures in the source tree stay as
    // they are. Without the recursive option the contents of the mod folders would not be copied.
    fs::copy(fs::path(MODFIX_SOURCE_DIR) / "tests" / "fixtures" / "sample_mods", mods, fs::copy_options::recursive);

    const ProgramRun run = run_program(mods, std::nullopt);
    EXPECT_EQ(run.status, 0);
    // The range below starts six entries before the end, which is valid only if there are that
    // many.
    ASSERT_GE(run.output.size(), 6U);
    // The closing lines do not depend on the order of the mods. The sum must come out: 5 files
    // found are 4 fixed and 1 skipped, and only those 4 count as processed. The time varies, so it
    // is expected as "#.##".
    EXPECT_EQ(std::vector<std::string>(run.output.end() - 6, run.output.end()),
              (std::vector<std::string>{
                  "Processing took #.## seconds", "Total files found: 5", "Processed 4 files",
                  "INI files: 4 fixed, 0 with nothing to change, 0 not fixed, 1 skipped for lack of a Meshes folder",
                  std::string(report_line), "Press Enter to exit..."}));
    // The checksum line stands above the hashes in this file, so the update can't depend on the
    // hash coming first.
    EXPECT_EQ(read_file(mods / "Tesmor Armor" / "TesmorArmor.ini"),
              written_text("[Constants]\nglobal $active = 0\n$\\DREXv1\\shapekey_checksum = 1876\n\n"
                           "[TextureOverrideTesmorBody]\nhash = 82d39ecb\nhash = e9f8341f\n"));
    EXPECT_EQ(read_file(mods / "Quessa Classic" / "Quessa.ini"),
              written_text("[TextureOverrideQuessaHead]\nhash = 86b95122\n[TextureOverrideQuessaDress]\n"
                           "hash = 86b95122\n"));
    // The texture in the mod's folder must match the shipped one byte for byte.
    EXPECT_EQ(read_file(mods / "Emberil Face Paint" / "Textures" / "FixFaceLightmap t=aeb47e33.dds"),
              shipped_texture("FixFaceLightmap t=aeb47e33.dds"));
    // The expected text is read from the fixture itself, so any change to this file fails, even
    // one in its line breaks.
    EXPECT_EQ(
        read_file(mods / "Loose Textures" / "Pack.ini"),
        read_file(fs::path(MODFIX_SOURCE_DIR) / "tests" / "fixtures" / "sample_mods" / "Loose Textures" / "Pack.ini"));
    EXPECT_TRUE(fs::exists(mods / "Lurenne Summer Outfit" / "Meshes" / "LurenneSummerBody.blend.buf.bak"));
    EXPECT_FALSE(fs::exists(mods / "DISABLED desktop.ini.bak"));
}

TEST(DefaultMode, LinksToFoldersAreNotEntered)
{
    const TempFolder mods;
    const fs::path real = mods.path() / "Real";
    write_file(real / "A.ini", "hash = be84b775\n");
    fs::create_directories(real / "Meshes");
    // Entering the link would reach A.ini a second time by another path, and the count below would
    // be 2.
    fs::create_directory_symlink(real, mods.path() / "Link");

    const ProgramRun run = run_program(mods.path(), "\n");
    ASSERT_GE(run.output.size(), 4U);
    EXPECT_EQ(run.output[2], "Found 1 ini files.");
    // The file is reported under its real folder, not under Link.
    EXPECT_EQ(run.output[3], "Processing INI file: " + shown(real / "A.ini"));
    EXPECT_EQ(read_file(real / "A.ini"), written_text("hash = e8b5a730\n"));
}

TEST(DefaultMode, LinkedIniFileIsRewrittenWhereItLies)
{
    if (windows_program()) {
        GTEST_SKIP() << "links to files are a POSIX case";
    }
    const TempFolder mods;
    const fs::path shared = mods.path() / "shared.txt";  // not an INI name: found only through the link
    write_file(shared, "hash = be84b775\n");
    fs::create_directories(mods.path() / "Mod" / "Meshes");
    // The INI name belongs to the link only, so the program has to read and write the target
    // through it.
    fs::create_symlink(shared, mods.path() / "Mod" / "Mod.ini");

    const ProgramRun run = run_program(mods.path(), "\n");
    EXPECT_EQ(run.status, 0);
    // Putting a new file in place of Mod.ini would turn the link into a regular file and leave
    // shared.txt with the old hash.
    EXPECT_TRUE(fs::is_symlink(mods.path() / "Mod" / "Mod.ini"));
    // Compared without written_text: the test is skipped for the Windows program.
    EXPECT_EQ(read_file(shared), "hash = e8b5a730\n");
    // The backup goes beside the link, not beside shared.txt, and takes its name from the link.
    EXPECT_EQ(read_file(mods.path() / "Mod" / "DISABLED Mod.ini.bak"), "hash = be84b775\n");
    // The backup has to be a copy of the content. A copy of the link would lead to shared.txt and
    // so show the new hash.
    EXPECT_FALSE(fs::is_symlink(mods.path() / "Mod" / "DISABLED Mod.ini.bak"));
}

// The first line reaches the console before the search begins: the first
// write to standard output comes before the first listing of a folder.
TEST(DefaultMode, TheFirstLineIsWrittenBeforeTheSearch)
{
    std::string why;
    // can_trace() leaves its reason in `why`, which becomes the text of the skipped test.
    if (!can_trace(why)) {
        GTEST_SKIP() << why;
    }
    const TempFolder mods;
    write_file(mods.path() / "A" / "A.ini", "hash = 83ced9f7\n");
    fs::create_directories(mods.path() / "A" / "Meshes");
    // The trace is limited to the two calls whose order matters: write for output and getdents64,
    // with which Linux lists a folder.
    const std::vector<std::string> trace = traced_calls(mods.path(), "\n", "write,getdents64");
    // Returns the first trace line that contains the text, or the end of the trace if there is
    // none.
    const auto first = [&](const std::string& call) {
        return std::find_if(trace.begin(), trace.end(),
                            [&](const std::string& line) { return line.find(call) != std::string::npos; });
    };
    // The 1 is the descriptor of standard output, so writes to other files do not count.
    const auto write = first(" write(1, ");
    const auto listing = first(" getdents64(");
    // Both calls must be in the trace first. An end iterator would make the comparison below
    // meaningless, and it must not be dereferenced for the text.
    ASSERT_NE(write, trace.end());
    ASSERT_NE(listing, trace.end());
    // The iterators point into one vector, so the smaller one is the earlier call.
    EXPECT_LT(write, listing);
    EXPECT_NE(write->find("Collecting ini files"), std::string::npos) << *write;
}

// The report file: every line that the console got, up to the line that
// names the file, and a run that can't save it says why.
TEST(DefaultMode, TheReportFileHoldsTheTranscriptOrTheEndSaysWhyNot)
{
    const TempFolder mods;
    write_file(mods.path() / "A" / "A.ini", "hash = 83ced9f7\n");
    fs::create_directories(mods.path() / "A" / "Meshes");
    // The old report has to be replaced: had the new one been added to it, the exact comparison
    // below would fail.
    write_file(mods.path() / "modfix-log.txt", "the report of the run before");
    const ProgramRun run = run_program(mods.path(), "\n");
    // The last output line is the prompt, which is printed after the report is saved and so is not
    // part of it.
    EXPECT_EQ(report_file_lines(mods.path() / "modfix-log.txt"),
              std::vector<std::string>(run.output.begin(), run.output.end() - 1));
    EXPECT_EQ(run.report_paths, std::vector<std::string>{shown(mods.path() / "modfix-log.txt")});
    // The report file exists at this point but is not in the list: tree_listing leaves it out, so
    // the other tests need not name it either.
    EXPECT_EQ(tree_listing(mods.path()),
              (std::vector<std::string>{"A/", "A/A.ini", "A/DISABLED A.ini.bak", "A/Meshes/"}));

    // A folder in the way of the report: the run is done all the same.
    const TempFolder blocked;
    // A folder with the report's name makes saving fail on any platform, without a change of
    // permissions.
    fs::create_directories(blocked.path() / "modfix-log.txt");
    const ProgramRun refused = run_program(blocked.path(), "\n");
    // size() is unsigned, so with fewer than two lines the subtraction below would wrap around to
    // a huge index.
    ASSERT_GE(refused.output.size(), 2U);
    // The failure takes the place of the line that names the report, just before the final prompt.
    EXPECT_EQ(refused.output[refused.output.size() - 2], "The report could not be saved: Not a regular file (folder): "
                                                             + shown(blocked.path() / "modfix-log.txt"));
    EXPECT_TRUE(fs::is_directory(blocked.path() / "modfix-log.txt"));
    // The folder in the way is listed, with its slash, although a report file of that name would
    // not be. Nothing may have been created inside it.
    EXPECT_EQ(tree_listing(blocked.path()), std::vector<std::string>{"modfix-log.txt/"});
}

}  // namespace
}  // namespace modfix::e2e
