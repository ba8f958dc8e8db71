#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "base/report.h"
#include "io/file_system.h"
#include "modes/mode_result.h"

namespace modfix {

// The default mode over `working_folder`: each INI file found goes through
// the face lightmap stage, the blend stage and hash line rewriting; a file
// that changed is backed up and rewritten. Each file's failures are reported
// and the pass goes on; an INI file whose buffers couldn't all be remapped
// is left unchanged until they are. Returns the INI files written and the
// INI files found.
ModeResult apply_hash_fix(FileSystem& files, const std::filesystem::path& working_folder, Report& report);

}  // namespace modfix
