#pragma once

#include <cstddef>
#include <string>

namespace modfix {

// The summary printed after a mode: an empty line, "Processing took
// {seconds} seconds" with two decimals, "Total files found: {found}" and
// "Processed {processed} files", each followed by a line break.
std::string run_summary(double seconds, std::size_t found, std::size_t processed);

// Prints "Press Enter to exit..." and waits for one line of input; the end of
// input counts as Enter.
void wait_for_enter();

}  // namespace modfix
