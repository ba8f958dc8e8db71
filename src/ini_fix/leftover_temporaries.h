#pragma once

#include "app/log_message.h"
#include "io/folder_walk.h"

namespace modfix {

// Removes from `folder` the temporary files that a crash-safe write of an
// earlier run left when that run was interrupted: files named as this
// program names its temporary files, whose run is no longer running. Reports
// "Removed a temporary file left by an interrupted run: {path}" for each.
// Files of a live run, and anything that isn't a plain file, stay. Never
// throws for a file it can't remove; it stays then.
void remove_leftover_temporaries(const WalkedFolder& folder, MessageList& messages);

}  // namespace modfix
