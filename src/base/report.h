#pragma once

#include <filesystem>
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

    // The file that an error pair just named, by its full path.
    virtual void failed(const std::filesystem::path& file) = 0;
};

// Reports `message` as one line.
void log_message(Report& report, std::string_view message);

// Reports a failure of `file` in the two-message form: `heading`, the line
// that names the file ("Error processing file: {name}"), then `description`,
// the error's own text, as a message of its own.
void report_failure(Report& report, std::string_view heading, const std::filesystem::path& file,
                    std::string_view description);

}  // namespace modfix
