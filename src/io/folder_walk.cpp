#include "io/folder_walk.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "base/work_pool.h"
#include "io/io_error.h"

namespace modfix {

namespace fs = std::filesystem;

namespace {

// The visit of `folder` with its `listing`.
WalkedFolder walked_folder(fs::path folder, FolderListing listing)
{
    WalkedFolder walked;
    walked.path = std::move(folder);
    walked.listing = std::move(listing);
    const FolderListing& entries = walked.listing;
    std::size_t folders = 0;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        folders += entries.is_folder(k) ? 1U : 0U;
    }
    walked.folder_entries.reserve(folders);
    walked.file_entries.reserve(entries.size() - folders);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        walked.has_links = walked.has_links || entries.is_link(k);
        (entries.is_folder(k) ? walked.folder_entries : walked.file_entries).push_back(static_cast<std::uint32_t>(k));
    }
    return walked;
}

// The walk of one folder and all below it, depth first, which may keep its
// visits to be made later and stop on the way, to go on later.
class DepthFirstWalk {
public:
    DepthFirstWalk(FileSystem& files, fs::path start) : files_(&files), start_(std::move(start)) {}

    // Walks on to the end, each folder visited by `visit`, and returns true;
    // or, with no `visit`, each visit kept at the end of `kept` in the
    // walk's order, where it lands once the walk is past its subfolders.
    // Then the walk stops, false, once `most_kept` visits are kept, each of
    // the folders still on its way kept as well, to go on later.
    bool go_on(const std::function<void(const WalkedFolder&)>* visit, std::vector<WalkedFolder>* kept,
               std::size_t most_kept)
    {
        if (start_) {
            fs::path start = std::move(*start_);
            start_.reset();
            enter(std::move(start), visit, kept);
        }
        while (!stack_.empty()) {
            if (kept != nullptr && kept->size() >= most_kept) {
                for (PendingFolder& pending : stack_) {
                    if (pending.kept_at != not_kept) {
                        (*kept)[pending.kept_at] = pending.walked;  // still needed here for its subfolders
                        pending.kept_at = not_kept;
                    }
                }
                return false;
            }
            PendingFolder& top = stack_.back();
            const WalkedFolder& walked = top.walked;
            while (top.next < walked.folder_count() && walked.folder_is_link(top.next)) {
                ++top.next;  // a link to a folder is never entered
            }
            if (top.next == walked.folder_count()) {
                if (kept != nullptr && top.kept_at != not_kept) {
                    (*kept)[top.kept_at] = std::move(top.walked);
                }
                stack_.pop_back();
                continue;
            }
            fs::path child = walked.path / walked.folder(top.next);
            ++top.next;
            enter(std::move(child), visit, kept);
        }
        return true;
    }

private:
    static constexpr std::size_t not_kept = SIZE_MAX;

    // A visit whose subfolders are still to be walked, with the next of them
    // to look at and its place among the kept visits.
    struct PendingFolder {
        WalkedFolder walked;
        std::size_t next = 0;
        std::size_t kept_at = not_kept;
    };

    // Lists and visits (or keeps) `folder`, and puts the visit on the stack;
    // a folder that can't be listed is skipped. The visit is moved, not
    // copied: a deep path costs an allocation for each of its components.
    void enter(fs::path folder, const std::function<void(const WalkedFolder&)>* visit, std::vector<WalkedFolder>* kept)
    {
        FolderListing listing;
        try {
            listing = files_->list_folder(folder);
        } catch (const Error&) {
            return;
        }
        PendingFolder pending{walked_folder(std::move(folder), std::move(listing))};
        if (visit != nullptr) {
            (*visit)(pending.walked);
        } else {
            pending.kept_at = kept->size();
            kept->emplace_back();
        }
        stack_.push_back(std::move(pending));
    }

    FileSystem* files_;
    std::optional<fs::path> start_;  // until it is entered
    std::vector<PendingFolder> stack_;
};

