#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "app/log_message.h"

namespace modfix {

// The blend stage of the INI fix pass. For each remap key that occurs in
// `ini_text` (exact lower case, anywhere), in table order, remaps every
// buffer of `blend_files` (names in `meshes_folder`) with that table: a backup
// "{name}.bak" is made once the remap has succeeded, then the buffer is
// rewritten crash-safely. A buffer whose backup existed before the stage
// began was remapped by an earlier run and is left alone. Failures are
// reported per buffer and don't stop the stage. Returns true when at least
// one buffer was rewritten.
bool apply_blend_stage(std::string_view ini_text, const std::filesystem::path& meshes_folder,
                       const std::vector<std::filesystem::path>& blend_files, MessageList& messages);

}  // namespace modfix
