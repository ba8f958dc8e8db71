/*
 * Turns the bytes of an INI file into UTF-8 text with LF line breaks, and back. Decoding tries
 * strict UTF-8, then UTF-16 by its byte-order mark, then the legacy form, and each path ends in
 * the same line-break step. Encoding runs the other way: the line breaks go in while the text is
 * still UTF-8, and the result is then converted. The encoding found by decoding must be handed
 * back to encoding for the characters to return as they came; the style of line break isn't
 * remembered, so the caller supplies it.
 */
#include "base/ini_text.h"

#include <array>
#include <cstring>

#include "base/error.h"

namespace modfix {

namespace {

// The offset of the first byte that breaks strict UTF-8, or content.size().
std::size_t first_invalid_utf8(std::span<const std::uint8_t> content)
{
    const std::size_t size = content.size();
    std::size_t pos = 0;
    while (pos < size) {
        // Fast paths: thirty-two, then eight ASCII bytes at a time.
        if (pos + 32 <= size) {
            std::array<std::uint64_t, 4> words{};
            // Copied, since `pos` need not be aligned for a 64-bit read.
            std::memcpy(words.data(), content.data() + pos, sizeof words);
            // An ASCII byte has its top bit clear, so one mask on the combined words tests all
            // thirty-two bytes, whatever the byte order of the machine.
            if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ULL) == 0) {
                pos += 32;
                continue;
            }
        }
        if (pos + 8 <= size) {
            std::uint64_t word = 0;
            std::memcpy(&word, content.data() + pos, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                pos += 8;
                continue;
            }
        }
        const std::uint8_t first = content[pos];
        if (first < 0x80) {
            ++pos;
            continue;
        }
        std::size_t length = 0;
        // The range allowed for the second byte, narrowed below for four lead bytes: E0 80 80
        // fails because 80 is below A0. Third and fourth bytes may be anything from 80 to BF.
        std::uint8_t low = 0x80;
        std::uint8_t high = 0xBF;
        if (first >= 0xC2 && first <= 0xDF) {
            length = 2;
        } else if (first >= 0xE0 && first <= 0xEF) {
            length = 3;
            if (first == 0xE0) {
                low = 0xA0;  // no overlong forms
            } else if (first == 0xED) {
                high = 0x9F;  // no surrogates
            }
        } else if (first >= 0xF0 && first <= 0xF4) {
            length = 4;
            if (first == 0xF0) {
                low = 0x90;  // no overlong forms
            } else if (first == 0xF4) {
                high = 0x8F;  // nothing above U+10FFFF
            }
        } else {
            // 80 to BF can't begin a sequence, C0 and C1 would begin only overlong forms, and F5
            // and above lie beyond U+10FFFF.
            return pos;
        }
        if (pos + 1 >= size || content[pos + 1] < low || content[pos + 1] > high) {
            return pos;
        }
        for (std::size_t i = 2; i < length; ++i) {
            if (pos + i >= size || content[pos + i] < 0x80 || content[pos + i] > 0xBF) {
                return pos;
            }
        }
        pos += length;
    }
    return size;
}

// `raw` with every CR LF, lone CR and lone LF turned into one LF.
std::string with_line_feeds(std::string_view raw)
{
    std::size_t cr = raw.find('\r');
    if (cr == std::string_view::npos) {
        return std::string(raw);
    }
    std::string text;
    text.reserve(raw.size());
    std::size_t start = 0;
    while (cr != std::string_view::npos) {
        text.append(raw.substr(start, cr - start));
        text.push_back('\n');
        start = cr + 1;
        // A CR LF pair counts as one break, so CR LF CR gives two LFs, not three.
        if (start < raw.size() && raw[start] == '\n') {
            ++start;
        }
        cr = raw.find('\r', start);
    }
    text.append(raw.substr(start));
    return text;
}

// The UTF-8 bytes of `text` with each LF written as `line_break`.
Bytes with_line_breaks(std::string_view text, std::string_view line_break)
{
    Bytes content;
    if (line_break == "\n") {
        content.assign(text.begin(), text.end());
        return content;
    }
    // Room for some longer line breaks; only a guess, as the inserts grow the vector when it falls
    // short.
    content.reserve(text.size() + text.size() / 16);
    std::size_t start = 0;
    for (std::size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n', start)) {
        content.insert(content.end(), text.begin() + static_cast<std::ptrdiff_t>(start),
                       text.begin() + static_cast<std::ptrdiff_t>(lf));
        content.insert(content.end(), line_break.begin(), line_break.end());
        start = lf + 1;
    }
    content.insert(content.end(), text.begin() + static_cast<std::ptrdiff_t>(start), text.end());
    return content;
}

