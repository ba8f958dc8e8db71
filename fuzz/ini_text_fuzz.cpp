// Feeds arbitrary bytes to the INI text reader and writes what it read back.
// Content that is read must come back byte for byte once its line breaks
// are LF; anything else than text or an Error (a crash, a sanitizer report,
// another exception) is a fault.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "base/error.h"
#include "base/ini_text.h"

// The entry point libFuzzer calls; its name is fixed.
// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> content(data, size);
    modfix::IniText text;
    try {
        text = modfix::decode_ini_text(content);
    } catch (const modfix::Error&) {
        return 0;
    }
    // The content with every line break made one LF, as reading does; in
    // UTF-16 the breaks are two bytes wide.
    const bool utf16 =
        text.encoding == modfix::TextEncoding::utf16_le || text.encoding == modfix::TextEncoding::utf16_be;
    const std::size_t width = utf16 ? 2 : 1;
    const std::size_t low = text.encoding == modfix::TextEncoding::utf16_be ? 1 : 0;
    modfix::Bytes expected;
    for (std::size_t i = 0; i < size; i += width) {
        const auto unit = [&](std::size_t at) {
            return at + width <= size && (width == 1 || data[at + 1 - low] == 0) ? data[at + low] : 0xFF;
        };
        if (unit(i) == '\r') {
            if (unit(i + width) == '\n') {
                i += width;
            }
            expected.insert(expected.end(), data + i, data + i + width);
            expected[expected.size() - width + low] = '\n';
        } else {
            expected.insert(expected.end(), data + i, data + i + width);
        }
    }
    if (modfix::encode_ini_text(text.text, text.encoding, "\n") != expected) {
        std::abort();
    }
    return 0;
}
