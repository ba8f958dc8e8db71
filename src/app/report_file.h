#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "io/atomic_file.h"

namespace modfix {

// The name of the report file in the working folder. No mode takes it for a
// mod's file: discovery keeps only ".ini" names, the forced mode only blend
// buffer names and the restore only backup names, and the name ends in none
// of those; its temporary file while a run writes it is named as every
// temporary file of this program, which all of them pass over.
inline constexpr std::string_view report_file_name = "modfix-log.txt";

// A run's whole transcript, streamed to the report file in `folder` as the
// run goes: UTF-8 with a byte-order mark, each LF written as the platform's
// line break, held in memory only a batch at a time. The content goes to a
// temporary file that replaces the last run's report (no backup is kept of
// it) once the run is done, so that a run that is cut short leaves the last
// complete report. A failure at any point is kept, and told by finish().
class ReportFile {
public:
    // Starts the report in `folder`. Never throws Error: a failure is kept.
    explicit ReportFile(const std::filesystem::path& folder);

    // Appends `text`, whose line breaks are LF. Never throws Error: a failure
    // is kept, and the rest is dropped.
    void add(std::string_view text);

    // Ends the report with the line "The whole report is in: {path}" and puts
    // it in place. Returns that line, or "The report could not be saved:
    // {description}" when anything failed, with its line break.
    std::string finish();

    // Where the report goes.
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    void write_pending();
    void fail(const std::exception& error);

    std::filesystem::path path_;
    std::optional<AtomicFile> file_;
    std::string pending_;  // encoded bytes that wait for the next write
    std::string failure_;  // the first failure's description; empty while none
};

}  // namespace modfix
