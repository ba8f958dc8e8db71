// How the default mode sorts the INI files it found for the end of a run,
// and the end's own lines: the four groups, each file once, and the files
// with errors, each with the description of its error.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/run_summary.h"
#include "base/path_text.h"
#include "modes/ini_fix_pass.h"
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

const fs::path root = fs::path("/mods").make_preferred();

fs::path at(std::string_view relative)
{
    fs::path path = root;
    for (const fs::path& part : fs::path(relative)) {
        path /= part;
    }
    return path;
}

// One mod of each kind, by the group it ends in.
struct Mod {
    std::string ini;                 // the INI file's relative path
    std::string text;                // its content
    std::vector<std::string> files;  // further files: "path=content", or "path/" for a folder
};

const Mod fixed_mod = {"Fixed/Fixed.ini", "hash = 83ced9f7\n", {"Fixed/Meshes/"}};
const Mod unchanged_mod = {"Same/Same.ini", "; nothing to fix\n", {"Same/Meshes/"}};
const Mod skipped_mod = {"Loose/Loose.ini", "hash = 83ced9f7\n", {}};
// A buffer of a wrong length: it waits, and so does its INI file.
const Mod damaged_mod = {"Damaged/Damaged.ini", "hash = 83ced9f7\n", {"Damaged/Meshes/A.blend.buf=123456789012"}};
// The same buffer fails under both tables: two error pairs, one file.
const Mod twice_mod = {"Twice/Twice.ini", "; 83ced9f7 d8decbca\n", {"Twice/Meshes/B.blend.buf=123456789012"}};
// Can't be read at all.
const Mod unreadable_mod = {"Locked/Locked.ini", "hash = 83ced9f7\n", {"Locked/Meshes/"}};

TEST(EndOfRun, EveryIniFileFoundFallsInExactlyOneGroup)
{
    const struct {
        const char* name;
        std::vector<Mod> mods;
        IniFileGroups groups;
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
          {"Locked/Locked.ini", "Permission denied: " + path_text(at("Locked/Locked.ini"))}}},
        {"a file failing twice",
         {twice_mod, skipped_mod},
         {1, 0, 1, 0},
         {{"Twice/Meshes/B.blend.buf", invalid_length_text},
          {"Twice/Meshes/B.blend.buf",
           "B.blend.buf was not remapped for Lurenne above, so no later table is applied to it"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFileSystem files;
        files.add_folder(root);
        for (const Mod& mod : c.mods) {
            files.add_file(at(mod.ini), mod.text);
            for (const std::string& file : mod.files) {
                if (file.ends_with('/')) {
                    files.add_folder(at(file.substr(0, file.size() - 1)));
                } else {
                    const std::size_t equals = file.find('=');
                    files.add_file(at(file.substr(0, equals)), file.substr(equals + 1));
                }
            }
        }
        files.fail(Operation::read, at(unreadable_mod.ini), testing::permission_denied);
        RecordingReport report;
        const ModeResult result = apply_hash_fix(files, root, report, 1);

        ASSERT_TRUE(result.ini_groups.has_value());
        const IniFileGroups& groups = *result.ini_groups;
        EXPECT_EQ(groups.not_fixed, c.groups.not_fixed);
        EXPECT_EQ(groups.fixed, c.groups.fixed);
        EXPECT_EQ(groups.skipped, c.groups.skipped);
        EXPECT_EQ(groups.unchanged, c.groups.unchanged);
        EXPECT_EQ(groups.not_fixed + groups.fixed + groups.skipped + groups.unchanged, result.found);
        std::vector<std::pair<std::string, std::string>> failures;
        for (std::size_t i = 0; i < report.failed_files.size(); ++i) {
            failures.emplace_back(path_text(report.failed_files[i]), report.failure_descriptions[i]);
        }
        std::vector<std::pair<std::string, std::string>> expected;
        for (const auto& [file, description] : c.failures) {
            expected.emplace_back(path_text(at(file)), description);
        }
        EXPECT_EQ(failures, expected);
    }
}

TEST(EndOfRun, TheLinesNameTheGroupsAndEachFailedFileWithItsReason)
{
    EXPECT_EQ(ini_groups_line({3, 4, 2, 1}),
              "INI files: 4 fixed, 1 with nothing to change, 3 not fixed, 2 skipped for lack of a Meshes folder\n");
    EXPECT_EQ(failed_files_summary({}), "");
    EXPECT_EQ(failed_files_summary({{at("A/A.ini"), "Permission denied: " + path_text(at("A/A.ini"))},
                                    {at("B/Meshes/B.blend.buf"), invalid_length_text}}),
              "Files with errors: 2\n- " + path_text(at("A/A.ini"))
                  + "\n  Permission denied: " + path_text(at("A/A.ini")) + "\n- "
                  + path_text(at("B/Meshes/B.blend.buf")) + "\n  " + invalid_length_text
                  + "\nFix what is listed above, then run modfix again: what is fixed already stays as it is.\n");
}

}  // namespace
}  // namespace modfix
