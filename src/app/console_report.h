#pragma once

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/prompt.h"
#include "base/report.h"

namespace modfix {

// The report of a run on the console. Lines go to standard output in
// batches: written once 50 ms have passed since the last write or 64 KiB
// are waiting, and whenever flush() is called (before every prompt and read,
// and at the end), so that the player still sees progress while a run
// writes a line for each step. Keeps the files that error pairs named, each
// once, in the order of their first error.
class ConsoleReport final : public Report {
public:
    ConsoleReport();
    ConsoleReport(const ConsoleReport&) = delete;
    ConsoleReport& operator=(const ConsoleReport&) = delete;
    ~ConsoleReport() override;

    void line(std::string_view text) override;
    void failed(const std::filesystem::path& file) override;

    // Writes the lines that wait.
    void flush();

    // The files that error pairs named so far.
    [[nodiscard]] const std::vector<std::filesystem::path>& failed_files() const { return failed_files_; }

private:
    std::string pending_;
    std::chrono::steady_clock::time_point last_write_;
    std::vector<std::filesystem::path> failed_files_;
    std::set<std::filesystem::path> seen_;
};

// Questions on the console: the lines of `report` that wait and then the
// question on standard output, the answer a line of standard input.
class ConsolePrompt final : public Prompt {
public:
    explicit ConsolePrompt(ConsoleReport& report) : report_(report) {}
    std::optional<std::string> ask(std::string_view question) override;

private:
    ConsoleReport& report_;
};

}  // namespace modfix
