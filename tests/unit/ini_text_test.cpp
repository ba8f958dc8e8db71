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
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void put_file(const std::filesystem::path& path, std::string_view content)
{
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

TEST(IniText, RefusesInvalidUtf8AtTheFirstBadSequence)
{
    struct Case {
        std::string_view name;
        std::string_view content;
        std::size_t offset;
    };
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
        EXPECT_EQ(decode_error(c.content), "Invalid UTF-8 at byte " + std::to_string(c.offset));
    }
}

TEST(IniText, AcceptsValidUtf8Unchanged)
{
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
        EXPECT_EQ(decode_ini_text(bytes_of(content)), content);
    }
}

TEST(IniText, EveryLineBreakBecomesOneLineFeed)
{
    struct Case {
        std::string_view content;
        std::string_view text;
    };
    const std::vector<Case> cases = {
        {"a\r\nb", "a\nb"},     {"a\rb", "a\nb"},
        {"a\nb", "a\nb"},       {"a\r\r\nb", "a\n\nb"},
        {"a\n\rb", "a\n\nb"},   {"\r", "\n"},
        {"x\r", "x\n"},         {"\r\n\r\n", "\n\n"},
        {"\r\n\n\r", "\n\n\n"}, {"\xEF\xBB\xBFkey = \xC3\xA9\r\nnext\r", "\xEF\xBB\xBFkey = \xC3\xA9\nnext\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode_ini_text(bytes_of(c.content)), c.text) << "content: " << ::testing::PrintToString(c.content);
    }
}

TEST(IniText, EncodesLineFeedsAsTheLineBreakGiven)
{
    EXPECT_EQ(text_of(encode_ini_text("a\nb\n", "\r\n")), "a\r\nb\r\n");
    EXPECT_EQ(text_of(encode_ini_text("\n\nlast", "\r\n")), "\r\n\r\nlast");
    EXPECT_EQ(text_of(encode_ini_text("\xEF\xBB\xBF"
                                      "no break",
                                      "\r\n")),
              "\xEF\xBB\xBF"
              "no break");
    EXPECT_EQ(text_of(encode_ini_text("", "\r\n")), "");
    EXPECT_EQ(text_of(encode_ini_text("a\nb\n", "\n")), "a\nb\n");
}

TEST(IniText, WritesAndReadsFilesByteExactly)
{
    const testing::TempFolder folder;
    const std::filesystem::path path = folder.path() / "mod.ini";
    const std::string text = "\xEF\xBB\xBF[TextureOverride]\nhash = 00000000\n\nfilename = caf\xC3\xA9.dds";
#ifdef _WIN32
    const std::string content = "\xEF\xBB\xBF[TextureOverride]\r\nhash = 00000000\r\n\r\nfilename = caf\xC3\xA9.dds";
#else
    const std::string content = text;
#endif
    write_ini_text(disk, path, text);
    EXPECT_EQ(text_of(file_bytes(path)), content);
    EXPECT_EQ(read_ini_text(disk, path), text);

    // Writing replaces the whole file, also with a shorter text.
    write_ini_text(disk, path, "x\n");
    EXPECT_EQ(read_ini_text(disk, path), "x\n");

    put_file(path, "a\r\nb\rc\n");
    EXPECT_EQ(read_ini_text(disk, path), "a\nb\nc\n");
}

TEST(IniText, ReadErrorsNameTheFileAndSayHowToFixIt)
{
    const testing::TempFolder folder;
    const std::filesystem::path path = folder.path() / "bad.ini";
    put_file(path, "ok\r\n\xFF");
    try {
        read_ini_text(disk, path);
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Invalid UTF-8 at byte 4: " + path_text(path) + ". Save the file as UTF-8 and run modfix again.");
    }
    EXPECT_THROW(read_ini_text(disk, folder.path() / "missing.ini"), Error);
}

}  // namespace
}  // namespace modfix
