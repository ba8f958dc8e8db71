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

    // Tells `report` everything kept, in the order it came, and forgets it,
    // giving back its memory.
    void pass_on(Report& report);

private:
    struct Entry {
        std::string text;            // a line, or the failure's description when `is_failure`
        std::filesystem::path file;  // the failed file, when `is_failure`
        bool is_failure = false;
    };
    std::vector<Entry> entries_;
};

}  // namespace modfix
