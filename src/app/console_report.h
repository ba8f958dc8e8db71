#pragma once

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/report_file.h"
#include "base/prompt.h"
#include "base/report.h"

namespace modfix {

// The report of a run on the console. Lines go to standard output in
// batches: written once 50 ms have passed since the last write or 64 KiB
// are waiting, and whenever flush() is called (before every prompt and read,
// and at the end), so that the player still sees progress while a run
// writes a line for each step. Keeps the files that error pairs named, each
// once, in the order of their first error. With a report file, everything
// that goes to the console goes to the file too.
class ConsoleReport final : public Report {
public:
    explicit ConsoleReport(ReportFile* file = nullptr);
    ConsoleReport(const ConsoleReport&) = delete;
    ConsoleReport& operator=(const ConsoleReport&) = delete;
    ~ConsoleReport() override;

    void line(std::string_view text) override;
    void failed(const std::filesystem::path& file, std::string_view description) override;

    // Writes the lines that wait.
    void flush() override;

    // Writes the lines that wait and then `text` (whole lines, or a question
    // without its line break), at once.
    void print(std::string_view text);

    // Tells the report file what was typed in answer to the question just
    // printed, as a console shows it: the answer and a line break; nothing at
    // the end of input.
    void answered(const std::optional<std::string>& answer);

    // The files that error pairs named so far, each with its first error's
    // description.
    [[nodiscard]] const std::vector<FailedFile>& failed_files() const { return failed_files_; }

private:
    ReportFile* file_;
    std::string pending_;
    std::chrono::steady_clock::time_point last_write_;
    std::vector<FailedFile> failed_files_;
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
