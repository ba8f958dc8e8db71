#include "io/folder_walk.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <utility>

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

// Names one after another in one text: name k is text[ends[k-1], ends[k]).
// A walk that lists ahead keeps its waiting names so: a whole level of a
// large tree waits at once, and a path object for each name would cost
// several times its characters.
struct FolderNames {
    fs::path::string_type text;
    std::vector<std::uint32_t> ends;
};

// The names of `entries`, in order.
FolderNames folder_names(const std::vector<FolderEntry>& entries)
{
    FolderNames names;
    std::size_t size = 0;
    for (const FolderEntry& entry : entries) {
        size += entry.name.native().size();
    }
    names.text.reserve(size);
    names.ends.reserve(entries.size());
    for (const FolderEntry& entry : entries) {
        names.text += entry.name.native();
        names.ends.push_back(static_cast<std::uint32_t>(names.text.size()));
    }
    return names;
}

// Name k of `names`.
fs::path folder_name(const FolderNames& names, std::size_t k)
{
    const std::size_t first = k == 0 ? 0 : names.ends[k - 1];
    return {names.text.substr(first, names.ends[k] - first)};
}

// A folder's listing as a walk that lists ahead keeps it, from the listing
// until the walk is past the folder: the entries' names, and per name what
// the listing told of it.
struct KeptListing {
    // The bits of `kinds`.
    static constexpr std::uint8_t folder = 1;
    static constexpr std::uint8_t link = 2;
    static constexpr std::uint8_t regular_file = 4;
    FolderNames names;
    std::vector<std::uint8_t> kinds;
};

KeptListing kept_listing(const std::vector<FolderEntry>& entries)
{
    KeptListing kept;
    kept.names = folder_names(entries);
    kept.kinds.reserve(entries.size());
    for (const FolderEntry& entry : entries) {
        std::uint8_t kind = 0;
        kind |= entry.is_folder ? KeptListing::folder : 0;
        kind |= entry.is_link ? KeptListing::link : 0;
        kind |= entry.is_regular_file ? KeptListing::regular_file : 0;
        kept.kinds.push_back(kind);
    }
    return kept;
}

// The entries of a kept listing, as they were listed.
std::vector<FolderEntry> listed_entries(const KeptListing& kept)
{
    std::vector<FolderEntry> entries(kept.kinds.size());
    for (std::size_t k = 0; k < entries.size(); ++k) {
        entries[k].name = folder_name(kept.names, k);
        entries[k].is_folder = (kept.kinds[k] & KeptListing::folder) != 0;
        entries[k].is_link = (kept.kinds[k] & KeptListing::link) != 0;
        entries[k].is_regular_file = (kept.kinds[k] & KeptListing::regular_file) != 0;
    }
    return entries;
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
    State state = State::waiting;
    // Made when it is listed: the listing, and the subfolders to enter (by
    // their index in it), batch_folders to a batch.
    KeptListing listing;
    std::vector<std::uint32_t> to_enter;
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

// What the walking thread and the listing threads share.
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

    // The folders of batch `b` of the listed `folder`'s subfolders, made
    // here when no other thread has taken the batch; the folder holds them
    // no longer.
    std::vector<std::shared_ptr<AheadFolder>> enter_batch(AheadFolder& folder, std::size_t b)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        AheadBatch& batch = folder.batches[b];
        if (batch.state == AheadBatch::State::waiting) {
            batch.state = AheadBatch::State::making;
            lock.unlock();
            std::vector<std::shared_ptr<AheadFolder>> folders = batch_of(folder, b);
            lock.lock();
            batch.state = AheadBatch::State::made;
            return folders;
        }
        awaited_batch_ = &batch;
        done_.wait(lock, [&] { return batch.state == AheadBatch::State::made; });
        awaited_batch_ = nullptr;
        return std::move(batch.folders);
    }

    // Lets go of what the listed `folder` held for its subfolders, once the
    // walk is past them.
    void leave(AheadFolder& folder)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        folder.batches.clear();
        folder.to_enter = std::vector<std::uint32_t>();
        folder.listing = KeptListing();
    }

    // Waits until `folder` is listed (listing it on this thread when no
    // other thread has begun to), and counts it as visited.
    void wait_for(const std::shared_ptr<AheadFolder>& folder)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (folder->state == AheadFolder::State::waiting) {
            folder->state = AheadFolder::State::listing;
            ++ahead_;  // counted as the other threads count theirs
            lock.unlock();
            list(folder);
            lock.lock();
        }
        awaited_ = folder.get();
        done_.wait(lock, [&] { return folder->state != AheadFolder::State::listing; });
        awaited_ = nullptr;
        const bool made_room = ahead_-- == most_ahead;
        lock.unlock();
        if (made_room) {
            wanted_.notify_one();
        }
    }