// Takes the shortest form for the value and checks nothing: the caller must not pass a surrogate
// or a value above U+10FFFF. U+F741, for example, becomes EF 9D 81.
void append_utf8(std::string& text, char32_t code_point)
{
    if (code_point < 0x80) {
        text.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        text.push_back(static_cast<char>(0xC0 | (code_point >> 6U)));
        text.push_back(static_cast<char>(0x80 | (code_point & 0x3FU)));
    } else if (code_point < 0x10000) {
        text.push_back(static_cast<char>(0xE0 | (code_point >> 12U)));
        text.push_back(static_cast<char>(0x80 | ((code_point >> 6U) & 0x3FU)));
        text.push_back(static_cast<char>(0x80 | (code_point & 0x3FU)));
    } else {
        text.push_back(static_cast<char>(0xF0 | (code_point >> 18U)));
        text.push_back(static_cast<char>(0x80 | ((code_point >> 12U) & 0x3FU)));
        text.push_back(static_cast<char>(0x80 | ((code_point >> 6U) & 0x3FU)));
        text.push_back(static_cast<char>(0x80 | (code_point & 0x3FU)));
    }
}

// The code point of the valid UTF-8 sequence at `pos` of `text`; `pos` moves
// past it.
char32_t next_code_point(std::string_view text, std::size_t& pos)
{
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t first = byte(pos);
    std::size_t length = 1;
    char32_t code_point = first;
    if (first >= 0xF0) {
        length = 4;
        code_point = first & 0x07U;
    } else if (first >= 0xE0) {
        length = 3;
        code_point = first & 0x0FU;
    } else if (first >= 0xC0) {
        length = 2;
        code_point = first & 0x1FU;
    }
    if (pos + length > text.size()) {  // cut short: stands for nothing a file can hold
        pos = text.size();
        return 0xFFFD;
    }
    // Each continuation byte adds its low six bits.
    for (std::size_t i = 1; i < length; ++i) {
        code_point = (code_point << 6U) | (byte(pos + i) & 0x3FU);
    }
    pos += length;
    return code_point;
}

// Adding a byte gives at most U+F7FF, so the opaque characters stay within the private-use area
// and take three UTF-8 bytes each.
constexpr char32_t first_opaque = 0xF700;

constexpr std::string_view save_as_utf8 = "Save the file as UTF-8 and run modfix again.";

// The byte-order mark is decoded like any other unit and so stays in the text, which is why
// encode_utf16 has no mark to add.
IniText decode_utf16(std::span<const std::uint8_t> content, TextEncoding encoding)
{
    const bool little = encoding == TextEncoding::utf16_le;
    if (content.size() % 2 != 0) {
        throw Error("Invalid UTF-16 at byte " + std::to_string(content.size() - 1), {}, save_as_utf8);
    }
    const auto unit = [&](std::size_t i) {
        return little ? static_cast<char16_t>(content[i] | (content[i + 1] << 8U))
                      : static_cast<char16_t>((content[i] << 8U) | content[i + 1]);
    };
    std::string raw;
    raw.reserve(content.size());
    for (std::size_t i = 0; i < content.size(); i += 2) {
        const char16_t first = unit(i);
        // A low surrogate here has no high one before it, since a valid pair is consumed whole
        // below.
        if (first >= 0xDC00 && first <= 0xDFFF) {
            throw Error("Invalid UTF-16 at byte " + std::to_string(i), {}, save_as_utf8);
        }
        if (first >= 0xD800 && first <= 0xDBFF) {
            // A missing second unit reads as 0, which the range test below rejects as unpaired.
            const char16_t second = i + 3 < content.size() ? unit(i + 2) : 0;
            if (second < 0xDC00 || second > 0xDFFF) {
                throw Error("Invalid UTF-16 at byte " + std::to_string(i), {}, save_as_utf8);
            }
            // Each surrogate carries ten bits: D83D DE00 gives 10000 + F400 + 200 = U+1F600.
            append_utf8(raw, 0x10000 + ((static_cast<char32_t>(first) - 0xD800) << 10U) + (second - 0xDC00));
            i += 2;
        } else {
            append_utf8(raw, first);
        }
    }
    // Line breaks are unified only after decoding: in the raw bytes, 0D or 0A may be half of
    // another unit, as in U+010A.
    return {with_line_feeds(raw), encoding};
}

