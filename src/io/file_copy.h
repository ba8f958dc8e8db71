#pragma once

#include <filesystem>

namespace modfix {

// Copies the file `from` to `to` with its content, timestamps and permission
// bits, unless something already exists at `to`: then nothing is copied and
// the result is false. The copy appears whole or not at all. Throws Error.
bool copy_file_if_absent(const std::filesystem::path& from, const std::filesystem::path& to);

// Gives the name `path` a file of its own with the same content, timestamps
// and permission bits: a copy is renamed over it, so that a change made
// through another name of the file no longer reaches it. The file itself
// needn't be writable. Throws Error; `path` is as it was then.
void copy_in_place(const std::filesystem::path& path);

}  // namespace modfix
