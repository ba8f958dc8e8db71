#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "base/report.h"
#include "io/file_system.h"
#include "modes/mode_result.h"

namespace modfix {

// The threads that the INI fix pass uses on this computer: one per core, at
// most 8.
std::size_t pass_threads();

// The default mode over `working_folder`: each INI file found goes through
// the face lightmap stage, the blend stage and hash line rewriting; a file
// that changed is backed up and rewritten. Each file's failures are reported
// and the pass goes on; an INI file whose buffers couldn't all be remapped
// is left unchanged until they are. Returns the INI files written, the INI
// files found and how each ended (IniFileGroups).
//
// With `threads` above one and a FileSystem that works concurrently, the
// INI files of different folders are worked on at the same time, on that
// many threads, wherever no link may lead one into another's files; the
// report gets every line in the same order all the same.
ModeResult apply_hash_fix(FileSystem& files, const std::filesystem::path& working_folder, Report& report,
                          std::size_t threads = pass_threads());

}  // namespace modfix
