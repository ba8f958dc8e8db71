#include "io/folder_walk.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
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

// A visited folder whose subfolders are still to be walked.
struct PendingFolder {
    WalkedFolder walked;   // its visit, whose listing names the subfolders
    std::size_t next = 0;  // the next subfolder of the visit to look at
};

// Lists and visits `folder`, and puts the visit on `stack` for its
// subfolders; false when it can't be listed. The visit is moved, not
// copied: a deep path costs an allocation for each of its components.
bool visit_one(FileSystem& files, fs::path folder, const std::function<void(const WalkedFolder&)>& visit,
               std::vector<PendingFolder>& stack)
{
    FolderListing listing;
    try {
        listing = files.list_folder(folder);
    } catch (const Error&) {
        return false;
    }
    PendingFolder pending{walked_folder(std::move(folder), std::move(listing))};
    visit(pending.walked);
    stack.push_back(std::move(pending));
    return true;
}

struct AheadFolder;

// Siblings that follow one another in the walk, made and listed by one
// thread one after another: a thread takes work a batch at a time, which
// keeps the threads from waiting on each other for every folder. The
// folders of a batch are made only when a thread takes it, so that a level
// waits as names alone.
struct AheadBatch {
    enum class State { waiting, making, made };
    State state = State::waiting;
    std::vector<std::shared_ptr<AheadFolder>> folders;  // until the walking thread takes them
};

// One folder of a walk that lists ahead.
struct AheadFolder {
    enum class State { waiting, listing, listed, failed };
    fs::path::string_type path;        // as text
    std::vector<std::uint32_t> order;  // its place in the walk: the child indices from the start
    // Changed under the lock; the walking thread may read it without, and
    // then finds `listing`, `to_enter` and `batches` made once it reads
    // listed or failed (stored with release, read with acquire).
    std::atomic<State> state = State::waiting;
    // Made when it is listed: the listing, which its visit takes, and the
    // names of the subfolders to enter, batch_folders to a batch.
    FolderListing listing;
    FolderListing to_enter;
    std::vector<AheadBatch> batches;
};

// The most folders of a batch.
constexpr std::size_t batch_folders = 16;

// A batch of `parent`'s subfolders waiting for a thread to take it.
struct QueuedBatch {
    std::shared_ptr<AheadFolder> parent;
    std::size_t batch = 0;             // index in parent->batches
    std::vector<std::uint32_t> order;  // the place of its first folder in the walk
};

// Earlier in the walk's order (depth first, each folder before what is
// below it) comes out of the queue first.
struct LaterInTheWalk {
    bool operator()(const QueuedBatch& a, const QueuedBatch& b) const { return a.order > b.order; }
};

// Whether no thread has begun to list `folder` (under the lock).
bool is_waiting(const std::shared_ptr<AheadFolder>& folder)
{
    return folder->state.load(std::memory_order_relaxed) == AheadFolder::State::waiting;
}

// Whether `folder` was listed, or failed to be: then what its listing made
// is there to read, with or without the lock.
bool is_listed(const AheadFolder& folder)
{
    const AheadFolder::State state = folder.state.load(std::memory_order_acquire);
    return state == AheadFolder::State::listed || state == AheadFolder::State::failed;
}

// What the walking thread and the listing threads share. The threads sleep
// as seldom as they can and wake each other only when there is something to
// do: the walking thread takes no lock for a folder that is listed already,
// lists folders itself rather than wait while another thread lists the one
// it needs, and wakes the threads that wait for room only once there is
// room for many folders; a listing thread keeps the lock from one folder of
// its batch to the next, and each wakes the others after it lets go of it.
class ListingAhead {
public:
    // The threads start once the walk has found folders enough to share:
    // a small tree is walked by the walking thread alone.
    ListingAhead(FileSystem& files, std::size_t threads) : files_(files), threads_(threads) {}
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

