/*
 * Passes a message, or a failure's two lines, on to a Report.
 */
#include "base/report.h"

namespace modfix {

void log_message(Report& report, std::string_view message)
{
    report.line(message);
}

void report_failure(Report& report, std::string_view heading, const std::filesystem::path& file,
                    std::string_view description)
{
    report.line(heading);
    report.line(description);
    // Comes last, as failed() refers to the pair just told.
    report.failed(file, description);
}

}  // namespace modfix
