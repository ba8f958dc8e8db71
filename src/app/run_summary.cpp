#include "app/run_summary.h"

#include <array>
#include <cstdio>

#include "io/console.h"

namespace modfix {

std::string run_summary(double seconds, std::size_t found, std::size_t processed, std::string_view processed_word)
{
    std::array<char, 64> formatted{};
    std::snprintf(formatted.data(), formatted.size(), "%.2f", seconds < 0 ? 0.0 : seconds);
    return "\nProcessing took " + std::string(formatted.data()) + " seconds\n" + "Total files found: "
           + std::to_string(found) + "\n" + std::string(processed_word) + " " + std::to_string(processed) + " files\n";
}

bool waits_for_enter(RunEnd end, bool own_console)
{
    return end == RunEnd::finished || own_console;
}

void wait_for_enter()
{
    write_output("Press Enter to exit...");
    (void)read_input_line();
}

}  // namespace modfix
