// A disk that fills up while a file is rewritten: the old content stays, no
// temporary file is left behind, the failure is reported and the run goes on.
// Needs a small tmpfs, which only root can mount.

#include <sys/mount.h>

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "support/temp_folder.h"

namespace modfix::e2e {
namespace {

namespace fs = std::filesystem;
using modfix::testing::TempFolder;

// A tmpfs of `size` mounted on `folder` for the life of the object.
class SmallDisk {
public:
    SmallDisk(const fs::path& folder, const char* size) : folder_(folder)
    {
        fs::create_directories(folder_);
        const std::string options = std::string("size=") + size;
        mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    ~SmallDisk()
    {
        if (mounted_) {
            ::umount2(folder_.c_str(), MNT_DETACH);
        }
    }
    [[nodiscard]] bool mounted() const { return mounted_; }

private:
    fs::path folder_;
    bool mounted_ = false;
};

#define REQUIRE_SMALL_DISK(disk)                                                                 \
    if (!(disk).mounted()) {                                                                     \
        GTEST_SKIP() << "A tmpfs can't be mounted here (it needs root): disk-full case skipped"; \
    }

// The system's text for a full disk, as the program under test shows it.
std::string disk_full()
{
    return windows_program() ? "Disk full" : "No space left on device";
}

std::vector<std::string> sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DiskFull, BufferRewriteThatRunsOutOfSpaceKeepsTheOldBytes)
{
    const TempFolder place;
    const fs::path mods = place.path() / "disk";
    const SmallDisk disk(mods, "1m");
    REQUIRE_SMALL_DISK(disk);

    const fs::path mod = mods / "Mod";
    std::string buffer;
    for (int i = 0; i < 75 * 1024; ++i) {
        buffer += blend_buffer({{40, i % 195, 0, 0}});
    }
    write_file(mod / "Mod.ini", "hash = 83ced9f7\n");
    // 600 KiB: the backup (a second name of the file, or a copy where that can't
    // be made) fits, the new version beside the old one doesn't.
    write_file(mod / "Meshes" / "A.blend.buf", buffer);

    const ProgramRun run = run_program(mods, "\n");
    EXPECT_EQ(run.output,
              default_transcript(1,
                                 {
                                     "Processing INI file: " + shown(mod / "Mod.ini"),
                                     "File: Mod.ini had no matches for lightmap fix. Skipping",
                                     "Found blend files for Lurenne. Applying remap...",
                                     "Backup created: " + shown(mod / "Meshes" / "A.blend.buf.bak"),
                                     "Error remapping file: A.blend.buf",
                                     disk_full() + ": " + shown(mod / "Meshes" / "A.blend.buf"),
                                     "File: Mod.ini was left unchanged: not all of its blend buffers could be "
                                     "remapped. Fix the errors above and run modfix again.",
                                     separator(),
                                 },
                                 0, {mod / "Meshes" / "A.blend.buf"}));
    EXPECT_EQ(read_file(mod / "Meshes" / "A.blend.buf"), buffer);
    EXPECT_EQ(read_file(mod / "Meshes" / "A.blend.buf.bak"), buffer);
    EXPECT_EQ(read_file(mod / "Mod.ini"), "hash = 83ced9f7\n");
    EXPECT_EQ(tree_listing(mods),
              sorted({"Mod/", "Mod/Meshes/", "Mod/Meshes/A.blend.buf", "Mod/Meshes/A.blend.buf.bak", "Mod/Mod.ini"}));
}

TEST(DiskFull, IniRewriteThatRunsOutOfSpaceKeepsTheOldText)
{
    const TempFolder place;
    const fs::path mods = place.path() / "disk";
    const SmallDisk disk(mods, "1m");
    REQUIRE_SMALL_DISK(disk);

    const fs::path mod = mods / "Mod";
    std::string ini = "hash = be84b775\n";
    while (ini.size() < 600 * 1024) {
        ini += "; a long comment line that takes up room in this INI file\n";
    }
    write_file(mod / "Mod.ini", ini);
    fs::create_directories(mod / "Meshes");

    const ProgramRun run = run_program(mods, "\n");
    EXPECT_EQ(
        run.output,
        default_transcript(1,
                           {
                               "Processing INI file: " + shown(mod / "Mod.ini"),
                               "File: Mod.ini had no matches for lightmap fix. Skipping",
                               "Found be84b775 (1 valid occurrences) ------> Match! to e8b5a730 for Nomadra (Female)!",
                               "Backup created: " + shown(mod / "DISABLED Mod.ini.bak"),
                               "Error processing file: Mod.ini",
                               disk_full() + ": " + shown(mod / "Mod.ini"),
                           },
                           0, {mod / "Mod.ini"}));
    EXPECT_EQ(read_file(mod / "Mod.ini"), ini);
    EXPECT_EQ(read_file(mod / "DISABLED Mod.ini.bak"), ini);
    EXPECT_EQ(tree_listing(mods), sorted({"Mod/", "Mod/DISABLED Mod.ini.bak", "Mod/Meshes/", "Mod/Mod.ini"}));
}

}  // namespace
}  // namespace modfix::e2e
