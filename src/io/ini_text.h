#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "io/file_system.h"

namespace modfix {

// The INI text held by `content`: strict UTF-8 (overlong forms, surrogates,
// code points above U+10FFFF and truncated sequences are refused), with every
// CR LF, lone CR and lone LF turned into one LF. A byte-order mark stays as
// the first character. Throws Error with "Invalid UTF-8 at byte {offset}" for
// bad content.
std::string decode_ini_text(std::span<const std::uint8_t> content);

// The file content for the INI `text`: each LF written as `line_break`.
Bytes encode_ini_text(std::string_view text, std::string_view line_break);

// This platform's line break for text files: CR LF on Windows, LF elsewhere.
std::string_view platform_line_break();

// Reads the whole file at `path` as INI text. Throws Error, for bad content
// "Invalid UTF-8 at byte {offset}: {path}. Save the file as UTF-8 and run
// modfix again."
std::string read_ini_text(FileSystem& files, const std::filesystem::path& path);

// Replaces the file at `path` with `text`, line feeds written as the
// platform's line break, crash-safely. Throws Error.
void write_ini_text(FileSystem& files, const std::filesystem::path& path, std::string_view text);

}  // namespace modfix
