/*
 * Gives the benchmarks scratch folders, a way to silence standard output, and helpers that copy,
 * remove, flush and measure folder trees. TempFolder and copy_tree both delete through
 * remove_tree, which drops errors, so a file that can't be deleted doesn't make a destructor
 * throw. QuietOutput redirects descriptor 1 itself, which affects the whole process, so nested
 * objects must end in reverse order.
 */
#include "bench_support.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace modfix::bench {

namespace fs = std::filesystem;

TempFolder::TempFolder(std::string_view prefix)
{
    // Shared by all objects and atomic, so folders made in the same clock tick, even on different
    // threads, get different names.
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = fs::temp_directory_path()
            / (std::string(prefix) + "-" + std::to_string(stamp) + "-" + std::to_string(counter.fetch_add(1)));
    fs::create_directories(path_);
}

TempFolder::~TempFolder()
{
    remove_tree(path_);
}

QuietOutput::QuietOutput()
{
    std::cout.flush();
    std::fflush(stdout);
#ifdef _WIN32
    const int null_device = _open("NUL", _O_WRONLY);
    if (null_device < 0) {
        return;
    }
    saved_ = _dup(1);
    _dup2(null_device, 1);
    _close(null_device);
#else
    const int null_device = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_device < 0) {
        return;
    }
    saved_ = ::dup(1);
    ::dup2(null_device, 1);
    ::close(null_device);
#endif
}

QuietOutput::~QuietOutput()
{
    // Still -1 when the null device didn't open; there is nothing to put back then.
    if (saved_ < 0) {
        return;
    }
    std::fflush(stdout);
#ifdef _WIN32
    _dup2(saved_, 1);
    _close(saved_);
#else
    ::dup2(saved_, 1);
    ::close(saved_);
#endif
}

void copy_tree(const fs::path& from, const fs::path& to)
{
    // Without an overwrite option fs::copy fails on files that already exist, so the old target
    // goes first.
    remove_tree(to);
    fs::copy(from, to, fs::copy_options::recursive);
}

void remove_tree(const fs::path& folder)
{
    std::error_code error;
    fs::remove_all(folder, error);
}

void flush_file_system()
{
#ifndef _WIN32
    ::sync();
#endif
}

TreeSize tree_size(const fs::path& folder)
{
    TreeSize size;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            size.bytes += entry.file_size();
            ++size.files;
        }
    }
    return size;
}

}  // namespace modfix::bench
