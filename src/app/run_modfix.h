#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/mode_result.h"

namespace modfix {

// The default mode: the INI fix pass over `working_folder`.
ModeResult remap_lurenne(const std::filesystem::path& working_folder);

// A whole run: parses `arguments` (program name first), runs one mode on the
// FOLDER operand or else the current working directory, prints the summary
// and waits for Enter (after help and usage errors too when the program has
// a console window of its own). Returns the exit status: 0, or 2 for a
// command-line error.
int run_modfix(const std::vector<std::string>& arguments);

}  // namespace modfix
