// The restore mode: every backup this program made goes back over the file
// it copies, after either mode, and a second restore finds nothing to do.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "e2e/e2e_support.h"
#include "support/temp_folder.h"

namespace modfix::e2e {
namespace {

namespace fs = std::filesystem;
using modfix::testing::TempFolder;

// Every file below `root` with its content, and every folder (ending with
// "/", no content), by relative path.
std::map<std::string, std::string> tree_contents(const fs::path& root)
{
    std::map<std::string, std::string> contents;
    for (const std::string& entry : tree_listing(root)) {
        contents[entry] = entry.ends_with("/") ? std::string() : read_file(root / entry);
    }
    return contents;
}

// The lines of `run` from its first line up to the summary, sorted: the
// order of the mods follows the file system's listing order.
std::vector<std::string> sorted_body(const ProgramRun& run)
{
    const std::size_t summary_size = summary_lines(0, 0).size();
    if (run.output.size() < summary_size) {
        return run.output;
    }
    std::vector<std::string> body(run.output.begin(), run.output.end() - static_cast<std::ptrdiff_t>(summary_size));
    std::sort(body.begin(), body.end());
    return body;
}

// The summary of a restore run that found `found` backups and restored
// `restored` files, with the files that failed.
std::vector<std::string> restore_summary(std::size_t found, std::size_t restored,
                                         const std::vector<fs::path>& failed = {},
                                         const std::vector<std::string>& body = {})
{
    std::vector<std::string> lines = summary_lines(found, 0, failed, body);
    lines[3] = "Restored " + std::to_string(restored) + " files";
    return lines;
}

std::vector<std::string> summary_of(const ProgramRun& run, const std::vector<fs::path>& failed = {})
{
    const std::size_t summary_size = summary_lines(0, 0, failed).size();
    if (run.output.size() < summary_size) {
        return run.output;
    }
    return {run.output.end() - static_cast<std::ptrdiff_t>(summary_size), run.output.end()};
}

TEST(Restore, PutsTheSampleTreeBackAfterTheDefaultModeAndThenHasNothingToDo)
{
    const TempFolder place;
    const fs::path mods = place.path() / "mods";
    fs::copy(fs::path(MODFIX_SOURCE_DIR) / "tests" / "fixtures" / "sample_mods", mods, fs::copy_options::recursive);
    write_file(mods / "Loose Textures" / "notes.bak", "not a backup of this program");
    write_file(mods / "DISABLED desktop.ini.bak", "discovery leaves desktop.ini alone");
    const fs::path lurenne_ini = mods / "Lurenne Summer Outfit" / "LurenneSummer.ini";
    const auto last_week =
        std::chrono::floor<std::chrono::seconds>(fs::last_write_time(lurenne_ini) - std::chrono::hours(24 * 7));
    fs::last_write_time(lurenne_ini, last_week);
    const std::map<std::string, std::string> before = tree_contents(mods);

    const ProgramRun fix = run_program(mods, "\n");
    ASSERT_EQ(fix.status, 0);
    ASSERT_NE(tree_contents(mods), before);

    const ProgramRun restore = run_program(mods, "\n", {"--restore"});
    EXPECT_EQ(restore.status, 0);
    EXPECT_EQ(sorted_body(restore),
              (std::vector<std::string>{
                  "Restored: " + shown(mods / "Emberil Face Paint" / "EmberilFace.ini"),
                  "Restored: " + shown(lurenne_ini),
                  "Restored: " + shown(mods / "Lurenne Summer Outfit" / "Meshes" / "LurenneSummerBody.blend.buf"),
                  "Restored: " + shown(mods / "Quessa Classic" / "Quessa.ini"),
                  "Restored: " + shown(mods / "Tesmor Armor" / "TesmorArmor.ini"),
              }));
    EXPECT_EQ(summary_of(restore), restore_summary(5, 5));
    // Every file is back byte for byte and the backups are gone; only the
    // texture that the face lightmap fix added stays, as no backup names it.
    std::map<std::string, std::string> expected = before;
    const std::string texture = "FixFaceLightmap t=aeb47e33.dds";
    expected["Emberil Face Paint/Textures/" + texture] = shipped_texture(texture);
    EXPECT_EQ(tree_contents(mods), expected);
    EXPECT_EQ(fs::last_write_time(lurenne_ini), last_week);

    const ProgramRun again = run_program(mods, "\n", {"--restore"});
    EXPECT_EQ(again.output, restore_summary(0, 0));
    EXPECT_EQ(tree_contents(mods), expected);
}

TEST(Restore, PutsEveryBufferBackAfterTheForcedMode)
{
    const TempFolder mods;
    write_file(mods.path() / "A" / "Meshes" / "A.blend.buf", blend_buffer({{40, 41, 77, 111}, {0, 1, 2, 3}}));
    write_file(mods.path() / "A" / "Meshes" / "A.ib", "index buffer");
    write_file(mods.path() / "A" / "A.ini", "hash = 83ced9f7\n");
    write_file(mods.path() / "B" / "Body.Blend.BUF", blend_buffer({{28, 29, 30, 200}}));
    write_file(mods.path() / "Notes" / "notes.bak", "not a backup of this program");
    const std::map<std::string, std::string> before = tree_contents(mods.path());

    const ProgramRun forced = run_program(mods.path(), "1\nyes\n\n", {"--force_remap"});
    ASSERT_EQ(forced.status, 0);
    ASSERT_NE(tree_contents(mods.path()), before);

    const ProgramRun restore = run_program(mods.path(), "\n", {"--restore"});
    EXPECT_EQ(sorted_body(restore), (std::vector<std::string>{
                                        "Restored: " + shown(mods.path() / "A" / "Meshes" / "A.blend.buf"),
                                        "Restored: " + shown(mods.path() / "B" / "Body.Blend.BUF"),
                                    }));
    EXPECT_EQ(summary_of(restore), restore_summary(2, 2));
    EXPECT_EQ(tree_contents(mods.path()), before);

    const ProgramRun again = run_program(mods.path(), "\n", {"--restore"});
    EXPECT_EQ(again.output, restore_summary(0, 0));
    EXPECT_EQ(tree_contents(mods.path()), before);
}

TEST(Restore, RecreatesAMissingFileAndKeepsABackupThatCannotGoBack)
{
    const TempFolder mods;
    const fs::path mod = mods.path() / "Mod";
    write_file(mod / "DISABLED Mod.ini.bak", "hash = 83ced9f7\n");
    fs::create_directories(mod / "Mod.ini");  // the name is taken by a folder
    write_file(mod / "Meshes" / "Gone.blend.buf.bak", blend_buffer({{1, 2, 3, 4}}));

    const ProgramRun run = run_program(mods.path(), "\n", {"--restore"});
    EXPECT_EQ(run.status, 0);
    const std::vector<fs::path> failed = {mod / "DISABLED Mod.ini.bak"};
    ASSERT_EQ(run.output.size(), 3 + summary_lines(0, 0, failed).size());
    EXPECT_EQ(run.output[0], "Error processing file: DISABLED Mod.ini.bak");
    EXPECT_TRUE(run.output[1].ends_with(": " + shown(mod / "Mod.ini"))) << run.output[1];
    EXPECT_EQ(run.output[2], "Restored: " + shown(mod / "Meshes" / "Gone.blend.buf"));
    EXPECT_EQ(summary_of(run, failed), restore_summary(2, 1, failed, run.output));
    EXPECT_EQ(tree_contents(mods.path()), (std::map<std::string, std::string>{
                                              {"Mod/", ""},
                                              {"Mod/DISABLED Mod.ini.bak", "hash = 83ced9f7\n"},
                                              {"Mod/Meshes/", ""},
                                              {"Mod/Meshes/Gone.blend.buf", blend_buffer({{1, 2, 3, 4}})},
                                              {"Mod/Mod.ini/", ""},
                                          }));
}

TEST(Restore, ABackupThatIsASecondNameOfItsFileJustGoes)
{
    // A run stopped between a backup and the rewrite leaves the backup as a
    // second name of the unchanged file; a rename between the two names
    // would do nothing at all.
    const TempFolder mods;
    const fs::path meshes = mods.path() / "Mod" / "Meshes";
    const std::string buffer = blend_buffer({{1, 2, 3, 4}});
    write_file(meshes / "A.blend.buf", buffer);
    fs::create_hard_link(meshes / "A.blend.buf", meshes / "A.blend.buf.bak");

    const ProgramRun run = run_program(mods.path(), "\n", {"--restore"});
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.output.size(), 1 + summary_lines(0, 0).size());
    EXPECT_EQ(run.output[0], "Restored: " + shown(meshes / "A.blend.buf"));
    EXPECT_EQ(summary_of(run), restore_summary(1, 1));
    EXPECT_EQ(tree_contents(mods.path()), (std::map<std::string, std::string>{
                                              {"Mod/", ""},
                                              {"Mod/Meshes/", ""},
                                              {"Mod/Meshes/A.blend.buf", buffer},
                                          }));
}

}  // namespace
}  // namespace modfix::e2e
