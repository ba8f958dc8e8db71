#pragma once

#include <filesystem>

namespace modfix {

// Copies the file `from` to `to` with its content, timestamps and permission
// bits, unless something already exists at `to`: then nothing is copied and
// the result is false. The copy appears whole or not at all. Throws Error.
bool copy_file_if_absent(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace modfix