// In double-byte code pages the second byte of a character can have an ASCII value. Keeping it
// opaque stops it from passing for INI syntax: 83 5C becomes U+F783 U+F75C, with no backslash in
// the text.
IniText decode_legacy(std::span<const std::uint8_t> content)
{
    std::string raw;
    raw.reserve(content.size());
    bool after_high = false;  // the byte before was 80 or above
    for (std::size_t i = 0; i < content.size(); ++i) {
        const std::uint8_t byte = content[i];
        if (byte == 0x00 || byte == 0x1B) {
            throw Error("Not a text file that modfix can read (a NUL or ESC byte at byte " + std::to_string(i) + ")",
                        {},
                        "If it is a text file, open it in Notepad, choose File > Save as, set Encoding to UTF-8, "
                        "save, and run modfix again.");
        }
        if (byte >= 0x80 || (after_high && byte != '\r' && byte != '\n')) {
            append_utf8(raw, first_opaque + byte);
        } else {
            raw.push_back(static_cast<char>(byte));
        }
        // An opaque byte below 80 ends the run, so in 83 5C 5C the last byte is a plain backslash
        // again.
        after_high = byte >= 0x80;
    }
    return {with_line_feeds(raw), TextEncoding::legacy};
}

Bytes encode_utf16(std::string_view text, bool little)
{
    Bytes content;
    // Enough for any text: an ASCII byte becomes two, and longer sequences at most double too.
    content.reserve(text.size() * 2);
    const auto put = [&](char16_t unit) {
        const auto high = static_cast<std::uint8_t>(unit >> 8U);
        const auto low = static_cast<std::uint8_t>(unit & 0xFFU);
        content.push_back(little ? low : high);
        content.push_back(little ? high : low);
    };
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t code_point = next_code_point(text, pos);
        if (code_point >= 0x10000) {
            // The reverse of the pairing in decode_utf16: U+1F600 less 10000 is F600, whose top
            // ten bits give D83D and low ten DE00.
            put(static_cast<char16_t>(0xD800 + ((code_point - 0x10000) >> 10U)));
            put(static_cast<char16_t>(0xDC00 + ((code_point - 0x10000) & 0x3FFU)));
        } else {
            put(static_cast<char16_t>(code_point));
        }
    }
    return content;
}

Bytes encode_legacy(std::string_view text)
{
    Bytes content;
    content.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t code_point = next_code_point(text, pos);
        if (code_point < 0x80) {
            // ASCII and opaque characters both give one byte, so U+F75C and a plain backslash are
            // both written as 5C.
            content.push_back(static_cast<std::uint8_t>(code_point));
        } else if (code_point >= first_opaque && code_point <= first_opaque + 0xFF) {
            content.push_back(static_cast<std::uint8_t>(code_point - first_opaque));
        } else {
            // The offset counts the bytes written so far, the place in the file's encoding rather
            // than in the UTF-8 text.
            throw Error("A character that the file's encoding can't hold at byte " + std::to_string(content.size()));
        }
    }
    return content;
}

}  // namespace

std::string opaque_character(std::uint8_t byte)
{
    std::string character;
    append_utf8(character, first_opaque + byte);
    return character;
}

IniText decode_ini_text(std::span<const std::uint8_t> content)
{
    // FF and FE never occur in UTF-8, so trying it first can't claim a file with a UTF-16 mark.
    // Empty content passes as UTF-8. The legacy form must come last, since it takes any bytes but
    // NUL and ESC.
    if (first_invalid_utf8(content) == content.size()) {
        const char* data = reinterpret_cast<const char*>(content.data());
        return {with_line_feeds(std::string_view(data, content.size())), TextEncoding::utf8};
    }
    if (content.size() >= 2 && content[0] == 0xFF && content[1] == 0xFE) {
        return decode_utf16(content, TextEncoding::utf16_le);
    }
    if (content.size() >= 2 && content[0] == 0xFE && content[1] == 0xFF) {
        return decode_utf16(content, TextEncoding::utf16_be);
    }
    return decode_legacy(content);
}

Bytes encode_ini_text(std::string_view text, TextEncoding encoding, std::string_view line_break)
{
    // Put in before the conversion, so that the encoders treat a line break like other characters:
    // CR LF becomes four bytes in UTF-16.
    Bytes utf8 = with_line_breaks(text, line_break);
    // Borrows from `utf8`, which must stay unchanged until the encoder returns.
    const std::string_view written(reinterpret_cast<const char*>(utf8.data()), utf8.size());
    switch (encoding) {
        case TextEncoding::utf16_le:
            return encode_utf16(written, true);
        case TextEncoding::utf16_be:
            return encode_utf16(written, false);
        case TextEncoding::legacy:
            return encode_legacy(written);
        case TextEncoding::utf8:
            break;
    }
    return utf8;
}

}  // namespace modfix
