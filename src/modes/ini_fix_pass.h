#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "base/report.h"
#include "base/work_pool.h"
#include "io/file_system.h"
#include "modes/mode_result.h"

namespace modfix {

// The default mode over `working_folder`: each INI file found goes through
// the face lightmap stage, the blend stage and hash line rewriting; a file
// that changed is backed up and rewritten. Each file's failures are reported
// and the pass goes on; an INI file whose buffers couldn't all be remapped
// is left unchanged until they are. Returns the INI files written, the INI
// files found and how each ended (IniFileGroups).
//
// With a `pool` of more than one thread and a FileSystem that works
// concurrently, the search walks parts of the tree on the pool's threads,
// and the INI files are planned and those of different folders worked on at
// the same time on them, wherever no link may lead one into another's
// files; the report gets every line in the same order all the same. With
// one thread, everything runs on the calling thread.
ModeResult apply_hash_fix(FileSystem& files, const std::filesystem::path& working_folder, Report& report,
                          WorkPool& pool);

// The same on a pool of its own, of `threads` threads.
ModeResult apply_hash_fix(FileSystem& files, const std::filesystem::path& working_folder, Report& report,
                          std::size_t threads);

}  // namespace modfix
