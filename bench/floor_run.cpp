// The floor of a default run: only the file work that a run on a mods tree
// cannot avoid, done as cheaply as this system allows, to hold a run's time
// and system calls against.
//
//   floor_run [--threads N] [--load-only] DIR [FIXED]
//
// DIR is the tree to work on (a fresh copy of a tree that modfix has not
// fixed yet). FIXED, when given, is another copy of the same tree that a run
// of modfix has fixed: a file of FIXED with a backup beside it that DIR lacks
// ("DISABLED {name}.bak" for an INI file, "{name}.bak" for any other file) is
// a file the run changed, and FIXED holds the bytes the run wrote to it; a
// file of FIXED that DIR lacks and that is no such backup is a file the run
// created. These are read into memory first, outside the timing.
//
// Then, timed: every folder below DIR is listed once (open, getdents64 until
// it returns nothing, close); every mod INI file (the names discovery keeps)
// is opened, fstat'ed, read with one read and closed; every other file the run
// changed (a blend buffer that it remapped) is read the same way, as the
// remap needs its bytes; and every changed file is replaced: a temporary
// file in its folder is created, written and closed, the file is linked to
// its backup's name and the temporary file is renamed over it. A created file
// is written to a temporary file that is renamed to its name. No fsync, no
// owner kept, no second look at anything: the names are resolved against the
// open folder. Without FIXED nothing changes, and the work is the read-only
// walk of a second run.
//
// With --threads N (default 1) the folders two levels below DIR (the mods, or
// the packs, of each character) are shared out to N threads, each taking the
// next one when it is done; the top two levels are listed first on the main
// thread. With one thread no thread is started. --load-only loads FIXED and
// stops, so that its system calls can be taken from those of a whole run.
//
// Prints one line: folders=... ini_files=... ini_bytes=... replaced=...
// created=... written_bytes=... threads=... load_ms=... work_ms=...
// work_user_ms=... work_system_ms=... where work_ms is the wall time of the
// timed work alone and the last two its CPU time (all threads). Linux only.

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "rules/collect_ini_files.h"

namespace fs = std::filesystem;

