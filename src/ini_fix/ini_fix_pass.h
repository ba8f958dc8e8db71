#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "app/mode_result.h"

namespace modfix {

// True for a name of the Meshes folder that the blend stage takes: in lower
// case it holds "blend" and ".buf" and doesn't end with ".bak".
bool is_blend_file_name(std::string_view name);

// The default mode over `working_folder`: each INI file found goes through
// the face lightmap stage, the blend stage and hash line rewriting; a file
// that changed is backed up and rewritten. Each file's failures are reported
// and the pass goes on. Returns the messages, the INI files written and the
// INI files found.
ModeResult apply_hash_fix(const std::filesystem::path& working_folder);

}  // namespace modfix
