#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/ini_text.h"
#include "io/file_system.h"

namespace modfix {

// This platform's line break for text files: CR LF on Windows, LF elsewhere.
std::string_view platform_line_break();

// Reads the whole file at `path` as INI text, with the encoding it is in
// (decode_ini_text). Throws Error; for content that can't be read as text,
// decode_ini_text's with the path ("{reason}: {path}. {advice}"). With
// `listed`, a folder listing showed a regular file at `path` a moment ago
// (FileSystem::read_listed_file).
IniText read_ini_text(FileSystem& files, const std::filesystem::path& path, bool listed = false);

// Replaces the file at `path` with `text` in `encoding`, line feeds written
// as the platform's line break, crash-safely. Throws Error.
void write_ini_text(FileSystem& files, const std::filesystem::path& path, std::string_view text, TextEncoding encoding);

}  // namespace modfix
