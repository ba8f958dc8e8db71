/*
 * Answers with the kind from one look, dropping the rest.
 */
#include "io/file_system.h"

namespace modfix {

PathKind path_kind(FileSystem& files, const std::filesystem::path& path)
{
    return files.look(path).kind;
}

}  // namespace modfix
