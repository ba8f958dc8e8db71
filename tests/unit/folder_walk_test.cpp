// The walk that shares subtrees out to threads visits exactly what the
// plain walk visits, in the same order, whatever the number of threads.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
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
        for (std::size_t j = 0; j < folder.folder_count(); ++j) {
            line += " " + fs::path(folder.folder(j)).generic_string() + (folder.folder_is_link(j) ? "/@" : "/");
        }
        for (std::size_t k = 0; k < folder.file_count(); ++k) {
            line += " " + fs::path(folder.file(k)).generic_string() + (folder.file_is_plain(k) ? "" : "*");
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

TEST(FolderWalk, WalkInSubtreesVisitsWhatThePlainWalkVisitsInTheSameOrder)
{
    const TempFolder temp;
    make_tree(temp.path());
    DiskFileSystem disk;
    const std::vector<std::string> plain = visits([&](const auto& visit) { walk_folders(disk, temp.path(), visit); });
    ASSERT_GT(plain.size(), 700U);
    for (const std::size_t threads : {1U, 2U, 3U, 16U}) {
        WorkPool pool(threads);
        EXPECT_EQ(visits([&](const auto& visit) { walk_folders_in_subtrees(disk, temp.path(), visit, pool); }), plain)
            << threads << " threads";
    }
}

// A made-up tree that lives in its listings alone: a first level wider than
// the walk holds subtrees walked ahead of its visits, below it folders of
// zero to two subfolders in two more levels, some of them slow to list (so
// that the visits catch up with the threads) and some that can't be listed.
// A skewed tree instead has one folder on its first level, three on its
// second, two below each (one of which can't be listed), and all but a few
// of its folders below one folder of the fourth level. A tree with one large
// subtree has 300 folders on its first level, one of which holds 40 with 20
// below each: more than a thread keeps of one subtree. A very wide tree has
// 13,000 folders on its first level, with one below each.
// It counts the listings of each folder.
class MadeUpTree final : public FileSystem {
public:
    enum class Shape { wide, skewed, one_large_subtree, very_wide };
    explicit MadeUpTree(bool slow, Shape shape = Shape::wide) : slow_(slow), shape_(shape) {}

    FolderListing list_folder(const fs::path& folder) override
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ++listings_[folder.generic_string()];
        }
        const std::size_t depth = static_cast<std::size_t>(std::distance(folder.begin(), folder.end())) - 1;
        const int index = depth == 0 ? 0 : std::stoi(folder.filename().string());
        const bool skewed = shape_ == Shape::skewed;
        if ((depth == 2 && index % 11 == 7) || (skewed && folder.generic_string() == "root/0/2/1")) {
            throw Error("can't be listed", folder);
        }
        if (slow_ && index % 4 == 1) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        int subfolders = depth == 0 ? 1500 : depth < 3 ? (index + static_cast<int>(depth)) % 3 : 0;
        if (skewed) {
            const bool large = folder.generic_string() == "root/0/1/0";
            const int first_levels[] = {1, 3, 2, large ? 2500 : 1, index % 2};
            subfolders = depth < 5 ? first_levels[depth] : 0;
        }
        if (shape_ == Shape::very_wide) {
            const int first_levels[] = {13000, 1};
            subfolders = depth < 2 ? first_levels[depth] : 0;
        }
        if (shape_ == Shape::one_large_subtree) {
            const bool in_large = folder.generic_string().starts_with("root/7");
            const int first_levels[] = {300, in_large ? 40 : 1, in_large ? 20 : 0};
            subfolders = depth < 3 ? first_levels[depth] : 0;
        }
        FolderListing entries;
        for (int k = 0; k < subfolders; ++k) {
            entries.add({std::to_string(k), true, false, false});
        }
        entries.add({"mod.ini", false, false, true});
        if (index % 5 == 3) {
            entries.add({"link", true, true, false});
        }
        return entries;
    }
    [[nodiscard]] bool works_concurrently() const override { return true; }

    std::map<std::string, int> listings() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return listings_;
    }

    Look look(const fs::path&) override { return {}; }
    void create_folders(const fs::path&) override { unused(); }
    Bytes read_file(const fs::path&) override { unused(); }
    void write_file(const fs::path&, std::span<const std::uint8_t>) override { unused(); }
    bool back_up_file_if_absent(const fs::path&, const fs::path&) override { unused(); }
    void replace_with(const fs::path&, const fs::path&) override { unused(); }
    void give_own_copy(const fs::path&) override { unused(); }
    void check_replaceable(const fs::path&, Replacement) override { unused(); }
    bool remove_file(const fs::path&) override { return false; }
    fs::path follow_links_as_text(const fs::path& path) override { return path; }

