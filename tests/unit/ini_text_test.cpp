/*
 * Decodes INI bytes into text with an encoding label, encodes the text back, and checks that both
 * directions agree. Decoding reduces line breaks to LF and encoding puts in the break it is given,
 * so a round trip returns the same bytes only when the content's own break is passed. Bytes that
 * are neither UTF-16 nor strict UTF-8 are carried as opaque characters, which encoding turns back
 * into those bytes. The last tests go through real files, where the platform's break is written
 * and errors name the path.
 */
#include "base/ini_text.h"
#include "io/ini_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/path_text.h"
#include "io/io_error.h"
#include "support/temp_folder.h"

#include "io/disk_file_system.h"

namespace modfix {
namespace {

DiskFileSystem disk;  // NOLINT(cert-err58-cpp)

Bytes bytes_of(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

std::string text_of(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

Bytes file_bytes(const std::filesystem::path& path)
{
    // Binary mode keeps Windows from turning CR LF into LF, which would hide the breaks that the
    // test compares. A file that can't be opened reads as no bytes.
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void put_file(const std::filesystem::path& path, std::string_view content)
{
    // Opening replaces what the file held before, and binary mode writes CR and LF as given. The
    // stream closes on return, so the read that follows sees all the bytes.
    std::ofstream file(path, std::ios::binary);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// The message that decoding `content` fails with, or "" when it doesn't.
std::string decode_error(std::string_view content)
{
    try {
        decode_ini_text(bytes_of(content));
    } catch (const Error& error) {
        return error.what();
    }
    return "";
}

TEST(IniText, ContentThatIsNotStrictUtf8IsReadAsALegacyCodePageAndWrittenBackByteForByte)
{
    struct Case {
        std::string_view name;
        std::string_view content;
        std::size_t offset;  // where strict UTF-8 first breaks
    };
    // Some literals are split in two because a hex escape takes in each hex digit after it: \x98
    // followed directly by a would be read as one escape, \x98a. None of the contents holds a NUL
    // byte, where a string_view made from a literal would end.
    const std::vector<Case> cases = {
        {"overlong two bytes, C0", "\xC0\x80", 0},
        {"overlong two bytes, C1", "ab\xC1\xBF", 2},
        {"overlong three bytes", "\xE0\x80\x80", 0},
        {"overlong three bytes, highest", "x\xE0\x9F\xBF", 1},
        {"overlong four bytes", "\xF0\x80\x80\x80", 0},
        {"overlong four bytes, highest", "\xF0\x8F\xBF\xBF", 0},
        {"first surrogate", "\xED\xA0\x80", 0},
        {"last surrogate", "abc\xED\xBF\xBF", 3},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"F5 lead byte", "\xF5\x80\x80\x80", 0},
        {"FE byte", "a\xFE", 1},
        {"FF byte", "\xFF", 0},
        {"five-byte form", "\xF8\x88\x80\x80\x80", 0},
        {"two bytes cut at the end", "xy\xC3", 2},
        {"three bytes cut at the end", "\xE2\x82", 0},
        {"four bytes cut at the end", "x\xF0\x9F\x98", 1},
        {"three bytes cut in the middle", "\xE2\x82x", 0},
        {"four bytes cut in the middle",
         "a\xF0\x9F\x98"
         "a",
         1},
        {"lead byte after a lead byte", "\xC3\xC3\xA9", 0},
        {"stray continuation byte", "\x80", 0},
        {"continuation after a full sequence", "\xC3\xA9\xA9", 2},
        {"bad byte right after eight ASCII bytes", "12345678\xBF", 8},
        {"bad byte inside the second eight", "abcdefgh\xC3\xA9ij\xFF", 12},
        {"bad byte after a long valid run", "[TextureOverride]\nhash = 00000000\n\xE2\x82\xAC\xC0", 37},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IniText ini = decode_ini_text(bytes_of(c.content));
        EXPECT_EQ(ini.encoding, TextEncoding::legacy);
        // Everything before the first bad sequence is ASCII or valid UTF-8
        // that the legacy reading keeps opaque; nothing is lost either way.
        EXPECT_EQ(text_of(encode_ini_text(ini.text, ini.encoding, "\n")), c.content);
    }
}

TEST(IniText, AcceptsValidUtf8Unchanged)
{
    // The values sit on the edges of what UTF-8 allows: ED 9F BF is U+D7FF, and the next sequence,
    // ED A0 80, is the first surrogate, which the test above wants read as legacy. Empty content
    // and plain ASCII count as UTF-8 too.
    const std::vector<std::string_view> cases = {
        "",
        "plain ASCII, more than eight bytes long",
        "\xC2\x80\xDF\xBF",                  // U+0080, U+07FF
        "\xE0\xA0\x80\xED\x9F\xBF",          // U+0800, U+D7FF
        "\xEE\x80\x80\xEF\xBF\xBF",          // U+E000, U+FFFF
        "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",  // U+10000, U+10FFFF
        "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 end",
        "\xEF\xBB\xBF[A]\n",  // the byte-order mark stays
    };
    for (const std::string_view content : cases) {
        const IniText ini = decode_ini_text(bytes_of(content));
        EXPECT_EQ(ini.text, content);
        EXPECT_EQ(ini.encoding, TextEncoding::utf8);
    }
}

TEST(IniText, EveryLineBreakBecomesOneLineFeed)
{
    struct Case {
        std::string_view content;
        std::string_view text;
    };
    // A CR takes the LF after it along, and no other pair joins: "a\r\r\nb" holds a lone CR and a
    // CR LF, so two breaks, and "a\n\rb" holds an LF and a lone CR, again two. A CR as the last
    // byte must become a break without a byte after it to look at.
    const std::vector<Case> cases = {
        {"a\r\nb", "a\nb"},     {"a\rb", "a\nb"},
        {"a\nb", "a\nb"},       {"a\r\r\nb", "a\n\nb"},
        {"a\n\rb", "a\n\nb"},   {"\r", "\n"},
        {"x\r", "x\n"},         {"\r\n\r\n", "\n\n"},
        {"\r\n\n\r", "\n\n\n"}, {"\xEF\xBB\xBFkey = \xC3\xA9\r\nnext\r", "\xEF\xBB\xBFkey = \xC3\xA9\nnext\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode_ini_text(bytes_of(c.content)).text, c.text)
            << "content: " << ::testing::PrintToString(c.content);
    }
}

// The text that legacy reading gives for `bytes`, each of them opaque.
std::string opaque(std::string_view bytes)
{
    std::string text;
    for (const char byte : bytes) {
        // The cast makes byte 0xBD the value 189 also where char is signed. ASCII bytes passed
        // here become opaque too, which is how the tests describe a second byte such as 5C.
        text += opaque_character(static_cast<std::uint8_t>(byte));
    }
    return text;
}

// `text` of ASCII and UTF-16 code units as UTF-16 bytes in either order.
std::string utf16(std::u16string_view units, bool little)
{
    std::string bytes;
    // A character above U+FFFF comes as two units, U+20000 as D840 and DC00. Each unit is split
    // alone, so the pair keeps its order and only the bytes within a unit swap.
    for (const char16_t unit : units) {
        const char high = static_cast<char>(unit >> 8U);
        const char low = static_cast<char>(unit & 0xFFU);
        // Braces make a string of these two characters: U+89D2 gives D2 89 in little-endian order
        // and 89 D2 in big-endian order.
        bytes += little ? std::string{low, high} : std::string{high, low};
    }
    return bytes;
}

TEST(IniText, EachEncodingIsReadAsTheStagesSeeItAndWrittenBackUnchanged)
{
    struct Case {
        std::string_view name;
        std::string content;
        TextEncoding encoding;
        std::string text;
        std::string_view line_break;  // the content's own, so that it comes back byte for byte
    };
    // In UTF-16 the mark decides the byte order and stays in the text as EF BB BF. In legacy text
    // a high byte may take the byte after it along: in "na\xEFve" the v is opaque with EF, and so
    // are the digits inside the GB18030 bytes 95 32 82 36. A CR isn't taken, so E9 before it
    // stands alone and the CR still becomes LF.
    const std::vector<Case> cases = {
        {"UTF-8", "; \xE8\xA7\x92\xE8\x89\xB2\nhash = 1", TextEncoding::utf8, "; \xE8\xA7\x92\xE8\x89\xB2\nhash = 1",
         "\n"},
        {"UTF-8 with a mark", "\xEF\xBB\xBFhash = 1\r\n; caf\xC3\xA9\r\n", TextEncoding::utf8,
         "\xEF\xBB\xBFhash = 1\n; caf\xC3\xA9\n", "\r\n"},
        {"UTF-16 LE, a pair of surrogates", utf16(u"\uFEFF; \u89D2\U00020000\r\nhash = 1\r\n", true),
         TextEncoding::utf16_le, "\xEF\xBB\xBF; \xE8\xA7\x92\xF0\xA0\x80\x80\nhash = 1\n", "\r\n"},
        {"UTF-16 BE", utf16(u"\uFEFF[\u30AD\u30E3\u30E9]\nhash = 1", false), TextEncoding::utf16_be,
         "\xEF\xBB\xBF[\xE3\x82\xAD\xE3\x83\xA3\xE3\x83\xA9]\nhash = 1", "\n"},
        {"UTF-16 of the mark alone", "\xFF\xFE", TextEncoding::utf16_le, "\xEF\xBB\xBF", "\n"},
        {"GBK", "; \xBD\xC7\xC9\xAB\r\nhash = 1\r\n", TextEncoding::legacy,
         "; " + opaque("\xBD\xC7\xC9\xAB") + "\nhash = 1\n", "\r\n"},
        // The second bytes of Shift-JIS 83 5C and 95 5C look like a backslash,
        // that of 83 4C like an L: they belong to their characters.
        {"Shift-JIS, second bytes that look like ASCII", "[\x83\x5C\x95\x5C]\n; \x83\x4Cx\n", TextEncoding::legacy,
         "[" + opaque("\x83\x5C\x95\x5C") + "]\n; " + opaque("\x83\x4C") + "x\n", "\n"},
        {"Big5, 5C second bytes", "; \xB3\x5C\xA5\x5C = 1\n", TextEncoding::legacy,
         "; " + opaque("\xB3\x5C\xA5\x5C") + " = 1\n", "\n"},
        {"GB18030 four-byte characters", "; \x95\x32\x82\x36\x98\x35\xEE\x37;\n", TextEncoding::legacy,
         "; " + opaque("\x95\x32\x82\x36\x98\x35\xEE\x37") + ";\n", "\n"},
        {"UHC", "; \xC4\xB3\xB8\xAF\xC5\xCD\r\n", TextEncoding::legacy,
         "; " + opaque("\xC4\xB3\xB8\xAF\xC5\xCD") + "\n", "\r\n"},
        {"Windows-1252 accents before CR LF", "caf\xE9\r\nna\xEFve\xE9\r\n", TextEncoding::legacy,
         "caf" + opaque("\xE9") + "\nna" + opaque("\xEFv") + "e" + opaque("\xE9") + "\n", "\r\n"},
        {"a high byte before a lone CR", "\xE9\rhash = 1", TextEncoding::legacy, opaque("\xE9") + "\nhash = 1", "\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IniText ini = decode_ini_text(bytes_of(c.content));
        EXPECT_EQ(ini.encoding, c.encoding);
        EXPECT_EQ(ini.text, c.text);
        EXPECT_EQ(text_of(encode_ini_text(ini.text, ini.encoding, c.line_break)), c.content);
    }
}

TEST(IniText, RefusesBrokenUtf16AndNulOrEscBytesOutsideUtf16)
{
    const std::string not_text =
        "). If it is a text file, open it in Notepad, choose File > Save as, set Encoding to "
        "UTF-8, save, and run modfix again.";
    const std::string utf16_advice = ". Save the file as UTF-8 and run modfix again.";
    struct Case {
        std::string_view name;
        std::string content;
        std::string error;
    };
    // Positions count bytes from the start of the content, mark included, and point at the start
    // of the bad unit: after FF FE 61 00 the lone high surrogate stands at byte 4. A high
    // surrogate before an ordinary unit is reported at its own place, byte 2. Contents with NUL
    // bytes get an explicit length, since a literal alone would end at the first one.
    const std::vector<Case> cases = {
        {"UTF-16 of an odd length",
         "\xFF\xFE"
         "a",
         "Invalid UTF-16 at byte 2" + utf16_advice},
        {"a high surrogate at the end", utf16(u"\uFEFFa", true) + "\x3D\xD8",
         "Invalid UTF-16 at byte 4" + utf16_advice},
        {"a high surrogate before no low one", utf16(u"\uFEFF", false) + std::string("\xD8\x3D\x00\x41", 4),
         "Invalid UTF-16 at byte 2" + utf16_advice},
        {"a low surrogate alone", utf16(u"\uFEFF", true) + std::string("\x00\xDC", 2),
         "Invalid UTF-16 at byte 2" + utf16_advice},
        {"a NUL byte beside a high byte", std::string("ab\xC0\x00", 4),
         "Not a text file that modfix can read (a NUL or ESC byte at byte 3" + not_text},
        {"an ESC byte", "a\x1B[0m\xFF", "Not a text file that modfix can read (a NUL or ESC byte at byte 1" + not_text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_error(c.content), c.error);
    }
}

TEST(IniText, LegacyTextRefusesACharacterThatIsNeitherAsciiNorOpaque)
{
    // Legacy text doesn't say which code page it came from, so there are no known bytes for a real
    // non-ASCII character. The encoder must throw instead of putting UTF-8 bytes into such a file.
    EXPECT_THROW(encode_ini_text("caf\xC3\xA9", TextEncoding::legacy, "\n"), Error);
    EXPECT_EQ(text_of(encode_ini_text("hash = 1\n" + opaque("\x81\x40"), TextEncoding::legacy, "\r\n")),
              "hash = 1\r\n\x81\x40");
}

TEST(IniText, EncodesLineFeedsAsTheLineBreakGiven)
{
    // Each LF is replaced where it stands and none is added: text without a last break ends
    // without one, and empty text gives no bytes.
    EXPECT_EQ(text_of(encode_ini_text("a\nb\n", TextEncoding::utf8, "\r\n")), "a\r\nb\r\n");
    EXPECT_EQ(text_of(encode_ini_text("\n\nlast", TextEncoding::utf8, "\r\n")), "\r\n\r\nlast");
    EXPECT_EQ(text_of(encode_ini_text("\xEF\xBB\xBF"
                                      "no break",
                                      TextEncoding::utf8, "\r\n")),
              "\xEF\xBB\xBF"
              "no break");
    EXPECT_EQ(text_of(encode_ini_text("", TextEncoding::utf8, "\r\n")), "");
    EXPECT_EQ(text_of(encode_ini_text("a\nb\n", TextEncoding::utf8, "\n")), "a\nb\n");
}

TEST(IniText, WritesAndReadsFilesByteExactly)
{
    const testing::TempFolder folder;
    const std::filesystem::path path = folder.path() / "mod.ini";
    const std::string text = "\xEF\xBB\xBF[TextureOverride]\nhash = 00000000\n\nfilename = caf\xC3\xA9.dds";
#ifdef _WIN32
    // write_ini_text() takes no line break and writes the platform's, so the bytes on disk differ
    // from the text on Windows only.
    const std::string content = "\xEF\xBB\xBF[TextureOverride]\r\nhash = 00000000\r\n\r\nfilename = caf\xC3\xA9.dds";
#else
    const std::string content = text;
#endif
    write_ini_text(disk, path, text, TextEncoding::utf8);
    EXPECT_EQ(text_of(file_bytes(path)), content);
    EXPECT_EQ(read_ini_text(disk, path).text, text);

    // Writing replaces the whole file, also with a shorter text.
    write_ini_text(disk, path, "x\n", TextEncoding::utf8);
    EXPECT_EQ(read_ini_text(disk, path).text, "x\n");

    put_file(path, "a\r\nb\rc\n");
    EXPECT_EQ(read_ini_text(disk, path).text, "a\nb\nc\n");
}

TEST(IniText, ReadErrorsNameTheFileAndSayHowToFixIt)
{
    const testing::TempFolder folder;
    const std::filesystem::path path = folder.path() / "bad.ini";
    // The length of 6 keeps the NUL byte at the end: o, k, CR, LF and FF take bytes 0 to 4, so the
    // message has to name byte 5.
    put_file(path, std::string_view("ok\r\n\xFF\x00", 6));
    try {
        read_ini_text(disk, path);
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Not a text file that modfix can read (a NUL or ESC byte at byte 5): " + path_text(path)
                      + ". If it is a text file, open it in Notepad, choose File > Save as, set Encoding to UTF-8, "
                        "save, and run modfix again.");
    }
    // Three bytes, the mark and half a unit: the unit that starts at byte 2 lacks its second byte.
    put_file(path, "\xFF\xFEh");
    try {
        read_ini_text(disk, path);
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Invalid UTF-16 at byte 2: " + path_text(path) + ". Save the file as UTF-8 and run modfix again.");
    }
    EXPECT_THROW(read_ini_text(disk, folder.path() / "missing.ini"), Error);
}

}  // namespace
}  // namespace modfix
