/*
 * Turns the transcript into the file's bytes in memory and passes them to a temporary file in
 * batches. An error on the way drops that file and keeps its description. From then on the empty
 * `file_` makes add() return at once and finish() tell the failure.
 */
#include "app/report_file.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include "base/path_text.h"
#include "io/ini_file.h"

namespace modfix {

namespace {

// What waits in memory before it is written.
constexpr std::size_t write_size = std::size_t{64} * 1024;

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

}  // namespace

ReportFile::ReportFile(const std::filesystem::path& folder) : path_(folder / path_from_text(report_file_name))
{
    try {
        file_.emplace(path_);
        pending_ = byte_order_mark;
    } catch (const std::exception& error) {
        fail(error);
    }
}

void ReportFile::fail(const std::exception& error)
{
    if (failure_.empty()) {
        failure_ = error.what();
    }
    file_.reset();  // the temporary file goes with it
    pending_.clear();
}

void ReportFile::write_pending()
{
    // Needs an open `file_`, which both callers test first.
    file_->write(std::span(reinterpret_cast<const std::uint8_t*>(pending_.data()), pending_.size()));
    pending_.clear();
}

void ReportFile::add(std::string_view text)
{
    if (!file_) {
        return;
    }
    const std::string_view line_break = platform_line_break();
    try {
        for (std::size_t start = 0; start < text.size();) {
            // Without a further LF, find() gives npos and `end` becomes the text's size, which
            // ends the loop. "a\nb" gives "a" with a line break, then "b" without one.
            const std::size_t end = std::min(text.find('\n', start), text.size());
            pending_.append(text.substr(start, end - start));
            if (end < text.size()) {
                pending_.append(line_break);
            }
            start = end + 1;
        }
        if (pending_.size() >= write_size) {
            write_pending();
        }
    } catch (const std::exception& error) {
        fail(error);
    }
}

std::string ReportFile::finish()
{
    std::string saved = "The whole report is in: " + path_text(path_) + "\n";
    // May fail and empty `file_`, so the test comes after it.
    add(saved);
    if (file_) {
        try {
            write_pending();
            file_->commit();
            file_.reset();
            return saved;
        } catch (const std::exception& error) {
            fail(error);
        }
    }
    return "The report could not be saved: " + failure_ + "\n";
}

}  // namespace modfix
