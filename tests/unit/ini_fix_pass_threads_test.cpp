// The INI fix pass on many threads says and leaves exactly what it says and
// leaves on one: the same lines in the same order, the same files. On one
// thread and on several, it names every INI file and blend buffer as the
// walk found it, whatever the names.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/path_text.h"
#include "io/disk_file_system.h"
#include "modes/ini_fix_pass.h"
#include "support/lines_with_text_replaced.h"
#include "support/recording_report.h"
#include "support/temp_folder.h"

namespace modfix {
namespace {

namespace fs = std::filesystem;
using testing::RecordingReport;
using testing::TempFolder;

void put(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Blend buffer records with indices that the Lurenne table moves.
std::string buffer_of(int seed)
{
    std::string bytes;
    for (int record = 0; record < 64; ++record) {
        const auto index = [&](int k) { return static_cast<char>(40 + (seed + record + k) % 80); };
        bytes += {index(0), index(1), index(2), index(3), 'w', 'e', 'i', 'g'};
    }
    return bytes;
}

// Forty mods in four folders: most select a table, some only have hashes to
// rewrite, some were fixed before; two INI files share one folder; one mod's
// Meshes is a link to another's, and one buffer is a link into another mod.
void make_mods(const fs::path& root)
{
    for (int mod = 0; mod < 40; ++mod) {
        const fs::path folder = root / ("Character " + std::to_string(mod % 4)) / ("Mod " + std::to_string(mod));
        const std::string key = mod % 5 == 0 ? "hash = 435d999a\n" : "hash = 83ced9f7\n";
        put(folder / "Mod.ini", "[TextureOverrideBody]\n" + key + "hash = d8decbca\n");
        if (mod % 3 != 0) {
            put(folder / "Meshes" / "Body.blend.buf", buffer_of(mod));
        }
        if (mod % 9 == 4) {
            put(folder / "Meshes" / "Body.blend.buf.bak", buffer_of(mod));
        }
    }
    const fs::path shared = root / "Character 1" / "Mod 1";
    put(shared / "Second.ini", "[TextureOverrideBody]\nhash = 83ced9f7\n");
    const fs::path linked = root / "Character 2" / "Linked";
    put(linked / "Linked.ini", "[TextureOverrideBody]\nhash = 83ced9f7\n");
    std::error_code no_links;  // where links can't be made (Windows without the right), the tree has none
    fs::create_directory_symlink("../Mod 2/Meshes", linked / "Meshes", no_links);
    const fs::path pointing = root / "Character 3" / "Pointing";
    put(pointing / "Pointing.ini", "[TextureOverrideBody]\nhash = 83ced9f7\n");
    fs::create_directories(pointing / "Meshes");
    fs::create_symlink("../../Mod 7/Meshes/Body.blend.buf", pointing / "Meshes" / "Other.blend.buf", no_links);
}

// Every file and link below `root` with its content or target.
std::map<std::string, std::string> files_below(const fs::path& root)
{
    std::map<std::string, std::string> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).generic_string();
        if (entry.is_symlink()) {
            found[name] = "-> " + fs::read_symlink(entry.path()).generic_string();
        } else if (entry.is_regular_file()) {
            std::ostringstream content;
            content << std::ifstream(entry.path(), std::ios::binary).rdbuf();
            found[name] = content.str();
        }
    }
    return found;
}

std::vector<std::string> lines_without(const std::vector<std::string>& lines, const fs::path& root)
{
    return testing::lines_with_text_replaced(lines, path_text(root), "{root}");
}

// What the pass said and left over a tree that `make` writes into a new
// folder, on `threads` threads.
struct PassRun {
    std::vector<std::string> lines;  // the folder's path in them as {root}
    std::size_t failures = 0;
    std::map<std::string, std::string> files;  // files_below
    ModeResult result;
};

template <typename Make>
PassRun run_pass_on(const Make& make, std::size_t threads)
{
    const TempFolder place;
    const fs::path root = fs::canonical(place.path());
    make(root);
    DiskFileSystem disk(root);
    RecordingReport report;
    PassRun run;
    run.result = apply_hash_fix(disk, root, report, threads);
    run.lines = lines_without(report.lines, root);
    run.failures = report.failed_files.size();
    run.files = files_below(root);
    return run;
}

TEST(IniFixPassThreads, ManyThreadsSayAndLeaveWhatOneThreadDoes)
{
    const PassRun one = run_pass_on(make_mods, 1);
    for (const std::size_t threads : {2U, 8U}) {
        const PassRun many = run_pass_on(make_mods, threads);
        EXPECT_EQ(many.lines, one.lines) << threads;
        EXPECT_EQ(many.failures, one.failures);
        EXPECT_EQ(many.files, one.files) << threads;
        EXPECT_EQ(many.result.processed, one.result.processed);
        EXPECT_EQ(many.result.found, one.result.found);
    }
    EXPECT_EQ(one.result.found, 43U);
    EXPECT_GT(one.result.processed, 20U);
}

TEST(IniFixPassThreads, ManyThreadsSayAndLeaveWhatOneThreadDoesPastTheWindowsOfTheWalkAndThePass)
{
    // More mods than the walk keeps subtrees ahead (512) and more INI files
    // than the pass keeps at work ahead (1,024), with a folder of sixty INI
    // files after the first window: the threads go round the places where
    // they keep visits and reports many times, a long unit included.
    const auto make_many = [](const fs::path& root) {
        for (int mod = 0; mod < 1400; ++mod) {
            const fs::path folder = root / ("Character " + std::to_string(mod % 20)) / ("Mod " + std::to_string(mod));
            put(folder / "Mod.ini",
                "[TextureOverride" + std::to_string(mod) + "]\n" + (mod % 2 == 0 ? "hash = 83ced9f7\n" : "\n"));
            if (mod == 1100) {
                for (int extra = 0; extra < 60; ++extra) {
                    put(folder / ("Extra " + std::to_string(extra) + ".ini"), "[TextureOverrideExtra]\n");
                }
            }
        }
    };
    const PassRun one = run_pass_on(make_many, 1);
    ASSERT_EQ(one.result.found, 1460U);
    const PassRun many = run_pass_on(make_many, 4);
    EXPECT_EQ(many.lines, one.lines);
    EXPECT_EQ(many.files, one.files);
    EXPECT_EQ(many.result.processed, one.result.processed);
}

// The lines of each INI file's report, by the file's path as shown.
std::map<std::string, std::vector<std::string>> lines_by_file(const std::vector<std::string>& lines)
{
    const std::string processing = "Processing INI file: ";
    std::map<std::string, std::vector<std::string>> by_file;
    std::vector<std::string>* current = nullptr;
    for (const std::string& line : lines) {
        if (line.starts_with(processing)) {
            current = &by_file[line.substr(processing.size())];
        } else if (current != nullptr) {
            current->push_back(line);
        }
    }
    return by_file;
}

TEST(IniFixPassThreads, EveryIniFileAndBlendBufferIsNamedAsTheWalkFoundIt)
{
    // Names that share all, part or none of the start of their folder's
    // name (also past the most that a name may share, 127 characters), names
    // outside ASCII, mods under different folders and in the searched folder
    // itself, and two INI files in one folder.
    const std::string long_name(128, 'k');
    struct Mod {
        std::string folder;  // below the searched folder
        std::string ini;
        std::string blend;  // none when empty
    };
    const std::vector<Mod> mods = {
        {"Character/Kokomi", "Kokomi.ini", "Kokomi.blend.buf"},
        {"Character/Kokomi", "Kokomi Extra.ini", ""},
        {"Character/Kokomi Swim", "KokomiSwim.ini", "KokomiBody.blend.buf"},
        {"Other/Raiden", "merged.ini", "Body.blend.buf"},
        {"Other/" + long_name + " Mod", long_name + ".ini", long_name + ".blend.buf"},
        {"Other/K\xc3\xb6k\xc3\xb6mi", "K\xc3\xb6k\xc3\xb6mi.ini", "K\xc3\xb6\xc3\xa9.blend.buf"},
        {"", "Root.ini", "Root.blend.buf"},
    };
    for (const std::size_t threads : {1U, 4U}) {
        const TempFolder place;
        const fs::path root = fs::canonical(place.path());
        std::map<std::string, std::string> expected;  // the INI file as shown, and its buffer's line
        for (const Mod& mod : mods) {
            const fs::path folder =
                root / fs::path(std::u8string(mod.folder.begin(), mod.folder.end())).make_preferred();
            const fs::path ini = folder / fs::path(std::u8string(mod.ini.begin(), mod.ini.end()));
            put(ini, "[TextureOverrideBody]\n" + std::string(mod.blend.empty() ? "" : "hash = 83ced9f7\n"));
            expected[path_text(ini)] = mod.blend.empty() ? "" : "File: " + mod.blend + " VGs remapped successfully!";
            if (!mod.blend.empty()) {
                put(folder / "Meshes" / fs::path(std::u8string(mod.blend.begin(), mod.blend.end())), buffer_of(3));
            }
        }
        DiskFileSystem disk(root);
        RecordingReport report;
        const ModeResult result = apply_hash_fix(disk, root, report, threads);
        EXPECT_EQ(result.found, mods.size()) << threads;
        const std::map<std::string, std::vector<std::string>> by_file = lines_by_file(report.lines);
        ASSERT_EQ(by_file.size(), expected.size()) << threads;
        for (const auto& [ini, blend_line] : expected) {
            ASSERT_TRUE(by_file.contains(ini)) << ini;
            if (!blend_line.empty()) {
                EXPECT_NE(std::find(by_file.at(ini).begin(), by_file.at(ini).end(), blend_line), by_file.at(ini).end())
                    << ini << " on " << threads << " threads";
            }
        }
        EXPECT_TRUE(report.failed_files.empty()) << threads;
    }
}

}  // namespace
}  // namespace modfix