// The top of a tree, listed level by level by the calling thread until the
// subfolders of a level are enough to share out: each folder listed, in
// levels one after another, with its listing kept until the last subtree
// below it, which it names, is handed over.
struct TreeTop {
    static constexpr std::uint32_t none = UINT32_MAX;
    struct Folder {
        WalkedFolder walked;  // its visit; empty when it couldn't be listed
        bool listed = false;
        // Its subfolders to enter (links are not) are folders first_child..,
        // one after another, when their level was listed too; otherwise each
        // is a subtree to share out.
        std::uint32_t first_child = none;
    };
    std::vector<Folder> folders;  // the start first
};

// One step of a walk shared out to threads, in the walk's order: the visit
// of a folder of the top, or a subtree below one to walk on a thread, as
// folder `folder` of the top and the index of the subfolder (`subfolder`).
struct WalkStep {
    std::uint32_t folder = 0;
    std::uint32_t subfolder = TreeTop::none;  // none: the folder's own visit
};

// The top of the tree at `start`: the tree is listed level by level while a
// level holds fewer than `enough` folders.
TreeTop tree_top(FileSystem& files, const fs::path& start, std::size_t enough)
{
    TreeTop top;
    const auto list = [&](std::uint32_t n, const fs::path& path) {
        TreeTop::Folder& folder = top.folders[n];
        try {
            folder.walked = walked_folder(path, files.list_folder(path));
            folder.listed = true;
        } catch (const Error&) {
            // skipped with all below it
        }
    };
    top.folders.emplace_back();
    list(0, start);
    std::uint32_t level_begin = 0;
    std::uint32_t level_end = 1;
    for (;;) {
        std::size_t below = 0;  // subfolders to enter of the level
        for (std::uint32_t n = level_begin; n < level_end; ++n) {
            const WalkedFolder& walked = top.folders[n].walked;
            for (std::size_t j = 0; j < walked.folder_count(); ++j) {
                below += walked.folder_is_link(j) ? 0U : 1U;
            }
        }
        if (below == 0 || below >= enough) {
            return top;  // the subfolders of this level are the subtrees
        }
        for (std::uint32_t n = level_begin; n < level_end; ++n) {
            top.folders[n].first_child = static_cast<std::uint32_t>(top.folders.size());
            const std::size_t count = top.folders[n].walked.folder_count();
            for (std::size_t j = 0; j < count; ++j) {
                if (!top.folders[n].walked.folder_is_link(j)) {
                    const fs::path path = top.folders[n].walked.path / top.folders[n].walked.folder(j);
                    top.folders.emplace_back();  // moves the folders: no reference is held across it
                    list(static_cast<std::uint32_t>(top.folders.size() - 1), path);
                }
            }
        }
        level_begin = level_end;
        level_end = static_cast<std::uint32_t>(top.folders.size());
    }
}

// The steps of the walk over `top`, in the walk's order (depth first, each
// folder before what is below it).
std::vector<WalkStep> walk_steps(const TreeTop& top)
{
    std::vector<WalkStep> steps;
    // A listed folder and the next of its subfolders to look at, with the
    // next of the folders below it in the top.
    struct Pending {
        std::uint32_t folder;
        std::uint32_t next = 0;
        std::uint32_t next_child = 0;
    };
    std::vector<Pending> stack;
    if (top.folders[0].listed) {
        steps.push_back({0});
        stack.push_back({0, 0, top.folders[0].first_child});
    }
    while (!stack.empty()) {
        Pending& pending = stack.back();
        const TreeTop::Folder& folder = top.folders[pending.folder];
        const WalkedFolder& walked = folder.walked;
        while (pending.next < walked.folder_count() && walked.folder_is_link(pending.next)) {
            ++pending.next;  // never entered
        }
        if (pending.next == walked.folder_count()) {
            stack.pop_back();
            continue;
        }
        const std::uint32_t j = pending.next++;
        if (folder.first_child == TreeTop::none) {
            steps.push_back({pending.folder, j});
            continue;
        }
        const std::uint32_t child = pending.next_child++;
        if (top.folders[child].listed) {
            steps.push_back({child});
            stack.push_back({child, 0, top.folders[child].first_child});  // `pending` moves
        }
    }
    return steps;
}

// Folders to share out per thread, at least, on the level from which whole
// subtrees are handed to the threads: the more, the smaller each subtree,
// for a tree of a few hundred character folders with their mods below.
constexpr std::size_t subtrees_per_thread = 64;

