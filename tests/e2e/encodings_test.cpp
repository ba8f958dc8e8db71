// INI files in the encodings that players' editors save: each is fixed in
// place as the same file in UTF-8 would be, and written back in its own
// encoding.

#include <gtest/gtest.h>

#include <algorithm>

#include "base/ini_text.h"
#include "e2e/e2e_support.h"
#include "support/lines_with_text_replaced.h"
#include "support/temp_folder.h"

namespace modfix::e2e {
namespace {

namespace fs = std::filesystem;
using modfix::testing::TempFolder;

std::string encoding_fixture(const std::string& name)
{
    return read_file(fs::path(MODFIX_SOURCE_DIR) / "tests" / "fixtures" / "encodings" / name);
}

// The fixture `name` (LF line breaks) with the line breaks that the program
// under test writes.
std::string as_written(const std::string& name)
{
    const std::string fixture = encoding_fixture(name);
    const IniText text = decode_ini_text(Bytes(fixture.begin(), fixture.end()));
    const Bytes bytes = encode_ini_text(text.text, text.encoding, windows_program() ? "\r\n" : "\n");
    return {bytes.begin(), bytes.end()};
}

TEST(Encodings, GbkShiftJisUtf16AndUtf8ModsAreFixedInOneRunAsTheirUtf8TwinsAndASecondRunChangesNothing)
{
    const std::vector<std::string> encodings = {"gbk", "shift-jis", "utf16le", "utf8"};
    const TempFolder mods;
    const TempFolder twins;  // the same mods, every INI file in UTF-8
    for (const std::string& encoding : encodings) {
        write_file(mods.path() / encoding / "Mod.ini", encoding_fixture(encoding + ".ini"));
        fs::create_directories(mods.path() / encoding / "Meshes");
        write_file(twins.path() / encoding / "Mod.ini", encoding_fixture("utf8.ini"));
        fs::create_directories(twins.path() / encoding / "Meshes");
    }

    const ProgramRun run = run_program(mods.path(), "\n");
    const ProgramRun twin_run = run_program(twins.path(), "\n");
    EXPECT_EQ(run.output,
              modfix::testing::lines_with_text_replaced(twin_run.output, shown(twins.path()), shown(mods.path())));
    EXPECT_NE(std::find(run.output.begin(), run.output.end(), "Processed 4 files"), run.output.end());
    for (const std::string& encoding : encodings) {
        SCOPED_TRACE(encoding);
        EXPECT_EQ(read_file(mods.path() / encoding / "Mod.ini"), as_written(encoding + ".fixed.ini"));
        EXPECT_EQ(read_file(mods.path() / encoding / "DISABLED Mod.ini.bak"), encoding_fixture(encoding + ".ini"));
    }

    const std::vector<std::string> fixed = tree_contents(mods.path());
    const ProgramRun again = run_program(mods.path(), "\n");
    EXPECT_NE(std::find(again.output.begin(), again.output.end(), "Processed 0 files"), again.output.end());
    EXPECT_EQ(tree_contents(mods.path()), fixed);
}

}  // namespace
}  // namespace modfix::e2e
