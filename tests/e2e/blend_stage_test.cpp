// The blend stage of the default mode: which buffers it remaps with which
// table, the backups it keeps and the buffers it leaves alone.

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "support/advice_texts.h"
#include "support/temp_folder.h"

namespace modfix::e2e {
namespace {

namespace fs = std::filesystem;
using modfix::testing::invalid_length_text;
using modfix::testing::TempFolder;

// Runs the program on small mod trees and compares its output, the buffers and the backups with
// what the blend stage should leave. The tests write an INI file that holds a character's hash,
// put files into the Meshes folder beside it and call run_program. The expected lines come from
// one_file for a file that was finished and from waiting_file for one held back by a failed
// buffer, and default_transcript wraps them. A buffer's .bak copy is the state that carries over
// between runs, so in the tests that run the program twice the order of the steps matters.
std::vector<std::string> one_file(const fs::path& ini, const std::vector<std::string>& middle, bool modified)
{
    // The "File:" lines carry the bare name, while the "Processing" and "Backup created" lines
    // carry the path as shown() prints it.
    const std::string name = ini.filename().string();
    std::vector<std::string> lines = {"Processing INI file: " + shown(ini),
                                      "File: " + name + " had no matches for lightmap fix. Skipping"};
    // The stage's own lines sit between the lightmap verdict and the closing verdict. The
    // transcripts are compared as whole vectors, so `middle` has to be in the order of printing.
    lines.insert(lines.end(), middle.begin(), middle.end());
    // With a change, the backup line comes before the "modified" line. Mod.ini gets "DISABLED
    // Mod.ini.bak" in its own folder; without a change no backup line is expected.
    if (modified) {
        lines.push_back("Backup created: " + shown(ini.parent_path() / ("DISABLED " + name + ".bak")));
        lines.push_back("File: " + name + " has been modified!");
    } else {
        lines.push_back("File: " + name + " had no matches. Skipping");
    }
    lines.push_back(separator());
    return lines;
}

// The lines of an INI file that waits for its buffers: the blend stage's
// lines, then the note that the file was left unchanged.
std::vector<std::string> waiting_file(const fs::path& ini, const std::vector<std::string>& middle)
{
    const std::string name = ini.filename().string();
    std::vector<std::string> lines = {"Processing INI file: " + shown(ini),
                                      "File: " + name + " had no matches for lightmap fix. Skipping"};
    lines.insert(lines.end(), middle.begin(), middle.end());
    // There is no "Backup created" line here because the INI file is not rewritten. Its old hash
    // stays in place, so a later run still finds the key and tries the buffers again.
    lines.push_back("File: " + name
                    + " was left unchanged: not all of its blend buffers could be remapped. Fix the errors above and "
                      "run modfix again.");
    lines.push_back(separator());
    return lines;
}

// The backup from the first run is what tells the second run that the buffer is done. Without that
// check the table would be applied twice, and an index 40 that became 41 would turn back into 40.
TEST(BlendStage, KeyInACommentRemapsOnceAndTheSecondRunSkips)
{
    const TempFolder mods;
    const fs::path mod = mods.path() / "Mod";
    const fs::path meshes = mod / "Meshes";
    // The key stands behind a semicolon, so it is no valid occurrence and no "Match!" line is
    // expected, yet it is enough to start the blend stage.
    const std::string ini = "; made for 83ced9f7\n[Body]\n";
    // Expected mapping: 40 to 41, 41 to 40, 77 to 78 and 111 to 77. The swapped pair and the chain
    // 111, 77, 78 show that each index is looked up once, from its original value; a second lookup
    // would turn 111 into 78.
    const std::string buffer = blend_buffer({{40, 41, 77, 111}});
    write_file(mod / "Mod.ini", ini);
    write_file(meshes / "Body.blend.buf", buffer);

    const ProgramRun first = run_program(mods.path(), "\n");
    // A remapped buffer alone makes the INI file count as modified, with a backup and a count of
    // 1, although no hash in it is replaced.
    EXPECT_EQ(first.output, default_transcript(1,
                                               one_file(mod / "Mod.ini",
                                                        {"Found blend files for Lurenne. Applying remap...",
                                                         "Backup created: " + shown(meshes / "Body.blend.buf.bak"),
                                                         "File: Body.blend.buf VGs remapped successfully!"},
                                                        true),
                                               1));
    EXPECT_EQ(read_file(mod / "Mod.ini"), written_text(ini));
    EXPECT_EQ(read_file(meshes / "Body.blend.buf"), blend_buffer({{41, 40, 78, 77}}));

    const ProgramRun second = run_program(mods.path(), "\n");
    // The key is still in the comment, so the blend stage starts again. It only skips this time,
    // so the INI file ends without a match and the count is 0.
    EXPECT_EQ(second.output,
              default_transcript(1,
                                 one_file(mod / "Mod.ini",
                                          {"Found blend files for Lurenne. Applying remap...",
                                           "File: Body.blend.buf was remapped before (Body.blend.buf.bak exists). "
                                           "Skipping"},
                                          false),
                                 0));
    EXPECT_EQ(read_file(meshes / "Body.blend.buf"), blend_buffer({{41, 40, 78, 77}}));
    // The backup still holds the indices from before the first run. Renewing it in the second run
    // would lose the only original.
    EXPECT_EQ(read_file(meshes / "Body.blend.buf.bak"), buffer);
}

// A backup stops the remap in a later run, but the one that Lurenne's remap has just made must not
// stop TovRin's in the same run.
TEST(BlendStage, BothKeysApplyLurenneThenTovRin)
{
    // Lurenne first (40 -> 41; 241, 195 and 255 lie beyond its table), then
    // TovRin (241 -> 239, 255 -> 253).
    const TempFolder tree;
    const fs::path m = tree.path() / "Mod";
    write_file(m / "Mod.ini", "hash = 83ced9f7\nhash = d8decbca\n");
    // After Lurenne the row is {41, 241, 195, 255}; TovRin then works on that result and gives
    // {41, 239, 195, 253}.
    write_file(m / "Meshes" / "A.blend.buf", blend_buffer({{40, 241, 195, 255}}));
    const ProgramRun both = run_program(tree.path(), "\n");
    // Both blend passes are reported before the first hash line. The hashes stand outside comments
    // here, so each counts as one valid occurrence and is replaced.
    EXPECT_EQ(
        both.output,
        default_transcript(
            1,
            one_file(m / "Mod.ini",
                     {"Found blend files for Lurenne. Applying remap...",
                      "Backup created: " + shown(m / "Meshes" / "A.blend.buf.bak"),
                      "File: A.blend.buf VGs remapped successfully!", "Found blend files for TovRin. Applying remap...",
                      "Backup already exists, keeping it: " + shown(m / "Meshes" / "A.blend.buf.bak"),
                      "File: A.blend.buf VGs remapped successfully!",
                      "Found 83ced9f7 (1 valid occurrences) ------> Match! to 82aa82e1 for Lurenne!",
                      "Found d8decbca (1 valid occurrences) ------> Match! to 1ccb8008 for TovRin!"},
                     true),
            1));
    EXPECT_EQ(read_file(m / "Meshes" / "A.blend.buf"), blend_buffer({{41, 239, 195, 253}}));
    // The kept backup is the state before both passes. A backup renewed by the second pass would
    // start with 41 instead of 40.
    EXPECT_EQ(read_file(m / "Meshes" / "A.blend.buf.bak"), blend_buffer({{40, 241, 195, 255}}));
}

TEST(BlendStage, WrongLengthFailsAndKeepsTheIniFileWaitingWhileEmptySucceeds)
{
    const TempFolder mods;
    const fs::path mod = mods.path() / "Mod";
    const fs::path meshes = mod / "Meshes";
    write_file(mod / "Mod.ini", "; 83ced9f7\n");
    // Twelve bytes are refused for their length, before the value of the indices matters.
    write_file(meshes / "X.blend.buf", std::string(12, '\x01'));
    const ProgramRun wrong = run_program(mods.path(), "\n");
    // The failed file passed to the transcript is the buffer, not the INI file that waits for it,
    // and the count of fixed files is 0.
    EXPECT_EQ(wrong.output, default_transcript(1,
                                               waiting_file(mod / "Mod.ini",
                                                            {"Found blend files for Lurenne. Applying remap...",
                                                             "Error remapping file: X.blend.buf", invalid_length_text}),
                                               0, {meshes / "X.blend.buf"}));
    EXPECT_EQ(read_file(meshes / "X.blend.buf"), std::string(12, '\x01'));
    // Neither a buffer backup nor an INI backup may be left. A leftover X.blend.buf.bak would make
    // the next run skip the buffer as remapped before.
    EXPECT_EQ(tree_listing(mods.path()),
              (std::vector<std::string>{"Mod/", "Mod/Meshes/", "Mod/Meshes/X.blend.buf", "Mod/Mod.ini"}));

    // Same tree and same INI file: the failed run changed nothing, so replacing the buffer is
    // enough for the next run to succeed.
    write_file(meshes / "X.blend.buf", "");
    const ProgramRun empty = run_program(mods.path(), "\n");
    // Zero bytes are a valid length. The empty buffer gets a backup and a success line, and the
    // INI file counts as fixed.
    EXPECT_EQ(empty.output, default_transcript(1,
                                               one_file(mod / "Mod.ini",
                                                        {"Found blend files for Lurenne. Applying remap...",
                                                         "Backup created: " + shown(meshes / "X.blend.buf.bak"),
                                                         "File: X.blend.buf VGs remapped successfully!"},
                                                        true),
                                               1));
    EXPECT_EQ(read_file(meshes / "X.blend.buf"), "");
    EXPECT_EQ(read_file(meshes / "X.blend.buf.bak"), "");
}

TEST(BlendStage, TovRinIndex240FailsAndLeavesTheBufferAndTheIniFile)
{
    const TempFolder mods;
    const fs::path mod = mods.path() / "Mod";
    const fs::path meshes = mod / "Meshes";
    // The first row could be remapped (241 to 239) and comes before the bad index 240 in the
    // second row. A remap that wrote row by row would leave a half-changed file.
    const std::string buffer = blend_buffer({{241, 1, 2, 3}, {5, 240, 6, 7}});
    write_file(mod / "Mod.ini", "hash = d8decbca\n");
    write_file(meshes / "T.blend.buf", buffer);

    const ProgramRun run = run_program(mods.path(), "\n");
    EXPECT_EQ(run.output,
              default_transcript(1,
                                 waiting_file(mod / "Mod.ini", {"Found blend files for TovRin. Applying remap...",
                                                                "Error remapping file: T.blend.buf",
                                                                "Blend index 240 maps to 257, which is out of range "
                                                                "(0 to 255)"}),
                                 0, {meshes / "T.blend.buf"}));
    // The 241 in the first row must be untouched too: one index out of range rejects the whole
    // buffer.
    EXPECT_EQ(read_file(meshes / "T.blend.buf"), buffer);
    EXPECT_EQ(read_file(mod / "Mod.ini"), "hash = d8decbca\n");
    // The failure comes before any backup, so a later run does not take the buffer for one that is
    // done.
    EXPECT_FALSE(fs::exists(meshes / "T.blend.buf.bak"));
    EXPECT_FALSE(fs::exists(mod / "DISABLED Mod.ini.bak"));
}

TEST(BlendStage, BlendFileListAndItsAbsence)
{
    const TempFolder mods;
    const fs::path mod = mods.path() / "Mod";
    const fs::path meshes = mod / "Meshes";
    write_file(mod / "Mod.ini", "hash = 83ced9f7\n");
    // Not blend buffers: a folder, a backup copy, a position buffer.
    fs::create_directories(meshes / "x.blend.buf");
    // Index 40 would become 41 under Lurenne's table, so a file picked by mistake shows up in the
    // checks at the end.
    write_file(meshes / "Old.blend.buf.bak", blend_buffer({{40, 0, 0, 0}}));
    write_file(meshes / "Body.position.buf", blend_buffer({{40, 0, 0, 0}}));

    const ProgramRun none = run_program(mods.path(), "\n");
    // Having no blend file is not a failure, unlike a buffer that can't be remapped: the hash is
    // still replaced and the file counts as fixed.
    EXPECT_EQ(none.output,
              default_transcript(1,
                                 one_file(mod / "Mod.ini",
                                          {"No blend file found for Lurenne in folder: " + shown(meshes),
                                           "Found 83ced9f7 (1 valid occurrences) ------> Match! to 82aa82e1 for "
                                           "Lurenne!"},
                                          true),
                                 1));
    EXPECT_EQ(read_file(meshes / "Old.blend.buf.bak"), blend_buffer({{40, 0, 0, 0}}));
    EXPECT_EQ(read_file(meshes / "Body.position.buf"), blend_buffer({{40, 0, 0, 0}}));
}

TEST(BlendStage, UpperCaseAndOddNamesAreBlendBuffers)
{
    // The first name differs in case only; the second has no ".blend.buf" in it and ends in .txt.
    // So the choice can't rest on an exact ending.
    for (const char* name : {"Body.Blend.BUF", "blend_extra.buf.txt"}) {
        const TempFolder mods;
        const fs::path meshes = mods.path() / "Mod" / "Meshes";
        write_file(mods.path() / "Mod" / "Mod.ini", "; 83ced9f7\n");
        write_file(meshes / name, blend_buffer({{40, 0, 0, 0}}));
        const ProgramRun run = run_program(mods.path(), "\n");
        EXPECT_NE(std::find(run.output.begin(), run.output.end(),
                            std::string("File: ") + name + " VGs remapped successfully!"),
                  run.output.end())
            << name;
        EXPECT_EQ(read_file(meshes / name), blend_buffer({{41, 0, 0, 0}}));
    }
}

TEST(BlendStage, MeshesThatIsAFileFailsTheIniFile)
{
    const TempFolder mods;
    const fs::path mod = mods.path() / "Mod";
    write_file(mod / "Mod.ini", "hash = 83ced9f7\n");
    write_file(mod / "Meshes", "not a folder");

    const ProgramRun run = run_program(mods.path(), "\n");
    // The lines up to index 7 are read below, so a shorter output has to end the test here.
    ASSERT_GE(run.output.size(), 8U);
    // Indices 0 to 2 are the head of the transcript, 3 is the "Processing" line and 4 the lightmap
    // verdict, so the error follows at 5.
    EXPECT_EQ(run.output[5], "Error processing file: Mod.ini");
    // Only the path is required; the rest of the message is left open.
    EXPECT_EQ(run.output[6].find(shown(mod / "Meshes")) != std::string::npos, true) << run.output[6];
    EXPECT_EQ(run.output[7], "");
    EXPECT_EQ(read_file(mod / "Mod.ini"), "hash = 83ced9f7\n");
}

}  // namespace
}  // namespace modfix::e2e