private:
    [[noreturn]] static void unused() { throw std::logic_error("not for a walk"); }

    bool slow_;
    Shape shape_;
    mutable std::mutex mutex_;
    std::map<std::string, int> listings_;
};

TEST(FolderWalk, WalkInSubtreesOfMadeUpTreesListsEachFolderOnceAndVisitsInOrder)
{
    using Shape = MadeUpTree::Shape;
    // The wide tree has more subtrees than are walked ahead at once. The
    // skewed one has few folders at the top, listed level by level by the
    // calling thread (one of which can't be listed), and most of the tree
    // below one folder of the fourth level. The one large subtree is walked
    // on by the calling thread past what a thread keeps of it.
    for (const Shape shape : {Shape::wide, Shape::skewed, Shape::one_large_subtree}) {
        MadeUpTree plain_tree(false, shape);
        const std::vector<std::string> plain =
            visits([&](const auto& visit) { walk_folders(plain_tree, "root", visit); });
        ASSERT_GT(plain.size(), 1000U);
        for (const std::size_t threads : {2U, 4U, 16U}) {
            MadeUpTree tree(true, shape);
            WorkPool pool(threads);
            EXPECT_EQ(visits([&](const auto& visit) { walk_folders_in_subtrees(tree, "root", visit, pool); }), plain)
                << static_cast<int>(shape) << ", " << threads << " threads";
            EXPECT_EQ(tree.listings(), plain_tree.listings())
                << static_cast<int>(shape) << ", " << threads << " threads";
        }
    }
}

TEST(FolderWalk, WalkInSubtreesOfAVeryWideTreeWithSlowVisitsKeepsEveryVisitInOrder)
{
    // Twelve subtrees to a unit of work, so that units straddle the edge of
    // the window, and visits slow enough for the threads to walk a whole
    // window ahead of them.
    MadeUpTree plain_tree(false, MadeUpTree::Shape::very_wide);
    const std::vector<std::string> plain = visits([&](const auto& visit) { walk_folders(plain_tree, "root", visit); });
    ASSERT_EQ(plain.size(), 26001U);
    for (const std::size_t threads : {2U, 8U}) {
        MadeUpTree tree(false, MadeUpTree::Shape::very_wide);
        WorkPool pool(threads);
        EXPECT_EQ(visits([&](const auto& visit) {
                      walk_folders_in_subtrees(
                          tree, "root",
                          [&](const WalkedFolder& folder) {
                              const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(10);
                              while (std::chrono::steady_clock::now() < until) {
                              }
                              visit(folder);
                          },
                          pool);
                  }),
                  plain)
            << threads << " threads";
        EXPECT_EQ(tree.listings(), plain_tree.listings()) << threads << " threads";
    }
}

TEST(FolderWalk, WalkInSubtreesEndsCleanlyWhenAVisitThrowsOrTheStartIsMissing)
{
    const TempFolder temp;
    make_tree(temp.path());
    DiskFileSystem disk;
    int visited = 0;
    WorkPool pool(8);
    EXPECT_THROW(walk_folders_in_subtrees(
                     disk, temp.path(),
                     [&](const WalkedFolder&) {
                         if (++visited == 50) {
                             throw std::runtime_error("stop");
                         }
                     },
                     pool),
                 std::runtime_error);
    EXPECT_EQ(visited, 50);
    EXPECT_EQ(visits([&](const auto& visit) { walk_folders_in_subtrees(disk, temp.path() / "missing", visit, pool); }),
              std::vector<std::string>{});
}

}  // namespace
}  // namespace modfix
