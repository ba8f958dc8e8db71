// The walk that lists ahead on other threads visits exactly what the plain
// walk visits, in the same order, whatever the number of threads.

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/disk_file_system.h"
#include "io/folder_walk.h"
#include "support/temp_folder.h"

namespace modfix {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Every visit as one line: the folder, its subfolders (a link marked "@"),
// its files (one that is not a regular file itself marked "*"), and "links"
// when it has any.
std::vector<std::string> visits(const std::function<void(const std::function<void(const WalkedFolder&)>&)>& walk)
{
    std::vector<std::string> lines;
    walk([&](const WalkedFolder& folder) {
        std::string line = folder.path.generic_string() + " |";
        for (std::size_t j = 0; j < folder.folders.size(); ++j) {
            line += " " + folder.folders[j].generic_string() + (folder.folder_is_link[j] ? "/@" : "/");
        }
        for (std::size_t k = 0; k < folder.files.size(); ++k) {
            line += " " + folder.files[k].generic_string() + (folder.file_is_plain[k] ? "" : "*");
        }
        if (folder.has_links) {
            line += " | links";
        }
        lines.push_back(line);
    });
    return lines;
}

// A tree of a few hundred folders in several levels (more subfolders in one
// folder than the walk lists at once), with files, a link to a folder
// (listed, not entered), a link to a file and an empty folder.
void make_tree(const fs::path& root)
{
    for (int character = 0; character < 6; ++character) {
        const fs::path folder = root / ("Character " + std::to_string(character));
        for (int mod = 0; mod < 40; ++mod) {
            const fs::path mod_folder = folder / ("Mod " + std::to_string(mod));
            fs::create_directories(mod_folder / "Meshes");
            fs::create_directories(mod_folder / "Textures" / "Deeper");
            std::ofstream(mod_folder / "Mod.ini") << "hash = 83ced9f7\n";
            std::ofstream(mod_folder / "Meshes" / "Mod.blend.buf") << "12345678";
        }
    }
    fs::create_directories(root / "Empty");
    std::error_code no_links;  // where links can't be made (Windows without the right), the tree has none
    fs::create_directory_symlink(root / "Character 0", root / "Link to a folder", no_links);
    fs::create_symlink(root / "Character 1" / "Mod 3" / "Mod.ini", root / "Character 1" / "Link to a file", no_links);
}

TEST(FolderWalk, ListingAheadVisitsWhatThePlainWalkVisitsInTheSameOrder)
{
    const TempFolder temp;
    make_tree(temp.path());
    DiskFileSystem disk;
    const std::vector<std::string> plain = visits([&](const auto& visit) { walk_folders(disk, temp.path(), visit); });
    ASSERT_GT(plain.size(), 700U);
    for (const std::size_t threads : {1U, 2U, 3U, 16U}) {
        EXPECT_EQ(visits([&](const auto& visit) { walk_folders_listing_ahead(disk, temp.path(), visit, threads); }),
                  plain)
            << threads << " threads";
    }
}

TEST(FolderWalk, ListingAheadEndsCleanlyWhenAVisitThrowsOrTheStartIsMissing)
{
    const TempFolder temp;
    make_tree(temp.path());
    DiskFileSystem disk;
    int visited = 0;
    EXPECT_THROW(walk_folders_listing_ahead(
                     disk, temp.path(),
                     [&](const WalkedFolder&) {
                         if (++visited == 50) {
                             throw std::runtime_error("stop");
                         }
                     },
                     8),
                 std::runtime_error);
    EXPECT_EQ(visited, 50);
    EXPECT_EQ(visits([&](const auto& visit) { walk_folders_listing_ahead(disk, temp.path() / "missing", visit, 8); }),
              std::vector<std::string>{});
}

}  // namespace
}  // namespace modfix
