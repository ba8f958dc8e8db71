#pragma once

#include <filesystem>
#include <set>
#include <string_view>
#include <vector>

#include "base/prompt.h"
#include "base/report.h"

namespace modfix {

// The report of a run on the console: each line goes to standard output as
// it arises. Keeps the files that error pairs named, each once, in the order
// of their first error.
class ConsoleReport final : public Report {
public:
    void line(std::string_view text) override;
    void failed(const std::filesystem::path& file) override;

    // The files that error pairs named so far.
    [[nodiscard]] const std::vector<std::filesystem::path>& failed_files() const { return failed_files_; }

private:
    std::vector<std::filesystem::path> failed_files_;
    std::set<std::filesystem::path> seen_;
};

// Questions on the console: the question on standard output, the answer a
// line of standard input.
class ConsolePrompt final : public Prompt {
public:
    std::optional<std::string> ask(std::string_view question) override;
};

}  // namespace modfix
