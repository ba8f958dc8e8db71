/*
 * Gathers a run's lines in one string and writes them to standard output in batches, while the
 * report file is given each text as it comes. Whatever is printed directly first flushes the lines
 * that wait, so the console shows the same order as the file. The prompt prints its question this
 * way, and then hands the answer back for the file.
 */
#include "app/console_report.h"

#include <string>

#include "app/console.h"

namespace modfix {

namespace {

constexpr auto write_interval = std::chrono::milliseconds(50);
constexpr std::size_t write_size = std::size_t{64} * 1024;

}  // namespace

ConsoleReport::ConsoleReport(ReportFile* file) : file_(file), last_write_(std::chrono::steady_clock::now()) {}

ConsoleReport::~ConsoleReport()
{
    try {
        flush();
    } catch (...) {
        // Nothing is left to tell it with.
    }
}

void ConsoleReport::line(std::string_view text)
{
    // Marks where the new line starts, so the file gets it with its line break. This has to come
    // before flush(), which empties `pending_`.
    const std::size_t start = pending_.size();
    pending_.append(text);
    pending_.push_back('\n');
    if (file_ != nullptr) {
        file_->add(std::string_view(pending_).substr(start));
    }
    // The clock is looked at only when a line arrives: a last line before a long pause waits for
    // the next flush().
    if (pending_.size() >= write_size || std::chrono::steady_clock::now() - last_write_ >= write_interval) {
        flush();
    }
}

void ConsoleReport::flush()
{
    if (!pending_.empty()) {
        write_output(pending_);
        pending_.clear();
    }
    last_write_ = std::chrono::steady_clock::now();
}

void ConsoleReport::print(std::string_view text)
{
    flush();
    write_output(text);
    if (file_ != nullptr) {
        file_->add(text);
    }
}

void ConsoleReport::answered(const std::optional<std::string>& answer)
{
    if (file_ != nullptr && answer) {
        file_->add(*answer + "\n");
    }
}

void ConsoleReport::failed(const std::filesystem::path& file, std::string_view description)
{
    if (seen_.insert(file).second) {
        failed_files_.push_back({file, std::string(description)});
    }
}

std::optional<std::string> ConsolePrompt::ask(std::string_view question)
{
    report_.print(question);
    std::optional<std::string> answer = read_input_line();
    report_.answered(answer);
    return answer;
}

}  // namespace modfix
