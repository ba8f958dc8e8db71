#include "io/folder_walk.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <queue>
#include <span>
#include <thread>
#include <utility>

#include "base/lock_soon.h"
#include "io/io_error.h"

namespace modfix {

namespace fs = std::filesystem;

namespace {

// A visited folder whose subfolders are still to be walked.
struct PendingFolder {
    fs::path path;
    std::vector<fs::path> to_enter;  // subfolders to descend into, in order
    std::size_t next = 0;
};

// The visit of `folder` with `entries`; the subfolders to enter (no links)
// go to `to_enter`.
WalkedFolder walked_folder(const fs::path& folder, std::vector<FolderEntry> entries, std::vector<fs::path>& to_enter)
{
    WalkedFolder walked;
    walked.path = folder;
    for (FolderEntry& entry : entries) {
        walked.has_links = walked.has_links || entry.is_link;
        if (entry.is_folder) {
            if (!entry.is_link) {
                to_enter.push_back(entry.name);
            }
            walked.folders.push_back(std::move(entry.name));
            walked.folder_is_link.push_back(entry.is_link);
        } else {
            walked.files.push_back(std::move(entry.name));
            walked.file_is_plain.push_back(entry.is_regular_file && !entry.is_link);
        }
    }
    return walked;
}

bool visit_one(FileSystem& files, const fs::path& folder, const std::function<void(const WalkedFolder&)>& visit,
               std::vector<PendingFolder>& stack)
{
    std::vector<FolderEntry> entries;
    try {
        entries = files.list_folder(folder);
    } catch (const Error&) {
        return false;
    }
    PendingFolder pending;
    pending.path = folder;
    visit(walked_folder(folder, std::move(entries), pending.to_enter));
    stack.push_back(std::move(pending));
    return true;
}

// One folder of a walk that lists ahead.
struct AheadFolder {
    enum class State { waiting, listing, listed, failed };
    fs::path::string_type path;        // as text: a whole level of a large tree waits at once
    std::vector<std::uint32_t> order;  // its place in the walk: the child indices from the start
    // Changed under the lock; the walking thread may read it without, and
    // then finds `walked` and `children` made once it reads listed or failed.
    std::atomic<State> state = State::waiting;
    WalkedFolder walked;
    std::vector<std::shared_ptr<AheadFolder>> children;  // made when it is listed
};

// Siblings that follow one another in the walk, listed by one thread one
// after another: a thread takes work a batch at a time, which keeps the
// threads from waiting on each other for every folder.
using AheadBatch = std::vector<std::shared_ptr<AheadFolder>>;

// The most folders of a batch.
constexpr std::size_t batch_folders = 16;

// Earlier in the walk's order (depth first, each folder before what is
// below it) comes out of the queue first.
struct LaterInTheWalk {
    bool operator()(const AheadBatch& a, const AheadBatch& b) const { return a.front()->order > b.front()->order; }
};

bool is_waiting(const std::shared_ptr<AheadFolder>& folder)
{
    return folder->state == AheadFolder::State::waiting;
}

// What the walking thread and the listing threads share. The threads sleep
// as seldom as they can and wake each other only when there is something to
// do: the walking thread takes no lock for a folder that is listed already,
// lists folders itself rather than wait while another thread lists the one
// it needs, and wakes the threads that wait for room only once there is
// room for many folders; a listing thread keeps the lock from one folder of
// its batch to the next.
class ListingAhead {
public:
    ListingAhead(FileSystem& files, std::size_t threads) : files_(files)
    {
        for (std::size_t i = 0; i < threads; ++i) {
            workers_.emplace_back([this] { work(); });
        }
    }
    ListingAhead(const ListingAhead&) = delete;
    ListingAhead& operator=(const ListingAhead&) = delete;
    ~ListingAhead()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wanted_.notify_all();
        for (std::thread& worker : workers_) {
            worker.join();
        }
    }

