// The forced remap mode: the menu and its answers, the walk over every
// folder, the folders it leaves alone and the backups it keeps.

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "support/advice_texts.h"
#include "support/temp_folder.h"

namespace modfix::e2e {
namespace {

namespace fs = std::filesystem;
using modfix::testing::invalid_length_text;
using modfix::testing::TempFolder;

// What the program prints first in forced mode. The tests' first input line answers it, so "1"
// picks Lurenne's table and "2" picks TovRin's.
const std::vector<std::string> menu = {"Remap options:", "1: Lurenne", "2: TovRin"};

// One well-formed record. The guard test puts it in every buffer, where the contents must come out
// as they went in.
const std::string original_buffer = blend_buffer({{1, 2, 3, 4}});

// Joins the expected output in the order the program prints it: menu, the dialogue in `asked`, the
// per-folder lines in `body`, then the summary. Typed answers never reach standard output, so the
// last prompt in `asked` has to carry whatever the program printed next on that same line.
std::vector<std::string> transcript(const std::vector<std::string>& asked, const std::vector<std::string>& body,
                                    std::size_t found, std::size_t processed, const std::vector<fs::path>& failed = {})
{
    std::vector<std::string> lines = menu;
    lines.insert(lines.end(), asked.begin(), asked.end());
    lines.insert(lines.end(), body.begin(), body.end());
    // `body` goes in too, because the description under each file in `failed` is taken from the
    // error lines there. No groups are given, since that line belongs to the default mode.
    const std::vector<std::string> summary = summary_lines(found, processed, failed, body);
    lines.insert(lines.end(), summary.begin(), summary.end());
    return lines;
}

// Index 241 shows which table was applied: it stays 241 under "1" and becomes 239 under "2". A
// single buffer in a single folder brings up no guard question, so the walk starts right after the
// menu.
TEST(ForceRemap, MenuAcceptsOnlyANumberOfATable)
{
    const std::string prompt = "Select a character to remap: ";
    const struct {
        std::string input;
        std::vector<std::string> asked;
        // The record expected after the run. Spaces around the number and a plus sign are
        // accepted; 0, 3, -1, a letter and an empty line each cost one "Invalid option" before the
        // final 1 counts.
        std::vector<int> remapped;
    } cases[] = {
        {" 2 \n", {prompt + "No blend files found in folder: ROOT"}, {239, 0, 0, 0}},
        {"+1\n", {prompt + "No blend files found in folder: ROOT"}, {241, 0, 0, 0}},
        {"0\n3\n-1\nx\n\n1\n",
         {prompt + "Invalid option", prompt + "Invalid option", prompt + "Invalid option", prompt + "Invalid option",
          prompt + "Invalid option", prompt + "No blend files found in folder: ROOT"},
         {241, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const TempFolder mods;
        const fs::path folder = mods.path() / "Mod" / "Meshes";
        write_file(folder / "A.blend.buf", blend_buffer({{241, 0, 0, 0}}));
        std::vector<std::string> asked = c.asked;
        // The temporary folder differs for each case, so its path can only be filled in here. The
        // last entry of `asked` must contain ROOT, otherwise replace() throws.
        asked.back().replace(asked.back().find("ROOT"), 4, shown(mods.path()));
        const ProgramRun run = run_program(mods.path(), c.input, {"--force_remap"});
        EXPECT_EQ(run.status, 0);
        // The walk reports a parent before its subfolder: the root, then Mod, neither with buffers
        // of its own, then Meshes. The backup line comes before the success line.
        EXPECT_EQ(run.output, transcript(asked,
                                         {"No blend files found in folder: " + shown(mods.path() / "Mod"),
                                          "Backup created: " + shown(folder / "A.blend.buf.bak"),
                                          "File: A.blend.buf VGs remapped successfully!"},
                                         1, 1))
            << c.input;
        EXPECT_EQ(read_file(folder / "A.blend.buf"), blend_buffer({c.remapped}));
        EXPECT_EQ(read_file(folder / "A.blend.buf.bak"), blend_buffer({{241, 0, 0, 0}}));
    }
}

// Input ends either at once or after a rejected 7. Both runs exit with status 0.
TEST(ForceRemap, EndOfInputAtTheMenuRemapsNothing)
{
    for (const std::optional<std::string>& input : {std::optional<std::string>(), std::optional<std::string>("7\n")}) {
        const TempFolder mods;
        write_file(mods.path() / "A.blend.buf", blend_buffer({{40, 0, 0, 0}}));
        const ProgramRun run = run_program(mods.path(), input, {"--force_remap"});
        std::vector<std::string> asked = {"Select a character to remap: "};
        if (input) {
            asked = {"Select a character to remap: Invalid option", "Select a character to remap: "};
        }
        EXPECT_EQ(run.status, 0);
        // Nothing follows the last prompt on its line, so the message stands on a line of its own.
        // The total is 0 although a buffer lies in the root, as the folders are not walked without
        // a table.
        EXPECT_EQ(run.output, transcript(asked, {"No option selected. Nothing was remapped."}, 0, 0));
        EXPECT_EQ(tree_listing(mods.path()), std::vector<std::string>{"A.blend.buf"});
    }
}

TEST(ForceRemap, WalksEveryFolderSkipsFoldersWithBackupsAndRunsOnceOnly)
{
    // A chain of folders, one subfolder each, so that the walk order is fixed.
    const TempFolder mods;
    const fs::path one = mods.path() / "One";
    const fs::path two = one / "Two";
    const fs::path three = two / "Three";
    const fs::path four = three / "Four";
    // The buffer ending matches in any letter case, while notes.BAK does not count as a backup.
    // Each index is looked up once by its old value: 40 and 41 swap, 77 becomes 78 and 111 becomes
    // 77. Applying the table in successive passes could turn 111 into 77 and then 78.
    write_file(one / "A.Blend.BUF", blend_buffer({{40, 41, 77, 111}}));
    write_file(one / "notes.BAK", "upper-case ending: no backup");
    write_file(two / "B.blend.buf", blend_buffer({{40, 0, 0, 0}}));
    // Not the backup of B.blend.buf, so the whole folder is left alone. B still counts as found
    // (A, B and D make 3), but the guard counts only A and D.
    write_file(two / "old.bak", "a backup");
    write_file(three / "C.blend.buf.txt", "not a buffer");
    // A length the program rejects. The guard counts the buffer all the same, and its backup is
    // made before the error shows.
    write_file(four / "D.blend.buf", std::string(12, '\x05'));

    // Two folders' buffers: the guard asks first.
    std::vector<std::string> asked = guard_lines(2, 2, mods.path());
    asked.back() += "No blend files found in folder: " + shown(mods.path());
    const ProgramRun run = run_program(mods.path(), "1\n yes \n", {"--force_remap"});
    EXPECT_EQ(run.output, transcript(asked,
                                     {
                                         "Backup created: " + shown(one / "A.Blend.BUF.bak"),
                                         "File: A.Blend.BUF VGs remapped successfully!",
                                         "Found .bak files in " + shown(two) + ". Skipping remapping for this folder.",
                                         "No blend files found in folder: " + shown(three),
                                         "Backup created: " + shown(four / "D.blend.buf.bak"),
                                         "Error processing file: D.blend.buf",
                                         invalid_length_text,
                                     },
                                     3, 1, {four / "D.blend.buf"}));
    EXPECT_EQ(read_file(one / "A.Blend.BUF"), blend_buffer({{41, 40, 78, 77}}));
    EXPECT_EQ(read_file(one / "A.Blend.BUF.bak"), blend_buffer({{40, 41, 77, 111}}));
    EXPECT_EQ(read_file(two / "B.blend.buf"), blend_buffer({{40, 0, 0, 0}}));
    EXPECT_EQ(read_file(four / "D.blend.buf"), std::string(12, '\x05'));
    EXPECT_EQ(read_file(four / "D.blend.buf.bak"), std::string(12, '\x05'));

    // The second run knows each buffer by its backup: A carries the table
    // already, D still equals its backup and fails again; the folder with a
    // backup of something else stays skipped. The .bak copies count as
    // buffers found.
    const ProgramRun again = run_program(mods.path(), "1\nYES\n", {"--force_remap"});
    // The guard's numbers are unchanged, as A and D are counted again. Found rises from 3 to 5
    // with the two new .bak copies, and nothing is processed.
    EXPECT_EQ(again.output,
              transcript(asked,
                         {
                             "File: A.Blend.BUF was remapped before (A.Blend.BUF.bak exists). Skipping",
                             "Found .bak files in " + shown(two) + ". Skipping remapping for this folder.",
                             "No blend files found in folder: " + shown(three),
                             "Backup already exists, keeping it: " + shown(four / "D.blend.buf.bak"),
                             "Error processing file: D.blend.buf",
                             invalid_length_text,
                         },
                         5, 0, {four / "D.blend.buf"}));
    // A second pass of the table would have swapped 41 and 40 back.
    EXPECT_EQ(read_file(one / "A.Blend.BUF"), blend_buffer({{41, 40, 78, 77}}));
    EXPECT_EQ(read_file(one / "A.Blend.BUF.bak"), blend_buffer({{40, 41, 77, 111}}));
}

TEST(ForceRemap, TheGuardRemapsNothingUnlessTheAnswerIsYes)
{
    const struct {
        std::string input;
        std::vector<std::string> after_question;  // what follows the guard's prompt
        std::string answer;                       // the answer, as the report file shows it after the prompt
    } cases[] = {
        {"2\nno\n", {"Nothing was remapped."}, "no"},
        {"2\nyes please\n", {"Nothing was remapped."}, "yes please"},
        {"2\n", {"", "Nothing was remapped."}, ""},  // the end of input ends the prompt's line first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const TempFolder mods;
        write_file(mods.path() / "A" / "A.blend.buf", original_buffer);
        write_file(mods.path() / "A" / "A.blend.buf.bak", original_buffer);  // a buffer's own backup: counted
        write_file(mods.path() / "B" / "Meshes" / "B.blend.buf", original_buffer);
        write_file(mods.path() / "C" / "C.blend.buf", original_buffer);
        write_file(mods.path() / "C" / "old.bak", "skipped: not counted");
        const std::vector<std::string> before = tree_contents(mods.path());

        const ProgramRun run = run_program(mods.path(), c.input, {"--force_remap"});
        std::vector<std::string> asked = guard_lines(2, 2, mods.path(), "TovRin");
        // The first text continues the prompt's own line; the others are separate lines.
        asked.back() += c.after_question.front();
        asked.insert(asked.end(), c.after_question.begin() + 1, c.after_question.end());
        // The total is the guard's 2, without C's buffer, which sits in a skipped folder.
        EXPECT_EQ(run.output, transcript(asked, {}, 2, 0));
        EXPECT_EQ(tree_contents(mods.path()), before);

        // The report file shows each question with the answer typed, as a
        // console does, and the rest as the console got it.
        std::vector<std::string> reported = menu;
        const std::vector<std::string> guard = guard_lines(2, 2, mods.path(), "TovRin");
        reported.push_back("Select a character to remap: 2");
        // On the console this line is glued to the menu's prompt. In the report the typed 2 ends
        // the prompt's line, so the prompt is cut off here.
        reported.push_back(guard.front().substr(std::string("Select a character to remap: ").size()));
        reported.push_back(guard.back() + c.answer);
        reported.emplace_back("Nothing was remapped.");
        const std::vector<std::string> summary = summary_lines(2, 0);
        // The closing "Press Enter to exit..." is not part of the report, hence the last line is
        // dropped.
        reported.insert(reported.end(), summary.begin(), summary.end() - 1);
        EXPECT_EQ(report_file_lines(mods.path() / "modfix-log.txt"), reported);
    }
}

// The first record alone could be remapped (241 becomes 239), but 240 in the second becomes 257
// and does not fit. The file must stay whole, with no record changed, and the backup made
// beforehand remains.
TEST(ForceRemap, TovRinIndex240FailsButKeepsContentAndBackup)
{
    const TempFolder mods;
    const fs::path folder = mods.path() / "Mod";
    const std::string buffer = blend_buffer({{241, 0, 0, 0}, {0, 0, 240, 0}});
    write_file(folder / "T.blend.buf", buffer);

    const ProgramRun run = run_program(mods.path(), "2\n", {"--force_remap"});
    EXPECT_EQ(run.output,
              transcript({"Select a character to remap: No blend files found in folder: " + shown(mods.path())},
                         {
                             "Backup created: " + shown(folder / "T.blend.buf.bak"),
                             "Error processing file: T.blend.buf",
                             "Blend index 240 maps to 257, which is out of range (0 to 255)",
                         },
                         1, 0, {folder / "T.blend.buf"}));
    EXPECT_EQ(read_file(folder / "T.blend.buf"), buffer);
    EXPECT_EQ(read_file(folder / "T.blend.buf.bak"), buffer);
}

}  // namespace
}  // namespace modfix::e2e
