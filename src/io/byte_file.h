#pragma once

#include <filesystem>
#include <span>

#include "base/bytes.h"

namespace modfix {

// The whole content of the file at `path`, untranslated. Throws Error.
Bytes read_byte_file(const std::filesystem::path& path);

// Replaces the file at `path` with `data`, untranslated and crash-safely: on
// failure the old content stays. Throws Error.
void write_byte_file(const std::filesystem::path& path, std::span<const std::uint8_t> data);

}  // namespace modfix
