#pragma once

#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "io/bytes.h"

namespace modfix {

// File content that isn't valid UTF-8. what() names the first bad byte.
class InvalidTextError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The INI text held by `content`: strict UTF-8 (overlong forms, surrogates,
// code points above U+10FFFF and truncated sequences are refused), with every
// CR LF, lone CR and lone LF turned into one LF. A byte-order mark stays as
// the first character. Throws InvalidTextError with "Invalid UTF-8 at byte
// {offset}" for bad content.
std::string decode_ini_text(std::span<const std::uint8_t> content);

// The file content for the INI `text`: each LF written as `line_break`.
Bytes encode_ini_text(std::string_view text, std::string_view line_break);

// This platform's line break for text files: CR LF on Windows, LF elsewhere.
std::string_view platform_line_break();

// Reads the whole file at `path` as INI text. Throws IoError, or
// InvalidTextError with "Invalid UTF-8 at byte {offset}: {path}. Save the
// file as UTF-8 and run modfix again."
std::string read_ini_text(const std::filesystem::path& path);

// Replaces the file at `path` with `text`, line feeds written as the
// platform's line break, crash-safely. Throws IoError.
void write_ini_text(const std::filesystem::path& path, std::string_view text);

}  // namespace modfix
