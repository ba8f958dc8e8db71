#include "app/console_report.h"

#include <string>

#include "app/console.h"

namespace modfix {

namespace {

constexpr auto write_interval = std::chrono::milliseconds(50);
constexpr std::size_t write_size = std::size_t{64} * 1024;

}  // namespace

ConsoleReport::ConsoleReport() : last_write_(std::chrono::steady_clock::now()) {}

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
    pending_.append(text);
    pending_.push_back('\n');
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

void ConsoleReport::failed(const std::filesystem::path& file)
{
    if (seen_.insert(file).second) {
        failed_files_.push_back(file);
    }
}

std::optional<std::string> ConsolePrompt::ask(std::string_view question)
{
    report_.flush();
    write_output(question);
    return read_input_line();
}

}  // namespace modfix