private:
    // How many folders may be listed and not yet visited, about.
    static constexpr std::size_t most_ahead = 1024;

    void work()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wanted_.wait(lock, [&] { return stopping_ || (!queue_.empty() && ahead_ < most_ahead); });
            if (stopping_) {
                return;
            }
            const QueuedBatch queued = queue_.top();
            queue_.pop();
            std::vector<AheadBatch>& batches = queued.parent->batches;
            if (queued.batch >= batches.size() || batches[queued.batch].state != AheadBatch::State::waiting) {
                continue;  // the walking thread took it, and may be past it
            }
            AheadBatch& batch = batches[queued.batch];
            batch.state = AheadBatch::State::making;
            lock.unlock();
            const std::vector<std::shared_ptr<AheadFolder>> folders = batch_of(*queued.parent, queued.batch);
            lock.lock();
            batch.folders = folders;  // shared: the walking thread may let them go while they are listed here
            batch.state = AheadBatch::State::made;
            if (awaited_batch_ == &batch) {
                done_.notify_one();
            }
            for (const std::shared_ptr<AheadFolder>& folder : folders) {
                if (stopping_) {
                    return;
                }
                if (folder->state != AheadFolder::State::waiting) {
                    continue;  // the walking thread took it
                }
                folder->state = AheadFolder::State::listing;
                ++ahead_;
                lock.unlock();
                list(folder);
                lock.lock();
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
            child->path = (path / folder_name(folder.listing.names, folder.to_enter[k])).native();
            child->order = folder.order;
            child->order.push_back(static_cast<std::uint32_t>(k));
            folders.push_back(std::move(child));
        }
        return folders;
    }

    // Lists `folder` (marked as listing by the caller) and queues the
    // batches of its subfolders.
    void list(const std::shared_ptr<AheadFolder>& folder)
    {
        const fs::path path(folder->path);
        std::vector<FolderEntry> entries;
        bool listed = true;
        try {
            entries = files_.list_folder(path);
        } catch (const Error&) {
            listed = false;
        }
        KeptListing listing = kept_listing(entries);
        std::vector<std::uint32_t> to_enter;
        for (std::size_t k = 0; k < entries.size(); ++k) {
            if (entries[k].is_folder && !entries[k].is_link) {
                to_enter.push_back(static_cast<std::uint32_t>(k));
            }
        }
        entries = std::vector<FolderEntry>();
        const std::size_t batch_count = (to_enter.size() + batch_folders - 1) / batch_folders;
        std::vector<QueuedBatch> queued(batch_count);
        for (std::size_t b = 0; b < batch_count; ++b) {
            queued[b].parent = folder;
            queued[b].batch = b;
            queued[b].order = folder->order;
            queued[b].order.push_back(static_cast<std::uint32_t>(b * batch_folders));
        }
        bool awaited = false;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            folder->listing = std::move(listing);
            folder->to_enter = std::move(to_enter);
            folder->batches.resize(batch_count);
            for (QueuedBatch& batch : queued) {
                queue_.push(std::move(batch));
            }
            folder->state = listed ? AheadFolder::State::listed : AheadFolder::State::failed;
            awaited = awaited_ == folder.get();
        }
        if (awaited) {
            done_.notify_one();  // only the walking thread waits for listings
        }
        // One thread more for each batch that came up.
        for (std::size_t woken = 0; woken < batch_count && woken < workers_.size(); ++woken) {
            wanted_.notify_one();
        }
    }

    FileSystem& files_;
    std::mutex mutex_;
    std::condition_variable wanted_;  // work was queued, or a visit made room
    std::condition_variable done_;    // the folder or batch that the walking thread waits for is ready
    std::priority_queue<QueuedBatch, std::vector<QueuedBatch>, LaterInTheWalk> queue_;
    std::size_t ahead_ = 0;                // listed (or being listed) and not yet visited
    AheadFolder* awaited_ = nullptr;       // the folder that the walking thread waits for
    AheadBatch* awaited_batch_ = nullptr;  // the batch that the walking thread waits for
    bool stopping_ = false;
    std::vector<std::thread> workers_;  // last: they start once the rest is made
};

// Visits the listed `folder`.
void visit_kept(const AheadFolder& folder, const std::function<void(const WalkedFolder&)>& visit)
{
    std::vector<fs::path> to_enter;  // kept by the folder already
    visit(walked_folder(fs::path(folder.path), listed_entries(folder.listing), to_enter));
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
    ahead.wait_for(root);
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
        std::shared_ptr<AheadFolder> child = top.batch[top.next % batch_folders];
        ++top.next;
        ahead.wait_for(child);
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
