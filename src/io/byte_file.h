#pragma once

#include <filesystem>
#include <functional>
#include <span>

#include "base/bytes.h"

namespace modfix {

// The whole content of the file at `path`, untranslated. With `listed`, the
// caller saw a regular file at `path` in a folder listing a moment ago
// (open_for_reading). Throws Error.
// With `before_read`, calls it with the size of the open file before its
// content is read.
Bytes read_byte_file(const std::filesystem::path& path, bool listed = false,
                     const std::function<void(std::uint64_t)>& before_read = {});

// Replaces the file at `path` with `data`, untranslated and crash-safely: on
// failure the old content stays. Throws Error.
void write_byte_file(const std::filesystem::path& path, std::span<const std::uint8_t> data);

}  // namespace modfix