namespace {

// What the run did to one file of a folder.
struct Change {
    std::string name;
    std::string backup;  // empty for a file that the run created
    std::vector<char> bytes;
};

// The changes of the whole tree, by the folder's path relative to its root
// ("" for the root itself, "a/b" below it).
using Changes = std::unordered_map<std::string, std::vector<Change>>;

// Throws the error of the last system call, naming what failed and where.
[[noreturn]] void fail(const std::string& what, const std::string& path)
{
    throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

// The whole content of `file`; used only while loading, outside the timing.
std::vector<char> read_whole(const fs::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (stream.bad()) {
        throw std::runtime_error("cannot read " + file.string());
    }
    return bytes;
}

// The name of the file that `backup` (a file name) keeps, when the folder
// `fixed_folder` holds it; empty when it is no backup.
std::string backed_up_name(const fs::path& fixed_folder, const std::string& backup)
{
    constexpr std::string_view suffix = ".bak";
    constexpr std::string_view disabled = "DISABLED ";
    if (!backup.ends_with(suffix)) {
        return {};
    }
    std::string name = backup.substr(0, backup.size() - suffix.size());
    std::error_code error;
    if (!name.empty() && fs::is_regular_file(fixed_folder / name, error)) {
        return name;
    }
    if (name.starts_with(disabled)) {
        name.erase(0, disabled.size());
        if (!name.empty() && fs::is_regular_file(fixed_folder / name, error)) {
            return name;
        }
    }
    return {};
}

// The files that the run which fixed `fixed` changed or created in `tree`,
// with their new bytes.
Changes load_changes(const fs::path& tree, const fs::path& fixed)
{
    Changes changes;
    std::vector<std::pair<std::string, std::string>> backups;  // (relative folder, backup name)
    std::vector<std::pair<std::string, std::string>> absent;   // files of `fixed` that `tree` lacks
    for (fs::recursive_directory_iterator it(fixed), end; it != end; ++it) {
        std::error_code error;
        if (!it->is_regular_file(error) || it->is_symlink(error)) {
            continue;
        }
        const fs::path relative = it->path().lexically_relative(fixed);
        if (fs::exists(tree / relative, error)) {
            continue;
        }
        const std::string folder = relative.parent_path().generic_string();
        const std::string name = relative.filename().string();
        const std::string kept = backed_up_name(it->path().parent_path(), name);
        if (kept.empty()) {
            absent.emplace_back(folder, name);
        } else {
            backups.emplace_back(folder, name);
            changes[folder].push_back(Change{kept, name, read_whole(it->path().parent_path() / kept)});
        }
    }
    for (auto& [folder, name] : absent) {
        changes[folder].push_back(Change{name, {}, read_whole(fixed / folder / name)});
    }
    return changes;
}

// Counts of the timed work, one set per thread, added up at the end.
struct Tally {
    std::size_t folders = 0;
    std::size_t ini_files = 0;
    std::uintmax_t ini_bytes = 0;
    std::size_t replaced = 0;
    std::size_t created = 0;
    std::uintmax_t written_bytes = 0;

    void add(const Tally& other)
    {
        folders += other.folders;
        ini_files += other.ini_files;
        ini_bytes += other.ini_bytes;
        replaced += other.replaced;
        created += other.created;
        written_bytes += other.written_bytes;
    }
};

// One thread's share of the work: its read buffer, its temporary names.
class Worker {
public:
    Worker(const Changes& changes, std::size_t index) : changes_(changes), index_(index), buffer_(1 << 20) {}

    // Lists the folder `name` of the open folder `parent` (its path relative
    // to the root is `relative`), reads and replaces its files, and goes on
    // into its subfolders, or hands them to `defer` (with the folder's open
    // descriptor, which the caller then closes) when that is given.
    void work_on(int parent, const std::string& name, const std::string& relative,
                 std::vector<std::pair<int, std::string>>* defer = nullptr, int* kept_open = nullptr);

    // What this worker has done so far.
    const Tally& tally() const { return tally_; }

private:
    struct Entry {
        std::string name;
        unsigned char type;
    };

    // The entries of the open folder, "." and ".." left out.
    std::vector<Entry> list(int folder, const std::string& relative);
    // Opens, fstat's, reads and closes a file; its permission bits.
    mode_t read_file(int folder, const std::string& name, const std::string& relative, std::uintmax_t& bytes);
    // Writes the change's bytes to a new temporary file with `mode`, links
    // the file to its backup's name (when it has one) and renames the
    // temporary file over it.
    void write_new(int folder, const Change& change, mode_t mode, const std::string& relative);

    const Changes& changes_;
    std::size_t index_;
    std::size_t temporaries_ = 0;
    std::vector<char> buffer_;
    Tally tally_;
};

std::vector<Worker::Entry> Worker::list(int folder, const std::string& relative)
{
    std::vector<Entry> entries;
    for (;;) {
        const ssize_t got = ::getdents64(folder, buffer_.data(), buffer_.size());
        if (got < 0) {
            fail("cannot list", relative);
        }
        if (got == 0) {
            return entries;
        }
        for (ssize_t at = 0; at < got;) {
            dirent64 entry{};
            std::memcpy(&entry, buffer_.data() + at, std::min(sizeof entry, static_cast<std::size_t>(got - at)));
            const char* entry_name = buffer_.data() + at + offsetof(dirent64, d_name);
            at += entry.d_reclen;
            if (std::strcmp(entry_name, ".") != 0 && std::strcmp(entry_name, "..") != 0) {
                entries.push_back(Entry{entry_name, entry.d_type});
            }
        }
    }
}

mode_t Worker::read_file(int folder, const std::string& name, const std::string& relative, std::uintmax_t& bytes)
{
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fail("cannot open", relative + "/" + name);
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        fail("cannot look at", relative + "/" + name);
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    if (buffer_.size() <= size) {
        buffer_.resize(size + 1);
    }
    // A regular file gives fewer bytes than asked for only at its end.
    ssize_t got = 0;
    while ((got = ::read(fd, buffer_.data(), buffer_.size())) > 0) {
        bytes += static_cast<std::uintmax_t>(got);
        if (static_cast<std::size_t>(got) < buffer_.size()) {
            break;
        }
    }
    if (got < 0) {
        fail("cannot read", relative + "/" + name);
    }
    ::close(fd);
    return status.st_mode & 07777;
}

void Worker::write_new(int folder, const Change& change, mode_t mode, const std::string& relative)
{
    const std::string temporary = ".floor-" + std::to_string(index_) + "-" + std::to_string(temporaries_++) + ".tmp";
    const int fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        fail("cannot create", relative + "/" + temporary);
    }
    for (std::size_t done = 0; done < change.bytes.size();) {
        const ssize_t wrote = ::write(fd, change.bytes.data() + done, change.bytes.size() - done);
        if (wrote < 0) {
            fail("cannot write", relative + "/" + temporary);
        }
        done += static_cast<std::size_t>(wrote);
    }
    if (::close(fd) != 0) {
        fail("cannot write", relative + "/" + temporary);
    }
    if (!change.backup.empty() && ::linkat(folder, change.name.c_str(), folder, change.backup.c_str(), 0) != 0) {
        fail("cannot link", relative + "/" + change.backup);
    }
    if (::renameat(folder, temporary.c_str(), folder, change.name.c_str()) != 0) {
        fail("cannot rename", relative + "/" + temporary);
    }
    tally_.written_bytes += change.bytes.size();
    ++(change.backup.empty() ? tally_.created : tally_.replaced);
}

void Worker::work_on(int parent, const std::string& name, const std::string& relative,
                     std::vector<std::pair<int, std::string>>* defer, int* kept_open)
{
    const int folder = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        fail("cannot open", relative);
    }
    ++tally_.folders;
    const std::vector<Entry> entries = list(folder, relative);
    const auto found = changes_.find(relative);
    const std::vector<Change>* here = found == changes_.end() ? nullptr : &found->second;
    const auto change_of = [&](const std::string& file) -> const Change* {
        if (here != nullptr) {
            for (const Change& change : *here) {
                if (change.name == file) {
                    return &change;
                }
            }
        }
        return nullptr;
    };
    std::vector<std::string> subfolders;
    for (const Entry& entry : entries) {
        unsigned char type = entry.type;
        if (type == DT_UNKNOWN) {
            struct stat status {};
            if (::fstatat(folder, entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
                fail("cannot look at", relative + "/" + entry.name);
            }
            type = S_ISDIR(status.st_mode) ? DT_DIR : (S_ISREG(status.st_mode) ? DT_REG : DT_LNK);
        }
        if (type == DT_DIR) {
            subfolders.push_back(entry.name);
            continue;
        }
        if (type != DT_REG) {
            continue;
        }
        const Change* change = change_of(entry.name);
        const bool ini = modfix::is_mod_ini_name(entry.name);
        if (!ini && change == nullptr) {
            continue;
        }
        std::uintmax_t bytes = 0;
        const mode_t mode = read_file(folder, entry.name, relative, bytes);
        if (ini) {
            ++tally_.ini_files;
            tally_.ini_bytes += bytes;
        }
        if (change != nullptr) {
            write_new(folder, *change, mode, relative);
        }
    }
    if (here != nullptr) {
        for (const Change& change : *here) {
            if (change.backup.empty()) {
                write_new(folder, change, 0644, relative);
            }
        }
    }
    for (const std::string& subfolder : subfolders) {
        const std::string below = relative.empty() ? subfolder : relative + "/" + subfolder;
        if (defer != nullptr) {
            defer->emplace_back(folder, below);
        } else {
            work_on(folder, subfolder, below);
        }
    }
    if (kept_open != nullptr) {
        *kept_open = folder;
    } else {
        ::close(folder);
    }
}

// The CPU time that this process has taken so far, user and system, in ms.
std::pair<double, double> cpu_ms()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) * 1000.0 + static_cast<double>(time.tv_usec) / 1000.0;
    };
    return {ms(usage.ru_utime), ms(usage.ru_stime)};
}

