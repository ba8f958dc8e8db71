#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "io/file_system.h"

namespace modfix {

// This platform's line break for text files: CR LF on Windows, LF elsewhere.
std::string_view platform_line_break();

// Reads the whole file at `path` as INI text (decode_ini_text). Throws Error,
// for bad content "Invalid UTF-8 at byte {offset}: {path}. Save the file as
// UTF-8 and run modfix again."
std::string read_ini_text(FileSystem& files, const std::filesystem::path& path);

// Replaces the file at `path` with `text`, line feeds written as the
// platform's line break, crash-safely. Throws Error.
void write_ini_text(FileSystem& files, const std::filesystem::path& path, std::string_view text);

}  // namespace modfix
