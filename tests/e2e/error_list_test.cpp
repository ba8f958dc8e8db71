// The list of the files with errors after the summary: each file once, in
// the order of its first error, and nothing when no file failed.

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "support/advice_texts.h"
#include "support/temp_folder.h"

namespace modfix::e2e {
namespace {

namespace fs = std::filesystem;
using modfix::testing::invalid_length_text;
using modfix::testing::TempFolder;

TEST(ErrorList, NamesEachFailedFileOnceInTheOrderOfItsFirstError)
{
    // A chain of folders, so that the walk order is fixed: One's buffer
    // fails under both tables (two error pairs), Two's INI file isn't text,
    // Three is fine.
    const TempFolder mods;
    const fs::path one = mods.path() / "One";
    const fs::path two = one / "Two";
    const fs::path three = two / "Three";
    write_file(one / "One.ini", "; 83ced9f7 d8decbca\n");
    write_file(one / "Meshes" / "A.blend.buf", std::string(12, '\x01'));
    write_file(two / "Two.ini", std::string("hash = 83ced9f7\n\xFF\x00\n", 19));
    fs::create_directories(two / "Meshes");
    write_file(three / "Three.ini", "hash = be84b775\n");
    fs::create_directories(three / "Meshes");

    const ProgramRun run = run_program(mods.path(), "\n");
    const std::vector<std::string> tail = {
        "",
        "Processing took #.## seconds",
        "Total files found: 3",
        "Processed 1 files",
        "INI files: 1 fixed, 0 with nothing to change, 2 not fixed, 0 skipped for lack of a Meshes folder",
        "Files with errors: 2",
        "- " + shown(one / "Meshes" / "A.blend.buf"),
        "  " + invalid_length_text,
        "- " + shown(two / "Two.ini"),
        "  " + first_error_description(run.output, two / "Two.ini"),  // its error as reported above
        "Fix what is listed above, then run modfix again: what is fixed already stays as it is.",
        std::string(report_line),
        "Press Enter to exit..."};
    ASSERT_GE(run.output.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(run.output.end() - static_cast<std::ptrdiff_t>(tail.size()), run.output.end()),
              tail);
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), "Error remapping file: A.blend.buf"), 2);

    // Once the files are fixed, the list is gone.
    write_file(one / "Meshes" / "A.blend.buf", "");
    write_file(two / "Two.ini", "hash = 83ced9f7\n");
    const ProgramRun fixed = run_program(mods.path(), "\n");
    EXPECT_EQ(std::find(fixed.output.begin(), fixed.output.end(), "Files with errors: 2"), fixed.output.end());
    EXPECT_EQ(std::vector<std::string>(fixed.output.end() - 7, fixed.output.end()),
              summary_lines(3, 2, {}, {}, IniGroups{2, 1, 0, 0}));
}

}  // namespace
}  // namespace modfix::e2e
