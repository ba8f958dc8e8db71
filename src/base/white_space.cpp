/*
 * Recognises white space directly in UTF-8 bytes, without decoding code points, and trims it from
 * both ends of a text. The front is measured forward with white_space_length, and the back asks
 * the same function about each possible start, so both ends follow one rule.
 */
#include "base/white_space.h"

namespace modfix {

namespace {

unsigned char byte_at(std::string_view text, std::size_t pos)
{
    // Plain char may be signed, and a byte such as 0xC2 would then compare as negative.
    return static_cast<unsigned char>(text[pos]);
}

// Length of the white-space character that ends at `end` (exclusive), or 0.
std::size_t white_space_before(std::string_view text, std::size_t end)
{
    // Each start 1 to 3 bytes back is tried, and a match must end exactly at `end`. For E3 80 80,
    // lengths 1 and 2 start on an 80 byte and give 0; length 3 matches.
    for (std::size_t length = 1; length <= 3 && length <= end; ++length) {
        if (white_space_length(text, end - length) == length) {
            return length;
        }
    }
    return 0;
}

}  // namespace

std::size_t white_space_length(std::string_view text, std::size_t pos)
{
    // This 0 also ends the forward loop of trim_white_space at the end of the text.
    if (pos >= text.size()) {
        return 0;
    }
    const unsigned char first = byte_at(text, pos);
    if (first < 0x80) {
        return (first == ' ' || (first >= 0x09 && first <= 0x0D)) ? 1 : 0;
    }
    if (first == 0xC2 && pos + 1 < text.size()) {
        const unsigned char second = byte_at(text, pos + 1);
        return (second == 0x85 || second == 0xA0) ? 2 : 0;  // U+0085, U+00A0
    }
    if (pos + 2 >= text.size()) {
        return 0;
    }
    const unsigned char second = byte_at(text, pos + 1);
    const unsigned char third = byte_at(text, pos + 2);
    if (first == 0xE1) {
        return (second == 0x9A && third == 0x80) ? 3 : 0;  // U+1680
    }
    if (first == 0xE2) {
        if (second == 0x80) {
            // U+2000 to U+200A, U+2028, U+2029, U+202F
            return ((third >= 0x80 && third <= 0x8A) || third == 0xA8 || third == 0xA9 || third == 0xAF) ? 3 : 0;
        }
        return (second == 0x81 && third == 0x9F) ? 3 : 0;  // U+205F
    }
    if (first == 0xE3) {
        return (second == 0x80 && third == 0x80) ? 3 : 0;  // U+3000
    }
    return 0;
}

std::string_view trim_white_space(std::string_view text)
{
    std::size_t begin = 0;
    while (const std::size_t length = white_space_length(text, begin)) {
        begin += length;
    }
    std::size_t end = text.size();
    // A text of nothing but white space has `begin` at its end already, so the result is empty.
    while (end > begin) {
        const std::size_t length = white_space_before(text, end);
        if (length == 0) {
            break;
        }
        end -= length;
    }
    return text.substr(begin, end - begin);
}

}  // namespace modfix
