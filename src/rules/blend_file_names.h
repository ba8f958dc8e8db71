#pragma once

#include <string_view>

namespace modfix {

// True for a name of the Meshes folder that the blend stage takes: in lower
// case it holds "blend" and ".buf" and doesn't end with ".bak".
bool is_blend_file_name(std::string_view name);

// True for a name that the forced remap mode counts as a blend buffer: in
// lower case it ends with ".blend.buf" or ".blend.buf.bak".
bool is_forced_blend_buffer_name(std::string_view name);

// True for a name that ends with ".bak" in any case: on a file system that
// ignores case, such a name may be a backup's.
bool may_be_backup_name(std::string_view name);

// True for a name that ends with ".bak" in exactly these lower-case letters,
// the ending of every backup this program makes.
bool has_backup_ending(std::string_view name);

}  // namespace modfix
