#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "app/mode_result.h"
#include "blend/remaps.h"

namespace modfix {

// The menu number typed in `answer` ("1" for the first table), as a decimal
// integer with an optional sign and white space around it; nothing when the
// answer isn't one or names no table.
std::optional<std::size_t> parse_menu_answer(std::string_view answer);

// Reports the remap menu and asks until a table is chosen, printing "Invalid
// option" after each answer that names none. Returns nothing when the input
// ends first.
const RemapEntry* choose_remap(MessageList& messages);

// The forced remap mode: after the menu, every blend buffer below
// `working_folder` is backed up and remapped with the chosen table, folder by
// folder; folders that hold any ".bak" file are left alone. Failures are
// reported per buffer and the walk goes on. Returns the messages, the buffers
// remapped and the buffers found.
ModeResult force_remap(const std::filesystem::path& working_folder);

}  // namespace modfix
