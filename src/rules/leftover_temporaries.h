#pragma once

#include "base/report.h"
#include "io/file_system.h"
#include "io/folder_walk.h"

namespace modfix {

// Removes from `folder` the temporary files that a crash-safe write of an
// earlier run left when that run was interrupted: files named as this
// program names its temporary files, whose run is no longer running (no
// process of that id and start time runs; for names of the older form,
// which carry only the id, no process of that id runs, or it is this one,
// which can't have made them). Reports
// "Removed a temporary file left by an interrupted run: {path}" for each.
// Files of a live run, and anything that isn't a plain file, stay; so does a
// file that can't be removed.
void remove_leftover_temporaries(FileSystem& files, const WalkedFolder& folder, Report& report);

}  // namespace modfix
