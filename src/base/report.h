#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace modfix {

// Where the stages report what they do, one line at a time. The console
// prints the lines; tests record them.
class Report {
public:
    Report() = default;
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;
    virtual ~Report() = default;

    // One line of output, `text` without its line break.
    virtual void line(std::string_view text) = 0;

    // The file that an error pair just named, by its full path, with the
    // description that the pair gave.
    virtual void failed(const std::filesystem::path& file, std::string_view description) = 0;

    // Asks that the lines told so far reach the reader now, before work that
    // may be long in giving the next one. Nothing by default.
    virtual void flush() {}
};

// A file that an error pair named, with the pair's description.
struct FailedFile {
    std::filesystem::path path;
    std::string description;
};

// Reports `message` as one line.
void log_message(Report& report, std::string_view message);

// Reports a failure of `file` in the two-message form: `heading`, the line
// that names the file ("Error processing file: {name}"), then `description`,
// the error's own text, as a message of its own.
void report_failure(Report& report, std::string_view heading, const std::filesystem::path& file,
                    std::string_view description);

}  // namespace modfix