    // Waits until `folder` is listed, and counts it as visited. This thread
    // lists it itself when no other thread has begun to; while another
    // thread lists it, this thread lists the folders that no thread has
    // begun rather than sleep: those of `later` (the siblings that follow
    // it) first, then the ones next in the walk's order.
    void wait_for(AheadFolder* folder, std::span<const std::shared_ptr<AheadFolder>> later)
    {
        if (!is_listed(folder)) {
            std::unique_lock<std::mutex> lock = lock_soon(mutex_);
            if (folder->state == AheadFolder::State::waiting) {
                begin_listing(folder);
                list(folder, lock);
            }
            auto sibling = later.begin();
            while (folder->state == AheadFolder::State::listing && ahead_ < most_ahead) {
                sibling = std::find_if(sibling, later.end(), is_waiting);
                AheadFolder* other = sibling != later.end() ? sibling->get() : next_in_queue();
                if (other == nullptr) {
                    break;
                }
                begin_listing(other);
                list(other, lock);
            }
            awaited_ = folder;
            done_.wait(lock, [&] { return is_listed(folder); });
            awaited_ = nullptr;
        }
        // The threads that wait for room are woken once there is room for
        // many folders, not for each one.
        if (ahead_.fetch_sub(1) == most_ahead - room_that_wakes) {
            std::unique_lock<std::mutex> lock(mutex_);
            const bool wake = idle_ > 0 && !queue_.empty();
            lock.unlock();
            if (wake) {
                wanted_.notify_all();
            }
        }
    }

private:
    // How many folders may be listed and not yet visited, about.
    static constexpr std::size_t most_ahead = 1024;
    // How far below most_ahead the folders ahead fall before the threads
    // that wait for room are woken.
    static constexpr std::size_t room_that_wakes = 64;

    static bool is_listed(const AheadFolder* folder)
    {
        const AheadFolder::State state = folder->state;
        return state == AheadFolder::State::listed || state == AheadFolder::State::failed;
    }

    // Marks `folder` (waiting) as listed by this thread (under the lock).
    void begin_listing(AheadFolder* folder)
    {
        folder->state = AheadFolder::State::listing;
        ++ahead_;
    }

    // The first folder of the queue's first batch that no thread has begun
    // (under the lock); batches whose folders were all begun are dropped.
    AheadFolder* next_in_queue()
    {
        while (!queue_.empty()) {
            const AheadBatch& batch = queue_.top();
            if (const auto found = std::find_if(batch.begin(), batch.end(), is_waiting); found != batch.end()) {
                return found->get();
            }
            queue_.pop();
        }
        return nullptr;
    }

