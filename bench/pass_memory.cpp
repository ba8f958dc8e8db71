// Peak memory of the default pass against the number of mods.
//
//   pass_memory [--dry-run] [N...]     (default: 500 1000 2000 4000)
//
// For each N a tree of N mods is generated and the pass runs over it in a
// fresh process, which reports its peak heap (every operator new of this
// program is counted), the bytes that the returned message list and the
// discovered path list hold, and on POSIX its peak resident set. What the
// pass needs beyond those two lists should stay the same for every N.
//
// With --dry-run the pass runs over a DryRunFileSystem, which holds the new
// content of every file that the pass writes: that grows with N.

#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "app/console_report.h"
#include "app/run_threads.h"
#include "bench_support.h"
#include "io/disk_file_system.h"
#include "io/dry_run_file_system.h"
#include "modes/ini_fix_pass.h"
#include "mods_tree.h"
#include "rules/collect_ini_files.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// Heap bytes the program holds now, and the most it held since the last reset.
std::atomic<std::int64_t> live_bytes{0};
std::atomic<std::int64_t> peak_bytes{0};

constexpr std::size_t header_bytes = 16;  // keeps the default new alignment

void count_allocation(std::size_t size)
{
    const std::int64_t now = live_bytes.fetch_add(static_cast<std::int64_t>(size)) + static_cast<std::int64_t>(size);
    std::int64_t peak = peak_bytes.load();
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
    }
}

void* counted_new(std::size_t size)
{
    void* raw = std::malloc(size + header_bytes);
    if (raw == nullptr) {
        return nullptr;
    }
    *static_cast<std::size_t*>(raw) = size;
    count_allocation(size);
    return static_cast<unsigned char*>(raw) + header_bytes;
}

void counted_delete(void* pointer) noexcept
{
    if (pointer == nullptr) {
        return;
    }
    void* raw = static_cast<unsigned char*>(pointer) - header_bytes;
    live_bytes.fetch_sub(static_cast<std::int64_t>(*static_cast<std::size_t*>(raw)));
    std::free(raw);
}

// Over-aligned blocks keep their size in front of the returned pointer, one
// alignment step past the start of the block.
void* counted_aligned_new(std::size_t size, std::align_val_t align)
{
    const auto step = std::max(static_cast<std::size_t>(align), header_bytes);
    const std::size_t total = (size + step + step - 1) / step * step;
#ifdef _WIN32
    void* raw = _aligned_malloc(total, step);
#else
    void* raw = std::aligned_alloc(step, total);
#endif
    if (raw == nullptr) {
        return nullptr;
    }
    unsigned char* user = static_cast<unsigned char*>(raw) + step;
    *reinterpret_cast<std::size_t*>(user - header_bytes) = size;
    count_allocation(size);
    return user;
}

void counted_aligned_delete(void* pointer, std::align_val_t align) noexcept
{
    if (pointer == nullptr) {
        return;
    }
    const auto step = std::max(static_cast<std::size_t>(align), header_bytes);
    unsigned char* user = static_cast<unsigned char*>(pointer);
    live_bytes.fetch_sub(static_cast<std::int64_t>(*reinterpret_cast<std::size_t*>(user - header_bytes)));
#ifdef _WIN32
    _aligned_free(user - step);
#else
    std::free(user - step);
#endif
}

}  // namespace