// The name of `relative`'s last component.
std::string last_name(const std::string& relative)
{
    const std::size_t slash = relative.rfind('/');
    return slash == std::string::npos ? relative : relative.substr(slash + 1);
}

// The timed work on `tree` with `threads` threads (the calling one
// included); what was done. The first error stops every thread and is thrown.
Tally run(const fs::path& tree, const Changes& changes, std::size_t threads)
{
    Worker main_worker(changes, 0);
    if (threads <= 1) {
        main_worker.work_on(AT_FDCWD, tree.string(), "");
        return main_worker.tally();
    }
    // The root and the folders right below it on this thread; what lies
    // below those is shared out.
    std::vector<std::pair<int, std::string>> characters;
    std::vector<int> open_folders;
    int root = -1;
    main_worker.work_on(AT_FDCWD, tree.string(), "", &characters, &root);
    open_folders.push_back(root);
    std::vector<std::pair<int, std::string>> items;
    for (const auto& [parent, relative] : characters) {
        int folder = -1;
        main_worker.work_on(parent, last_name(relative), relative, &items, &folder);
        open_folders.push_back(folder);
    }
    std::atomic<std::size_t> next{0};
    std::vector<Worker> workers;
    workers.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        workers.emplace_back(changes, i + 1);
    }
    const auto share = [&](Worker& worker) {
        for (std::size_t i = next++; i < items.size(); i = next++) {
            worker.work_on(items[i].first, last_name(items[i].second), items[i].second);
        }
    };
    std::exception_ptr failure;
    std::mutex failure_mutex;
    {
        std::vector<std::jthread> pool;
        for (std::size_t i = 1; i < threads; ++i) {
            pool.emplace_back([&, i] {
                try {
                    share(workers[i]);
                } catch (...) {
                    const std::scoped_lock lock(failure_mutex);
                    failure = std::current_exception();
                    next = items.size();
                }
            });
        }
        try {
            share(workers[0]);
        } catch (...) {
            const std::scoped_lock lock(failure_mutex);
            failure = std::current_exception();
            next = items.size();
        }
    }
    for (const int folder : open_folders) {
        ::close(folder);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    Tally total = main_worker.tally();
    for (const Worker& worker : workers) {
        total.add(worker.tally());
    }
    return total;
}

}  // namespace

