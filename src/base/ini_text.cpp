#include "base/ini_text.h"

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
        // Fast path: eight ASCII bytes at a time.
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

}  // namespace

std::string decode_ini_text(std::span<const std::uint8_t> content)
{
    const std::size_t bad = first_invalid_utf8(content);
    if (bad != content.size()) {
        throw Error("Invalid UTF-8 at byte " + std::to_string(bad));
    }
    const char* data = reinterpret_cast<const char*>(content.data());
    const std::string_view raw(data, content.size());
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
        if (start < raw.size() && raw[start] == '\n') {
            ++start;
        }
        cr = raw.find('\r', start);
    }
    text.append(raw.substr(start));
    return text;
}

Bytes encode_ini_text(std::string_view text, std::string_view line_break)
{
    Bytes content;
    if (line_break == "\n") {
        content.assign(text.begin(), text.end());
        return content;
    }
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

}  // namespace modfix