    // The folders of batch `b` of the listed `folder`'s subfolders, made
    // here when no other thread has taken the batch; the folder holds them
    // no longer.
    std::vector<std::shared_ptr<AheadFolder>> enter_batch(AheadFolder& folder, std::size_t b)
    {
        std::unique_lock<std::mutex> lock = lock_soon(mutex_);
        AheadBatch& batch = folder.batches[b];
        if (batch.state == AheadBatch::State::waiting) {
            batch.state = AheadBatch::State::making;
            lock.unlock();
            std::vector<std::shared_ptr<AheadFolder>> folders = batch_of(folder, b);
            lock_soon(lock);
            batch.state = AheadBatch::State::made;
            return folders;
        }
        awaited_batch_ = &batch;
        done_.wait(lock, [&] { return batch.state == AheadBatch::State::made; });
        awaited_batch_ = nullptr;
        return std::move(batch.folders);
    }

    // Lets go of what the listed `folder` held for its subfolders, once the
    // walk is past them. A folder without subfolders to enter is in no
    // other thread's hands: no lock then.
    void leave(AheadFolder& folder)
    {
        std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
        if (!folder.batches.empty()) {
            lock_soon(lock);  // the queue may still hold its batches
        }
        folder.batches.clear();
        folder.to_enter = FolderListing();
    }