int main(int argc, char** argv)
{
    std::size_t threads = 1;
    bool load_only = false;
    std::vector<std::string> folders;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--threads" && i + 1 < argc) {
            threads = std::stoul(argv[++i]);
        } else if (argument == "--load-only") {
            load_only = true;
        } else {
            folders.emplace_back(argument);
        }
    }
    if (folders.empty() || folders.size() > 2 || threads == 0) {
        std::cerr << "usage: floor_run [--threads N] [--load-only] DIR [FIXED]\n";
        return 2;
    }
    try {
        using Clock = std::chrono::steady_clock;
        const auto started = Clock::now();
        const Changes changes = folders.size() == 2 ? load_changes(folders[0], folders[1]) : Changes{};
        const std::chrono::duration<double, std::milli> load = Clock::now() - started;
        Tally tally;
        std::chrono::duration<double, std::milli> work{0};
        std::pair<double, double> cpu{0.0, 0.0};
        if (!load_only) {
            const auto cpu_before = cpu_ms();
            const auto working = Clock::now();
            tally = run(folders[0], changes, threads);
            work = Clock::now() - working;
            const auto cpu_after = cpu_ms();
            cpu = {cpu_after.first - cpu_before.first, cpu_after.second - cpu_before.second};
        }
        char line[480];
        std::snprintf(line, sizeof line,
                      "folders=%zu ini_files=%zu ini_bytes=%ju replaced=%zu created=%zu written_bytes=%ju threads=%zu "
                      "load_ms=%.3f work_ms=%.3f work_user_ms=%.3f work_system_ms=%.3f\n",
                      tally.folders, tally.ini_files, tally.ini_bytes, tally.replaced, tally.created,
                      tally.written_bytes, threads, load.count(), work.count(), cpu.first, cpu.second);
        std::cout << line;
    } catch (const std::exception& error) {
        std::cerr << "floor_run: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
