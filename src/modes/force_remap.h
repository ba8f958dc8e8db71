#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/prompt.h"
#include "base/report.h"
#include "fixes/remap_tables.h"
#include "io/file_system.h"
#include "modes/mode_result.h"

namespace modfix {

// The menu number typed in `answer` ("1" for the first table), as a decimal
// integer with an optional sign and white space around it; nothing when the
// answer isn't one or names no table.
std::optional<std::size_t> parse_menu_answer(std::string_view answer);

// Reports the remap menu and asks through `prompt` until a table is chosen,
// reporting "Invalid option" after each answer that names none. Returns
// nothing when the input ends first.
const RemapEntry* choose_remap(Report& report, Prompt& prompt);

// The forced remap mode: after the menu, every blend buffer below
// `working_folder` is backed up and remapped with the chosen table, folder by
// folder; a buffer with a backup is judged against it first (remap_progress),
// and a folder that holds any other ".bak" file is left alone. Failures are
// reported per buffer and the walk goes on. Returns the buffers remapped and
// the buffers found.
//
// Before it changes anything, the mode counts the buffers it would remap
// and the folders that hold them; when they lie in more than one folder it
// reports "This remaps {n} blend buffers in {m} folders below {folder} with
// the {character} table. Remap a folder that holds mods of this character
// only." and asks "Type yes and press Enter to go on: ". Any other answer,
// or the end of input, reports "Nothing was remapped." and returns 0 and
// {n}.
ModeResult force_remap(FileSystem& files, const std::filesystem::path& working_folder, Report& report, Prompt& prompt);

}  // namespace modfix