// The visits of one subtree that a thread keeps, at most: the rest of a
// larger one is walked by the calling thread when its turn comes, so that a
// tree with most of its folders in one subtree is held a few at a time.
constexpr std::size_t most_kept_per_subtree = 256;

// Subtrees walked, at most, ahead of the one whose visits are made. On the
// 2,000-mod tree (three folders a subtree), a window of 64 kept the threads
// waiting for the calling thread to be woken, and one of 512 walks in about
// two thirds of the time, with 2 MB more at its peak (bench/README.md).
constexpr std::size_t subtrees_ahead = 512;

}  // namespace

void walk_folders_in_subtrees(FileSystem& files, const fs::path& start,
                              const std::function<void(const WalkedFolder&)>& visit, WorkPool& pool)
{
    if (pool.threads() < 2 || !files.works_concurrently()) {
        walk_folders(files, start, visit);
        return;
    }
    TreeTop top = tree_top(files, start, pool.threads() * subtrees_per_thread);
    const std::vector<WalkStep> steps = walk_steps(top);
    const auto subtree_path = [&](const WalkStep& step) {
        const WalkedFolder& parent = top.folders[step.folder].walked;
        return parent.path / parent.folder(step.subfolder);
    };
    std::size_t subtrees = 0;
    for (const WalkStep& step : steps) {
        subtrees += step.subfolder != TreeTop::none ? 1U : 0U;
    }
    WorkPool no_threads(1);  // a small tree, listed at the top, takes no thread
    WorkPool& workers = subtrees < 2 ? no_threads : pool;
    // Steps one after another on one thread: a few in a unit for a large
    // tree, which keeps the units few.
    const std::size_t steps_per_unit = std::clamp<std::size_t>(steps.size() / 1024, 1, 16);
    std::vector<WorkUnit> units;
    units.reserve(steps.size() / steps_per_unit + 1);
    for (std::size_t first = 0; first < steps.size(); first += steps_per_unit) {
        const std::size_t last = std::min(first + steps_per_unit, steps.size());
        units.push_back({static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last), false});
    }
    // The visits of the subtrees at work or waiting to be made, step i's in
    // slot i % slots.size() (items_in_flight). A subtree of more folders
    // than a slot keeps is walked on by the calling thread when its turn
    // comes.
    struct Slot {
        std::vector<WalkedFolder> visits;
        std::optional<DepthFirstWalk> rest;
    };
    std::vector<Slot> slots(items_in_flight(units, subtrees_ahead));
    work_in_order(
        workers, units, subtrees_ahead, 0,
        [&](std::size_t i, const HoldBytes& /*hold*/) {
            if (steps[i].subfolder != TreeTop::none) {
                Slot& slot = slots[i % slots.size()];
                DepthFirstWalk subtree(files, subtree_path(steps[i]));
                if (!subtree.go_on(nullptr, &slot.visits, most_kept_per_subtree)) {
                    slot.rest.emplace(std::move(subtree));
                }
            }
        },
        [&](std::size_t i) {
            if (steps[i].subfolder == TreeTop::none) {
                visit(top.folders[steps[i].folder].walked);
                return;
            }
            Slot& slot = slots[i % slots.size()];
            // Each visit is let go as soon as it's made. Left for the thread
            // that takes the slot next, the visits held 3 MB more at the peak
            // of a run on 20,000 mods (bench/README.md).
            for (WalkedFolder& folder : slot.visits) {
                visit(folder);
                folder = WalkedFolder();
            }
            slot.visits = std::vector<WalkedFolder>();
            if (slot.rest) {
                slot.rest->go_on(&visit, nullptr, 0);
                slot.rest.reset();
            }
            // The subtrees of one folder come one after another: after the
            // last, whose walk is done, nothing needs the folder's listing.
            if (i + 1 == steps.size() || steps[i + 1].folder != steps[i].folder) {
                top.folders[steps[i].folder].walked = WalkedFolder();
            }
        });
}

void walk_folders(FileSystem& files, const fs::path& start, const std::function<void(const WalkedFolder&)>& visit)
{
    DepthFirstWalk(files, start).go_on(&visit, nullptr, 0);
}

}  // namespace modfix