    void work()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (!stopping_ && (queue_.empty() || ahead_ >= most_ahead)) {
                ++idle_;
                wanted_.wait(lock, [&] { return stopping_ || (!queue_.empty() && ahead_ < most_ahead); });
                --idle_;
            }
            if (stopping_) {
                return;
            }
            const AheadBatch batch = queue_.top();
            queue_.pop();
            for (const std::shared_ptr<AheadFolder>& folder : batch) {
                if (stopping_) {
                    return;
                }
                if (folder->state != AheadFolder::State::waiting) {
                    continue;  // the walking thread took it
                }
                begin_listing(folder.get());
                list(folder.get(), lock);
            }
        }
    }

    // Lists `folder` (marked as listing by this thread), makes its children
    // and queues them: `lock` is held before and after, and let go while
    // the folder is listed.
    void list(AheadFolder* folder, std::unique_lock<std::mutex>& lock)
    {
        lock.unlock();
        const fs::path path(folder->path);
        std::vector<FolderEntry> entries;
        bool listed = true;
        try {
            entries = files_.list_folder(path);
        } catch (const Error&) {
            listed = false;
        }
        std::vector<fs::path> to_enter;
        if (listed) {
            folder->walked = walked_folder(path, std::move(entries), to_enter);
        }
        std::vector<std::shared_ptr<AheadFolder>> children;
        children.reserve(to_enter.size());
        std::vector<AheadBatch> batches;
        for (std::size_t i = 0; i < to_enter.size(); ++i) {
            auto child = std::make_shared<AheadFolder>();
            child->path = (path / to_enter[i]).native();
            child->order = folder->order;
            child->order.push_back(static_cast<std::uint32_t>(i));
            if (i % batch_folders == 0) {
                batches.emplace_back();
            }
            batches.back().push_back(child);  // shared: a folder that this thread visited may still wait in the queue
            children.push_back(std::move(child));
        }
        lock_soon(lock);
        folder->children = std::move(children);
        for (AheadBatch& batch : batches) {
            queue_.push(std::move(batch));
        }
        folder->state = listed ? AheadFolder::State::listed : AheadFolder::State::failed;
        const bool awaited = awaited_ == folder;
        // One sleeping thread for each batch that came up, if there is room
        // for it.
        const std::size_t wake = ahead_ < most_ahead ? std::min(batches.size(), idle_) : 0;
        if (!awaited && wake == 0) {
            return;
        }
        lock.unlock();
        if (awaited) {
            done_.notify_one();  // only the walking thread waits for listings
        }
        for (std::size_t woken = 0; woken < wake; ++woken) {
            wanted_.notify_one();
        }
        lock_soon(lock);
    }

    FileSystem& files_;
    std::mutex mutex_;
    std::condition_variable wanted_;  // work was queued, or visits made room
    std::condition_variable done_;    // the folder that the walking thread waits for was listed
    std::priority_queue<AheadBatch, std::vector<AheadBatch>, LaterInTheWalk> queue_;
    // Listed (or being listed) and not yet visited: raised under the lock,
    // lowered by the walking thread without it.
    std::atomic<std::size_t> ahead_ = 0;
    std::size_t idle_ = 0;            // threads waiting for work or for room
    AheadFolder* awaited_ = nullptr;  // the folder that the walking thread waits for
    bool stopping_ = false;
    std::vector<std::thread> workers_;  // last: they start once the rest is made
};

}  // namespace

void walk_folders_listing_ahead(FileSystem& files, const fs::path& start,
                                const std::function<void(const WalkedFolder&)>& visit, std::size_t threads)
{
    if (threads < 2 || !files.works_concurrently()) {
        walk_folders(files, start, visit);
        return;
    }
    auto root = std::make_shared<AheadFolder>();
    root->path = start.native();
    ListingAhead ahead(files, threads);
    // Depth first: each folder with the index of its next child to enter.
    std::vector<std::pair<AheadFolder*, std::size_t>> stack;
    ahead.wait_for(root.get(), {});
    if (root->state == AheadFolder::State::failed) {
        return;
    }
    visit(root->walked);
    root->walked = WalkedFolder();
    stack.emplace_back(root.get(), 0);
    while (!stack.empty()) {
        auto& [folder, next] = stack.back();
        if (next > 0) {
            folder->children[next - 1].reset();  // its whole subtree was visited
        }
        if (next == folder->children.size()) {
            folder->children.clear();
            stack.pop_back();
            continue;
        }
        AheadFolder* child = folder->children[next].get();
        ++next;
        ahead.wait_for(child, std::span(folder->children).subspan(next));
        if (child->state == AheadFolder::State::failed) {
            continue;
        }
        visit(child->walked);
        child->walked = WalkedFolder();
        stack.emplace_back(child, 0);
    }
}

void walk_folders(FileSystem& files, const fs::path& start, const std::function<void(const WalkedFolder&)>& visit)
{
    std::vector<PendingFolder> stack;
    visit_one(files, start, visit, stack);
    while (!stack.empty()) {
        PendingFolder& top = stack.back();
        if (top.next == top.to_enter.size()) {
            stack.pop_back();
            continue;
        }
        const fs::path child = top.path / top.to_enter[top.next];
        ++top.next;
        visit_one(files, child, visit, stack);
    }
}

}  // namespace modfix
