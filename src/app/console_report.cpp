#include "app/console_report.h"

#include <string>

#include "app/console.h"

namespace modfix {

void ConsoleReport::line(std::string_view text)
{
    std::string output(text);
    output.push_back('\n');
    write_output(output);
}

void ConsoleReport::failed(const std::filesystem::path& file)
{
    if (seen_.insert(file).second) {
        failed_files_.push_back(file);
    }
}

std::optional<std::string> ConsolePrompt::ask(std::string_view question)
{
    write_output(question);
    return read_input_line();
}

}  // namespace modfix