void* operator new(std::size_t size)
{
    if (void* pointer = counted_new(size)) {
        return pointer;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return counted_new(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return counted_new(size);
}
void* operator new(std::size_t size, std::align_val_t align)
{
    if (void* pointer = counted_aligned_new(size, align)) {
        return pointer;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align)
{
    return operator new(size, align);
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    return counted_aligned_new(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    return counted_aligned_new(size, align);
}
void operator delete(void* pointer) noexcept
{
    counted_delete(pointer);
}
void operator delete[](void* pointer) noexcept
{
    counted_delete(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept
{
    counted_delete(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept
{
    counted_delete(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept
{
    counted_delete(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept
{
    counted_delete(pointer);
}
void operator delete(void* pointer, std::align_val_t align) noexcept
{
    counted_aligned_delete(pointer, align);
}
void operator delete[](void* pointer, std::align_val_t align) noexcept
{
    counted_aligned_delete(pointer, align);
}
void operator delete(void* pointer, std::size_t, std::align_val_t align) noexcept
{
    counted_aligned_delete(pointer, align);
}
void operator delete[](void* pointer, std::size_t, std::align_val_t align) noexcept
{
    counted_aligned_delete(pointer, align);
}
void operator delete(void* pointer, std::align_val_t align, const std::nothrow_t&) noexcept
{
    counted_aligned_delete(pointer, align);
}
void operator delete[](void* pointer, std::align_val_t align, const std::nothrow_t&) noexcept
{
    counted_aligned_delete(pointer, align);
}

namespace {

namespace fs = std::filesystem;

// What one run of the pass used.
struct PassMemory {
    std::int64_t peak_heap = 0;      // most heap held while the pass ran
    std::int64_t message_bytes = 0;  // heap of the returned message list
    std::int64_t path_bytes = 0;     // heap of the list of INI paths that the pass collects
    std::int64_t messages = 0;
    std::int64_t max_rss_kib = 0;  // peak resident set of the whole process; 0 where unknown
};

PassMemory measure_pass(const fs::path& tree, bool dry_run)
{
    PassMemory memory;
    const modfix::bench::QuietOutput quiet;
    {
        // The pass holds the same list while it runs.
        const std::int64_t before = live_bytes.load();
        modfix::DiskFileSystem files;
        modfix::bench::CountingReport report;
        const std::vector<fs::path> paths = modfix::collect_ini_files(files, tree, report, 1);
        memory.path_bytes = live_bytes.load() - before;
    }
    const std::int64_t before = live_bytes.load();
    peak_bytes.store(before);
    {
        modfix::ConsoleReport report;
        modfix::ModeResult result;
        {
            modfix::DiskFileSystem disk;
            modfix::DryRunFileSystem dry_run_files(disk);  // its changes go with it
            modfix::FileSystem& files = dry_run ? static_cast<modfix::FileSystem&>(dry_run_files) : disk;
            result = modfix::apply_hash_fix(files, tree, report, modfix::run_threads(modfix::usable_cpus()));
            memory.peak_heap = peak_bytes.load() - before;
        }
        memory.message_bytes = live_bytes.load() - before;  // what the pass still holds when it returns
        memory.messages = static_cast<std::int64_t>(result.found);
    }
#ifndef _WIN32
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    memory.max_rss_kib = usage.ru_maxrss;
#endif
    return memory;
}

void save(const fs::path& file, const PassMemory& memory)
{
    std::ofstream out(file);
    out << memory.peak_heap << ' ' << memory.message_bytes << ' ' << memory.path_bytes << ' ' << memory.messages << ' '
        << memory.max_rss_kib << '\n';
}

[[maybe_unused]] PassMemory load(const fs::path& file)
{
    PassMemory memory;
    std::ifstream in(file);
    if (!(in >> memory.peak_heap >> memory.message_bytes >> memory.path_bytes >> memory.messages
          >> memory.max_rss_kib)) {
        throw std::runtime_error("the measuring process reported nothing");
    }
    return memory;
}

// Runs the measurement in a new process of this program, so that each size
// starts from the same heap and resident set.
PassMemory measure_in_child(const char* program, const fs::path& tree, const fs::path& result_file, bool dry_run)
{
#ifdef _WIN32
    (void)program;
    (void)result_file;
    return measure_pass(tree, dry_run);
#else
    std::cout.flush();
    const std::string tree_text = tree.string();
    const std::string result_text = result_file.string();
    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        const char* arguments[] = {
            program, "--child", tree_text.c_str(), result_text.c_str(), dry_run ? "--dry-run" : nullptr, nullptr};
        execv("/proc/self/exe", const_cast<char* const*>(arguments));
        execv(program, const_cast<char* const*>(arguments));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("the measuring process failed");
    }
    return load(result_file);
#endif
}

std::string kib(std::int64_t bytes)
{
    return std::to_string((bytes + 512) / 1024);
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        if ((argc == 4 || argc == 5) && std::string_view(argv[1]) == "--child") {
            save(argv[3], measure_pass(argv[2], argc == 5));
            return 0;
        }
        const bool dry_run = argc > 1 && std::string_view(argv[1]) == "--dry-run";
        std::vector<std::size_t> sizes;
        for (int i = dry_run ? 2 : 1; i < argc; ++i) {
            std::size_t value = 0;
            const std::string_view text(argv[i]);
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (error != std::errc() || end != text.data() + text.size() || value == 0) {
                std::cerr << "usage: pass_memory [--dry-run] [N...]\n";
                return 2;
            }
            sizes.push_back(value);
        }
        if (sizes.empty()) {
            sizes = {500, 1000, 2000, 4000};
        }

        std::cout << "mods  ini_files  peak_heap_KiB  held_after_KiB  path_list_KiB  "
                     "peak_beyond_lists_KiB  max_rss_KiB  rss_beyond_lists_KiB\n";
        for (const std::size_t mods : sizes) {
            const modfix::bench::TempFolder temp("modfix-memory");
            modfix::bench::ModsTreeOptions options;
            options.mods = mods;
            modfix::bench::generate_mods_tree(temp.path() / "tree", options);
            const PassMemory memory =
                measure_in_child(argv[0], temp.path() / "tree", temp.path() / "result.txt", dry_run);
            const std::int64_t lists = memory.message_bytes + memory.path_bytes;
            std::cout << mods << "  " << memory.messages << "  " << kib(memory.peak_heap) << "  "
                      << kib(memory.message_bytes) << "  " << kib(memory.path_bytes) << "  "
                      << kib(memory.peak_heap - lists) << "  " << memory.max_rss_kib << "  "
                      << (memory.max_rss_kib == 0 ? std::string("-") : kib(memory.max_rss_kib * 1024 - lists))
                      << std::endl;
        }
    } catch (const std::exception& error) {
        std::cerr << "pass_memory: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
