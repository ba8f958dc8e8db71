#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/bytes.h"

namespace modfix {

// How an INI file's bytes stand for its text, remembered so that the text
// goes back to the file the way it came.
enum class TextEncoding {
    utf8,      // strict UTF-8, with or without a byte-order mark
    utf16_le,  // UTF-16 behind the mark FF FE
    utf16_be,  // UTF-16 behind the mark FE FF
    // Any ASCII-compatible code page (GBK, Big5, Shift-JIS, EUC, UHC,
    // Windows-125x): each byte of 80 or above, and the byte right after one
    // unless it is CR or LF, is kept opaque (opaque_character); every other
    // byte is the ASCII character it encodes.
    legacy,
};

// An INI file's content as text: UTF-8 with every line break one LF, and the
// encoding to write it back in.
struct IniText {
    std::string text;
    TextEncoding encoding = TextEncoding::utf8;
};

// The character that stands in legacy text for the opaque `byte`: the
// private-use code point U+F700 + byte. It is no white space and matches
// nothing that a fix looks for.
std::string opaque_character(std::uint8_t byte);

// The INI text held by `content`, in the first encoding that fits:
// - strict UTF-8 (overlong forms, surrogates, code points above U+10FFFF and
//   truncated sequences don't fit);
// - UTF-16 when the content begins with FF FE or FE FF;
// - a legacy code page when no byte is NUL (00) or ESC (1B).
// Every CR LF, lone CR and lone LF becomes one LF. A byte-order mark stays as
// the first character (U+FEFF). Throws Error (with advice) for UTF-16 of an
// odd length or with an unpaired surrogate, "Invalid UTF-16 at byte
// {offset}", and for any other content with a NUL or ESC byte, "Not a text
// file that modfix can read (a NUL or ESC byte at byte {offset})".
IniText decode_ini_text(std::span<const std::uint8_t> content);

// The file content for the INI `text` in `encoding`: each LF written as
// `line_break`, and each character as that encoding writes it (in legacy
// text, the opaque characters as their bytes). Throws Error when `text`
// holds a character that `encoding` can't keep (in legacy text, one that is
// neither ASCII nor opaque).
Bytes encode_ini_text(std::string_view text, TextEncoding encoding, std::string_view line_break);

}  // namespace modfix
