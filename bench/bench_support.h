#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/report.h"

namespace modfix::bench {

// A new empty folder under the system's temporary folder, removed with
// everything in it on destruction.
class TempFolder {
public:
    explicit TempFolder(std::string_view prefix);
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Sends standard output to the null device while it lives, so that a run
// that reports to the console (ConsoleReport) keeps the cost of its writes
// but not a terminal's, and the benchmark report stays readable. Buffered
// output is flushed first.
class QuietOutput {
public:
    QuietOutput();
    QuietOutput(const QuietOutput&) = delete;
    QuietOutput& operator=(const QuietOutput&) = delete;
    ~QuietOutput();

private:
    int saved_ = -1;
};

// A report that counts the lines the stages report and drops them.
class CountingReport final : public Report {
public:
    void line(std::string_view text) override
    {
        ++lines;
        bytes += text.size() + 1;
    }
    void failed(const std::filesystem::path& /*file*/, std::string_view /*description*/) override {}

    std::size_t lines = 0;
    std::size_t bytes = 0;
};

// Replaces `to` with a copy of the folder tree `from`.
void copy_tree(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes `folder` with everything in it; nothing when it is missing.
void remove_tree(const std::filesystem::path& folder);

// Asks the system to write dirty file data out now, so that the write-back of
// an untimed setup step doesn't land inside the next timed region. Nothing on
// systems without it.
void flush_file_system();

// The bytes of regular files below `folder`, and their number.
struct TreeSize {
    std::uintmax_t bytes = 0;
    std::size_t files = 0;
};
TreeSize tree_size(const std::filesystem::path& folder);

}  // namespace modfix::bench