    // Waits until `folder` is listed, and counts it as visited. This thread
    // lists it itself when no other thread has begun to; while another
    // thread lists it, this thread lists the folders that no thread has
    // begun rather than sleep: those of `later` (the siblings that follow
    // it) first, then the ones next in the walk's order.
    void wait_for(const std::shared_ptr<AheadFolder>& folder, std::span<const std::shared_ptr<AheadFolder>> later)
    {
        if (!is_listed(*folder)) {
            std::unique_lock<std::mutex> lock = lock_soon(mutex_);
            if (is_waiting(folder)) {
                begin_listing(*folder);
                list(folder, lock);
            }
            auto sibling = later.begin();
            while (folder->state.load(std::memory_order_relaxed) == AheadFolder::State::listing
                   && ahead_ < most_ahead) {
                sibling = std::find_if(sibling, later.end(), is_waiting);
                std::shared_ptr<AheadFolder> other = sibling != later.end() ? *sibling : next_in_queue(lock);
                if (other == nullptr) {
                    break;
                }
                begin_listing(*other);
                list(other, lock);
            }
            awaited_ = folder.get();
            done_.wait(lock, [&] { return is_listed(*folder); });
            awaited_ = nullptr;
        }
        // The threads that wait for room are woken once there is room for
        // many folders, not for each one.
        if (ahead_.fetch_sub(1) == most_ahead - room_that_wakes) {
            std::unique_lock<std::mutex> lock = lock_soon(mutex_);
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
    // Folders to enter found, per thread, before the threads start.
    static constexpr std::size_t folders_per_thread_to_start = 4;

    // Marks the waiting `folder` as listed by this thread (under the lock).
    void begin_listing(AheadFolder& folder)
    {
        folder.state.store(AheadFolder::State::listing, std::memory_order_relaxed);
        ++ahead_;
    }

    // A folder of the queue's first batch that no thread has begun, for the
    // walking thread to list (under `lock`). The batch is made here when no
    // thread has taken it (the lock let go meanwhile) and stays queued for
    // the other threads to list the rest of; batches that the walking
    // thread entered, or whose folders were all begun, are dropped.
    std::shared_ptr<AheadFolder> next_in_queue(std::unique_lock<std::mutex>& lock)
    {
        while (!queue_.empty()) {
            const QueuedBatch& queued = queue_.top();
            std::vector<AheadBatch>& batches = queued.parent->batches;
            if (queued.batch < batches.size()) {
                AheadBatch& batch = batches[queued.batch];
                if (batch.state == AheadBatch::State::waiting) {
                    QueuedBatch taken = queued;
                    queue_.pop();
                    batch.state = AheadBatch::State::making;
                    lock.unlock();
                    std::vector<std::shared_ptr<AheadFolder>> folders = batch_of(*taken.parent, taken.batch);
                    lock_soon(lock);
                    batch.folders = std::move(folders);
                    batch.state = AheadBatch::State::made;  // no one awaits it: the walking thread is here
                    queue_.push(std::move(taken));
                    continue;
                }
                if (batch.state == AheadBatch::State::made) {
                    const auto found = std::find_if(batch.folders.begin(), batch.folders.end(), is_waiting);
                    if (found != batch.folders.end()) {
                        return *found;
                    }
                }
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
            const QueuedBatch queued = queue_.top();
            queue_.pop();
            std::vector<AheadBatch>& batches = queued.parent->batches;
            if (queued.batch >= batches.size()) {
                continue;  // the walk is past it
            }
            AheadBatch& batch = batches[queued.batch];
            std::vector<std::shared_ptr<AheadFolder>> folders;
            if (batch.state == AheadBatch::State::waiting) {
                batch.state = AheadBatch::State::making;
                lock.unlock();
                folders = batch_of(*queued.parent, queued.batch);
                lock_soon(lock);
                batch.folders = folders;  // shared: the walking thread may let them go while they are listed here
                batch.state = AheadBatch::State::made;
                if (awaited_batch_ == &batch) {
                    lock.unlock();
                    done_.notify_one();
                    lock_soon(lock);
                }
            } else if (batch.state == AheadBatch::State::made) {
                // Made by the walking thread, which lists some of them; none
                // are left once it entered the batch.
                folders = batch.folders;
            } else {
                continue;  // the walking thread makes it, and lists its folders itself
            }
            for (const std::shared_ptr<AheadFolder>& folder : folders) {
                if (stopping_) {
                    return;
                }
                if (!is_waiting(folder)) {
                    continue;  // the walking thread took it
                }
                begin_listing(*folder);
                list(folder, lock);
            }
        }
    }

    // The folders of batch `b` of the listed `folder`, made by the thread
    // that marked the batch as making (which needs no lock: what it reads of
    // `folder` stays as it is until the walk is past the batch).
    static std::vector<std::shared_ptr<AheadFolder>> batch_of(const AheadFolder& folder, std::size_t b)
    {
        std::vector<std::shared_ptr<AheadFolder>> folders;
        const fs::path path(folder.path);
        const std::size_t last = std::min(folder.to_enter.size(), (b + 1) * batch_folders);
        folders.reserve(last - b * batch_folders);
        for (std::size_t k = b * batch_folders; k < last; ++k) {
            auto child = std::make_shared<AheadFolder>();
            child->path = (path / folder.to_enter.name(k)).native();
            child->order = folder.order;
            child->order.push_back(static_cast<std::uint32_t>(k));
            folders.push_back(std::move(child));
        }
        return folders;
    }

    // Lists `folder` (marked as listing by this thread) and queues the
    // batches of its subfolders: `lock` is held before and after, and let
    // go while the folder is listed and while other threads are woken.
    void list(const std::shared_ptr<AheadFolder>& folder, std::unique_lock<std::mutex>& lock)
    {
        lock.unlock();
        const fs::path path(folder->path);
        FolderListing listing;
        bool listed = true;
        try {
            listing = files_.list_folder(path);
        } catch (const Error&) {
            listed = false;
        }
        FolderListing to_enter;
        for (std::size_t k = 0; k < listing.size(); ++k) {
            if (listing.is_folder(k) && !listing.is_link(k)) {
                to_enter.add(listing.name(k), true, false, false);
            }
        }
        const std::size_t entering = to_enter.size();
        const std::size_t batch_count = (entering + batch_folders - 1) / batch_folders;
        std::vector<QueuedBatch> queued(batch_count);
        for (std::size_t b = 0; b < batch_count; ++b) {
            queued[b].parent = folder;
            queued[b].batch = b;
            queued[b].order = folder->order;
            queued[b].order.push_back(static_cast<std::uint32_t>(b * batch_folders));
        }
        lock_soon(lock);
        folder->listing = std::move(listing);
        folder->to_enter = std::move(to_enter);
        folder->batches.resize(batch_count);
        for (QueuedBatch& batch : queued) {
            queue_.push(std::move(batch));
        }
        folder->state.store(listed ? AheadFolder::State::listed : AheadFolder::State::failed,
                            std::memory_order_release);
        found_ += entering;  // the folder is no longer this thread's to read
        if (workers_.empty() && found_ >= threads_ * folders_per_thread_to_start) {
            // Only the walking thread lists while there are no threads. They
            // take the lock once this thread lets go of it.
            for (std::size_t i = 0; i < threads_; ++i) {
                workers_.emplace_back([this] { work(); });
            }
        }
        const bool awaited = awaited_ == folder.get();
        // One sleeping thread for each batch that came up, if there is room
        // for it.
        const std::size_t wake = ahead_ < most_ahead ? std::min(batch_count, idle_) : 0;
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
    std::condition_variable done_;    // the folder or batch that the walking thread waits for is ready
    std::priority_queue<QueuedBatch, std::vector<QueuedBatch>, LaterInTheWalk> queue_;
    // Listed (or being listed) and not yet visited: raised under the lock,
    // lowered by the walking thread without it.
    std::atomic<std::size_t> ahead_ = 0;
    std::size_t idle_ = 0;                 // threads waiting for work or for room
    AheadFolder* awaited_ = nullptr;       // the folder that the walking thread waits for
    AheadBatch* awaited_batch_ = nullptr;  // the batch that the walking thread waits for
    bool stopping_ = false;
    const std::size_t threads_;         // to start, all at once
    std::size_t found_ = 0;             // folders to enter found so far (under the lock)
    std::vector<std::thread> workers_;  // started, under the lock, by the walking thread
};

// Visits the listed `folder` with its listing, which the folder holds no
// longer: the names of the subfolders to enter are kept apart.
void visit_kept(AheadFolder& folder, const std::function<void(const WalkedFolder&)>& visit)
{
    visit(walked_folder(fs::path(folder.path), std::move(folder.listing)));
}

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
    // Depth first: each folder with the index of its next child to enter
    // and the batch of its children that this index is in.
    struct Entered {
        std::shared_ptr<AheadFolder> folder;
        std::size_t next = 0;
        std::vector<std::shared_ptr<AheadFolder>> batch;
    };
    std::vector<Entered> stack;
    ahead.wait_for(root, {});
    if (root->state == AheadFolder::State::failed) {
        return;
    }
    visit_kept(*root, visit);
    stack.push_back({root, 0, {}});
    while (!stack.empty()) {
        Entered& top = stack.back();
        if (top.next == top.folder->to_enter.size()) {
            ahead.leave(*top.folder);
            stack.pop_back();
            continue;
        }
        if (top.next % batch_folders == 0) {
            top.batch = ahead.enter_batch(*top.folder, top.next / batch_folders);  // the one before is let go
        }
        const std::size_t in_batch = top.next % batch_folders;
        std::shared_ptr<AheadFolder> child = std::move(top.batch[in_batch]);  // the walk comes to it once
        ++top.next;
        ahead.wait_for(child, std::span<const std::shared_ptr<AheadFolder>>(top.batch).subspan(in_batch + 1));
        if (child->state == AheadFolder::State::failed) {
            continue;
        }
        visit_kept(*child, visit);
        stack.push_back({std::move(child), 0, {}});
    }
}

void walk_folders(FileSystem& files, const fs::path& start, const std::function<void(const WalkedFolder&)>& visit)
{
    std::vector<PendingFolder> stack;
    visit_one(files, start, visit, stack);
    while (!stack.empty()) {
        PendingFolder& top = stack.back();
        const WalkedFolder& walked = top.walked;
        while (top.next < walked.folder_count() && walked.folder_is_link(top.next)) {
            ++top.next;  // a link to a folder is never entered
        }
        if (top.next == walked.folder_count()) {
            stack.pop_back();
            continue;
        }
        fs::path child = walked.path / walked.folder(top.next);
        ++top.next;
        visit_one(files, std::move(child), visit, stack);
    }
}

}  // namespace modfix
