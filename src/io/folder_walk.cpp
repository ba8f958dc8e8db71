#include "io/folder_walk.h"

#include <algorithm>
#include <cstdint>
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

// The walk of one folder and all below it, depth first: each folder is
// visited (`visit`, when given) and, with `kept`, its visit is kept there in
// the walk's order, where it lands once the walk is past its subfolders.
void walk_depth_first(FileSystem& files, fs::path start, const std::function<void(const WalkedFolder&)>* visit,
                      std::vector<WalkedFolder>* kept)
{
    // Each visit whose subfolders are still to be walked, with the next of
    // them to look at and its place among the kept visits.
    struct PendingFolder {
        WalkedFolder walked;
        std::size_t next = 0;
        std::size_t kept_at = 0;
    };
    std::vector<PendingFolder> stack;
    // Lists and visits `folder`, and puts the visit on the stack; a folder
    // that can't be listed is skipped. The visit is moved, not copied: a
    // deep path costs an allocation for each of its components.
    const auto enter = [&](fs::path folder) {
        FolderListing listing;
        try {
            listing = files.list_folder(folder);
        } catch (const Error&) {
            return;
        }
        PendingFolder pending{walked_folder(std::move(folder), std::move(listing))};
        if (visit != nullptr) {
            (*visit)(pending.walked);
        }
        if (kept != nullptr) {
            pending.kept_at = kept->size();
            kept->emplace_back();
        }
        stack.push_back(std::move(pending));
    };
    enter(std::move(start));
    while (!stack.empty()) {
        PendingFolder& top = stack.back();
        const WalkedFolder& walked = top.walked;
        while (top.next < walked.folder_count() && walked.folder_is_link(top.next)) {
            ++top.next;  // a link to a folder is never entered
        }
        if (top.next == walked.folder_count()) {
            if (kept != nullptr) {
                (*kept)[top.kept_at] = std::move(top.walked);
            }
            stack.pop_back();
            continue;
        }
        fs::path child = walked.path / walked.folder(top.next);
        ++top.next;
        enter(std::move(child));
    }
}

// One step of a walk shared out to threads, in the walk's order: the visit
// of a folder at the top of the tree, listed by the calling thread, or a
// folder to be walked with all below it by one of the threads.
struct WalkStep {
    WalkedFolder top;  // a folder at the top: its visit
    fs::path subtree;  // or the folder to walk
    bool is_subtree = false;
    std::vector<WalkedFolder> walked;  // the subtree's visits, in the walk's order, once walked
};

// The steps of the walk of `start`, in the walk's order. The calling thread
// lists the tree level by level until a level holds `enough` folders to
// share out, or none; the folders of that level are walked each with all
// below it.
std::vector<WalkStep> walk_steps(FileSystem& files, const fs::path& start, std::size_t enough)
{
    // The folders listed here, with the places of their subfolders to enter
    // among them, and the ones of the last level, still to be listed.
    struct TopFolder {
        fs::path path;
        enum class State : std::uint8_t { waiting, listed, failed } state = State::waiting;
        WalkedFolder walked;
        std::vector<std::size_t> children;
    };
    std::vector<TopFolder> top(1);
    top[0].path = start;
    std::vector<std::size_t> level{0};
    while (!level.empty() && level.size() < enough) {
        std::vector<std::size_t> below;
        for (const std::size_t n : level) {
            FolderListing listing;
            try {
                listing = files.list_folder(top[n].path);
            } catch (const Error&) {
                top[n].state = TopFolder::State::failed;
                continue;
            }
            top[n].state = TopFolder::State::listed;
            top[n].walked = walked_folder(std::move(top[n].path), std::move(listing));
            std::vector<fs::path> children;
            const WalkedFolder& walked = top[n].walked;
            for (std::size_t j = 0; j < walked.folder_count(); ++j) {
                if (!walked.folder_is_link(j)) {  // never entered
                    children.push_back(walked.path / walked.folder(j));
                }
            }
            for (fs::path& child : children) {  // `walked` moves as `top` grows
                top[n].children.push_back(top.size());
                below.push_back(top.size());
                top.emplace_back().path = std::move(child);
            }
        }
        level = std::move(below);
    }
    std::vector<WalkStep> steps;
    std::vector<std::pair<std::size_t, std::size_t>> stack;  // a listed folder and its next subfolder
    const auto step = [&](std::size_t n) {
        TopFolder& folder = top[n];
        if (folder.state == TopFolder::State::failed) {
            return;  // skipped with all below it
        }
        WalkStep& made = steps.emplace_back();
        if (folder.state == TopFolder::State::waiting) {
            made.subtree = std::move(folder.path);
            made.is_subtree = true;
            return;
        }
        made.top = std::move(folder.walked);
        stack.emplace_back(n, 0);
    };
    step(0);
    while (!stack.empty()) {
        auto& [n, next] = stack.back();
        if (next == top[n].children.size()) {
            stack.pop_back();
            continue;
        }
        step(top[n].children[next++]);  // may move `n` and `next`
    }
    return steps;
}

// Folders to share out per thread, at least, on the level from which whole
// subtrees are handed to the threads.
constexpr std::size_t subtrees_per_thread = 16;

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
    std::vector<WalkStep> steps = walk_steps(files, start, pool.threads() * subtrees_per_thread);
    std::vector<WorkUnit> units;
    units.reserve(steps.size());
    std::size_t subtrees = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        units.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i + 1), false});
        subtrees += steps[i].is_subtree ? 1U : 0U;
    }
    if (subtrees < 2) {  // a small tree, listed at the top: no thread
        for (WalkStep& step : steps) {
            if (step.is_subtree) {
                walk_depth_first(files, std::move(step.subtree), &visit, nullptr);
            } else {
                visit(step.top);
            }
        }
        return;
    }
    work_in_order(
        pool, units, subtrees_ahead, 0,
        [&](std::size_t i, const HoldBytes& /*hold*/) {
            if (steps[i].is_subtree) {
                walk_depth_first(files, std::move(steps[i].subtree), nullptr, &steps[i].walked);
            }
        },
        [&](std::size_t i) {
            WalkStep& step = steps[i];
            if (!step.is_subtree) {
                visit(step.top);
                step.top = WalkedFolder();
                return;
            }
            for (WalkedFolder& walked : step.walked) {
                visit(walked);
                walked = WalkedFolder();  // let go as soon as it's visited
            }
            step.walked = std::vector<WalkedFolder>();
        });
}

void walk_folders(FileSystem& files, const fs::path& start, const std::function<void(const WalkedFolder&)>& visit)
{
    walk_depth_first(files, start, &visit, nullptr);
}

}  // namespace modfix
