#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/report.h"

namespace modfix {

// A report that keeps what it is told, for work whose lines belong further
// down in the transcript than the moment the work is done.
class HeldReport final : public Report {
public:
    void line(std::string_view text) override;
    void failed(const std::filesystem::path& file, std::string_view description) override;

    // Tells `report` everything kept, in the order it came. What was kept
    // stays, and its memory with it, until forget() or the end of this
    // report, on whichever thread calls it.
    void pass_on(Report& report) const;

    // Forgets everything kept and gives back its memory.
    void forget();

private:
    // One thing told: a line, or a failure with its description. Its text
    // stands in texts_ from where the entry before it ends.
    struct Entry {
        std::size_t end = 0;         // where its text ends in texts_
        std::filesystem::path file;  // the failed file, when `is_failure`
        bool is_failure = false;
    };
    void add(std::string_view text, const std::filesystem::path* failed_file);

    // The texts one after another: a file's report costs a few allocations
    // whatever its number of lines.
    std::string texts_;
    std::vector<Entry> entries_;
};

}  // namespace modfix
