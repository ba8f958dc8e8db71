/*
 * Builds small ZIP archives in memory, damages chosen fields, and checks the bytes or the exact
 * error text that reading a member gives. make_zip writes the records and notes where each one
 * starts; a test adds a field offset to such a start and overwrites the bytes there with put16 or
 * put32. zip_error then turns the outcome into a string to compare. Each test builds its own
 * archives, so no damage carries over. The last test reads archives from a temporary folder
 * through read_archive_member.
 */
#include "base/zip_member.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/path_text.h"
#include "io/disk_file_system.h"
#include "rules/texture_archive.h"
#include "support/temp_folder.h"

namespace modfix {
namespace {

// Field offsets inside the three ZIP records the tests damage.
constexpr std::size_t local_flags = 6;
constexpr std::size_t local_method = 8;
constexpr std::size_t local_name_size = 26;
// The fixed part of a local header ends here and the name follows, so a member's data starts at
// local_name plus the name's length: 30 + 9 = 39 for plain.txt. The sum holds because make_zip
// writes no extra field.
constexpr std::size_t local_name = 30;
// From here the offsets count from the start of a directory entry, where the same values sit
// elsewhere than in a local header: the method is at 10, not at 8.
constexpr std::size_t central_flags = 8;
constexpr std::size_t central_method = 10;
constexpr std::size_t central_crc = 16;
constexpr std::size_t central_compressed_size = 20;
constexpr std::size_t central_size = 24;
constexpr std::size_t central_name_size = 28;
constexpr std::size_t central_start_disk = 34;
constexpr std::size_t central_local_offset = 42;
constexpr std::size_t end_disk = 4;
constexpr std::size_t end_disk_entries = 8;
constexpr std::size_t end_entries = 10;
constexpr std::size_t end_directory_size = 12;
constexpr std::size_t end_directory_offset = 16;

struct Member {
    std::string name;
    std::string content;
    bool deflate = false;
};

// An archive together with where its records start, so that a test can
// damage one field precisely.
struct Zip {
    // Overwriting bytes in place keeps the offsets below true; inserting some shifts each record
    // after that point, and the offsets aren't moved along.
    Bytes bytes;
    std::vector<std::size_t> local;    // local header of each member
    std::vector<std::size_t> central;  // central directory entry of each member
    std::size_t end = 0;               // end-of-central-directory record
};

// Little-endian, as ZIP fields are. The two bytes must exist already, and whatever lies above bit
// 15 of the value is dropped.
void put16(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    put16(bytes, at, value & 0xFFFF);
    put16(bytes, at + 2, value >> 16);
}

// The bytes are widened before the shift, because a uint8_t would be promoted to a signed int, and
// a top byte of 0x80 or more shifted by 24 doesn't fit in one.
std::uint32_t get32(const Bytes& bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8)
           | (static_cast<std::uint32_t>(bytes[at + 2]) << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

void append(Bytes& bytes, std::string_view text)
{
    bytes.insert(bytes.end(), text.begin(), text.end());
}

Bytes bytes_of(std::string_view text)
{
    return {text.begin(), text.end()};
}

// The negative window size makes zlib leave out its own header and checksum, which is the form
// that method 8 holds in a ZIP. An empty text still gives a stream of two bytes, so the empty
// deflated member has data of its own.
Bytes raw_deflate(std::string_view text)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // Asked for after deflateInit2, so the bound fits these settings; with that much room a single
    // Z_FINISH call can end the stream.
    Bytes out(deflateBound(&stream, static_cast<uLong>(text.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Writes the archive front to back in two passes: first each local header with its name and data,
// then the directory, which needs the offsets, CRCs and compressed sizes gathered in the first.
// Values are cut to their field widths, so it suits small archives only. Names aren't compared,
// which lets a test write the same one twice.
Zip make_zip(const std::vector<Member>& members, std::string_view comment = "")
{
    Zip zip;
    Bytes& out = zip.bytes;
    struct Written {
        std::uint32_t crc;
        std::size_t compressed_size;
    };
    std::vector<Written> written;
    for (const Member& member : members) {
        const Bytes data = member.deflate ? raw_deflate(member.content) : bytes_of(member.content);
        // The CRC covers the uncompressed content, for a deflated member too.
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(member.content.data()), static_cast<uInt>(member.content.size())));
        // Noted before anything is appended: in the sample archive the first header is at 0 and
        // the second at 30 + 9 + 14 = 53.
        zip.local.push_back(out.size());
        Bytes header(30, 0);
        put32(header, 0, 0x04034b50);
        put16(header, 4, 20);
        put16(header, local_method, member.deflate ? 8 : 0);
        put32(header, 14, crc);
        put32(header, 18, static_cast<std::uint32_t>(data.size()));
        put32(header, 22, static_cast<std::uint32_t>(member.content.size()));
        put16(header, local_name_size, static_cast<std::uint32_t>(member.name.size()));
        out.insert(out.end(), header.begin(), header.end());
        append(out, member.name);
        out.insert(out.end(), data.begin(), data.end());
        written.push_back({crc, data.size()});
    }
    const std::size_t directory_offset = out.size();
    for (std::size_t i = 0; i < members.size(); ++i) {
        zip.central.push_back(out.size());
        Bytes header(46, 0);
        put32(header, 0, 0x02014b50);
        put16(header, 4, 20);
        put16(header, 6, 20);
        put16(header, central_method, members[i].deflate ? 8 : 0);
        put32(header, central_crc, written[i].crc);
        put32(header, central_compressed_size, static_cast<std::uint32_t>(written[i].compressed_size));
        put32(header, central_size, static_cast<std::uint32_t>(members[i].content.size()));
        put16(header, central_name_size, static_cast<std::uint32_t>(members[i].name.size()));
        put32(header, central_local_offset, static_cast<std::uint32_t>(zip.local[i]));
        out.insert(out.end(), header.begin(), header.end());
        append(out, members[i].name);
    }
    zip.end = out.size();
    Bytes end(22, 0);
    put32(end, 0, 0x06054b50);
    put16(end, end_disk_entries, static_cast<std::uint32_t>(members.size()));
    put16(end, end_entries, static_cast<std::uint32_t>(members.size()));
    // The directory ends where the end record starts, so offset plus size equals zip.end. The
    // sample's three entries take 3 * 46 bytes and 35 bytes of names, 173 in all.
    put32(end, end_directory_size, static_cast<std::uint32_t>(zip.end - directory_offset));
    put32(end, end_directory_offset, static_cast<std::uint32_t>(directory_offset));
    put16(end, 20, static_cast<std::uint32_t>(comment.size()));
    out.insert(out.end(), end.begin(), end.end());
    append(out, comment);
    return zip;
}

// The text of the Error that reading `name` throws, or "read" if it
// reads.
std::string zip_error(const Bytes& archive, std::string_view name)
{
    // Only Error is caught, so another kind of exception escapes and fails the test instead of
    // being compared as text.
    try {
        read_zip_member(archive, name);
    } catch (const Error& error) {
        return error.what();
    }
    return "read";
}

std::string text_of(const Bytes& bytes)
{
    return {bytes.begin(), bytes.end()};
}

// 400 lines of 36 bytes make 14,400 bytes, and they repeat every 7 lines, or 252 bytes. That is
// well within reach of deflate's back-references, so the stream comes out far smaller than the
// text.
std::string repeated_text()
{
    std::string text;
    for (int i = 0; i < 400; ++i) {
        text += "line " + std::to_string(i % 7) + " of a text that deflates well\n";
    }
    return text;
}

// A stored member, a deflated one and an empty deflated one.
Zip sample_zip(std::string_view comment = "")
{
    return make_zip(
        {{"plain.txt", "Hello, archive", false}, {"Folder/packed.txt", repeated_text(), true}, {"empty.dds", "", true}},
        comment);
}

TEST(ZipMember, ReadsStoredAndDeflatedMembers)
{
    // A comment holding what looks like an end record with an empty
    // directory, far enough from the end to be found first.
    const std::string comment_with_fake_end =
        std::string("PK\x05\x06", 4) + std::string(18, '\0') + " and more comment";
    // The fake record is complete, 22 bytes with zero counts and sizes, and 17 bytes of text
    // follow it. A search from the end meets it first, and settling for it would leave no members
    // to read.
    for (const std::string_view comment : {std::string_view(), std::string_view(comment_with_fake_end)}) {
        const Zip zip = sample_zip(comment);
        EXPECT_EQ(text_of(read_zip_member(zip.bytes, "plain.txt")), "Hello, archive");
        EXPECT_EQ(text_of(read_zip_member(zip.bytes, "Folder/packed.txt")), repeated_text());
        EXPECT_EQ(read_zip_member(zip.bytes, "empty.dds"), Bytes());
    }
}

// The end record gives a comment length of 0, yet 8 more bytes follow. So the record can't be
// found by demanding that the archive stop right where its comment does.
TEST(ZipMember, ReadsArchiveWithTrailingBytes)
{
    Zip zip = sample_zip();
    append(zip.bytes, "trailing");
    EXPECT_EQ(text_of(read_zip_member(zip.bytes, "plain.txt")), "Hello, archive");
}

TEST(ZipMember, ReadsMembersBehindDataDescriptors)
{
    // Written by another ZIP writer to an unseekable stream: both members
    // have flag bit 3 set, zero sizes and CRC in their local headers, and a
    // data descriptor after their data.
    const Bytes archive = {
        0x50, 0x4b, 0x03, 0x04, 0x14, 0x00, 0x08, 0x00, 0x08, 0x00, 0x00, 0x00, 0x21, 0x50, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x6e, 0x6f, 0x74, 0x65,
        0x73, 0x2f, 0x72, 0x65, 0x61, 0x64, 0x6d, 0x65, 0x2e, 0x74, 0x78, 0x74, 0xcb, 0x48, 0xcd, 0xc9, 0xc9,
        0x57, 0xc8, 0x40, 0x27, 0xb9, 0x00, 0x50, 0x4b, 0x07, 0x08, 0x00, 0x88, 0x59, 0x0b, 0x0b, 0x00, 0x00,
        0x00, 0x18, 0x00, 0x00, 0x00, 0x50, 0x4b, 0x03, 0x04, 0x14, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x21, 0x50, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00,
        0x00, 0x72, 0x61, 0x77, 0x2e, 0x62, 0x69, 0x6e, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x50,
        0x4b, 0x07, 0x08, 0x9f, 0x68, 0xaa, 0x88, 0x08, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x50, 0x4b,
        0x01, 0x02, 0x14, 0x03, 0x14, 0x00, 0x08, 0x00, 0x08, 0x00, 0x00, 0x00, 0x21, 0x50, 0x00, 0x88, 0x59,
        0x0b, 0x0b, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00, 0x00, 0x00, 0x6e, 0x6f, 0x74, 0x65, 0x73, 0x2f, 0x72,
        0x65, 0x61, 0x64, 0x6d, 0x65, 0x2e, 0x74, 0x78, 0x74, 0x50, 0x4b, 0x01, 0x02, 0x14, 0x03, 0x14, 0x00,
        0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0x50, 0x9f, 0x68, 0xaa, 0x88, 0x08, 0x00, 0x00, 0x00, 0x08,
        0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x01,
        0x49, 0x00, 0x00, 0x00, 0x72, 0x61, 0x77, 0x2e, 0x62, 0x69, 0x6e, 0x50, 0x4b, 0x05, 0x06, 0x00, 0x00,
        0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x73, 0x00, 0x00, 0x00, 0x86, 0x00, 0x00, 0x00, 0x00, 0x00,
    };
    // With zero sizes in the local headers, the sizes have to come from records after the data.
    // make_zip writes true local sizes, so the other tests don't reach this case.
    EXPECT_EQ(text_of(read_zip_member(archive, "notes/readme.txt")), "hello hello hello hello\n");
    EXPECT_EQ(read_zip_member(archive, "raw.bin"), (Bytes{0, 1, 2, 3, 4, 5, 6, 7}));
}

// Letter case, a missing folder, a backslash, a leading slash or a trailing space each make it
// another name, and the error repeats the name as it was asked for.
TEST(ZipMember, NamesMustMatchExactly)
{
    const Zip zip = sample_zip();
    for (const char* name :
         {"PLAIN.TXT", "packed.txt", "Folder\\packed.txt", "/plain.txt", "plain.txt ", "plain", ""}) {
        EXPECT_EQ(zip_error(zip.bytes, name), "No member \"" + std::string(name) + "\" in the archive");
    }
    // An archive without members is just the 22-byte end record. It doesn't begin with a local
    // header, yet it must count as a ZIP archive that lacks the name.
    EXPECT_EQ(zip_error(make_zip({}).bytes, "plain.txt"), "No member \"plain.txt\" in the archive");
}

// A repeated name is refused rather than settled by order, but only when that name is asked for:
// b.txt still reads from the same archive.
TEST(ZipMember, RefusesDuplicateMember)
{
    const Zip zip = make_zip({{"a.txt", "one", false}, {"b.txt", "two", false}, {"a.txt", "three", false}});
    EXPECT_EQ(zip_error(zip.bytes, "a.txt"), "More than one member \"a.txt\" in the archive");
    EXPECT_EQ(text_of(read_zip_member(zip.bytes, "b.txt")), "two");
}

// The error depends on how the data begins: without the four bytes of a local header's signature
// it isn't a ZIP archive, and with them it is a truncated one when no complete end record and
// comment follow.
TEST(ZipMember, RefusesTruncatedArchive)
{
    const Zip zip = sample_zip("a comment");
    const std::size_t size = zip.bytes.size();
    struct Case {
        std::size_t length;
        const char* error;
    };
    // The comment is 9 bytes long, so a cut at zip.end + 22 leaves the end record whole and its
    // comment missing, while size - 1 lacks a single byte of the comment.
    const Case cases[] = {
        {0, "Not a ZIP archive"},
        {3, "Not a ZIP archive"},
        {4, "Truncated ZIP archive"},
        {30, "Truncated ZIP archive"},
        {zip.local[1] + 40, "Truncated ZIP archive"},
        {zip.central[0], "Truncated ZIP archive"},
        {zip.central[2] + 10, "Truncated ZIP archive"},
        {zip.end, "Truncated ZIP archive"},
        {zip.end + 21, "Truncated ZIP archive"},
        {zip.end + 22, "Truncated ZIP archive"},
        {size - 1, "Truncated ZIP archive"},
    };
    for (const Case& c : cases) {
        const Bytes cut(zip.bytes.begin(), zip.bytes.begin() + static_cast<std::ptrdiff_t>(c.length));
        EXPECT_EQ(zip_error(cut, "plain.txt"), c.error) << "cut at " << c.length;
    }
    EXPECT_EQ(zip_error(bytes_of("just some text that is long enough to hold a record"), "plain.txt"),
              "Not a ZIP archive");
}

TEST(ZipMember, RefusesWrongCrc)
{
    const char* names[] = {"plain.txt", "Folder/packed.txt", "empty.dds"};
    for (std::size_t member = 0; member < 3; ++member) {
        Zip zip = sample_zip();
        const std::size_t at = zip.central[member] + central_crc;
        // Flipping one bit is sure to change the value, whatever the CRC is. The local header
        // keeps the right one, so the check has to use the directory's.
        put32(zip.bytes, at, get32(zip.bytes, at) ^ 0x00010000);
        EXPECT_EQ(zip_error(zip.bytes, names[member]),
                  "CRC-32 mismatch in ZIP member \"" + std::string(names[member]) + "\"");
    }
    // Damaged stored content is caught by the CRC as well.
    Zip zip = sample_zip();
    // Past the header and the 9-byte name, the fourth content byte changes from 'l' to 'L'. The
    // size stays the same, so only the CRC can tell.
    zip.bytes[zip.local[0] + local_name + 9 + 3] ^= 0x20;
    EXPECT_EQ(zip_error(zip.bytes, "plain.txt"), "CRC-32 mismatch in ZIP member \"plain.txt\"");
}

// The value goes into both headers, because a method that differs between them is reported as a
// damaged local header instead.
TEST(ZipMember, RefusesUnsupportedMembers)
{
    struct Case {
        std::size_t local_field;
        std::size_t central_field;
        std::uint32_t value;
        const char* error;
    };
    // 0x0041 sets another bit beside the lowest one, so the encryption check has to test that bit
    // and not compare the whole field.
    const Case cases[] = {
        {local_method, central_method, 12, "Unsupported compression method 12 in ZIP member \"plain.txt\""},
        {local_method, central_method, 9, "Unsupported compression method 9 in ZIP member \"plain.txt\""},
        {local_flags, central_flags, 0x0001, "ZIP member \"plain.txt\" is encrypted"},
        {local_flags, central_flags, 0x0041, "ZIP member \"plain.txt\" is encrypted"},
    };
    for (const Case& c : cases) {
        Zip zip = sample_zip();
        put16(zip.bytes, zip.local[0] + c.local_field, c.value);
        put16(zip.bytes, zip.central[0] + c.central_field, c.value);
        EXPECT_EQ(zip_error(zip.bytes, "plain.txt"), c.error);
    }
}

// The order of the checks matters, as some values break another rule too: a disk number of 0xFFFF
// isn't 0 either, and a count of 0xFFFF differs from the total of 3. The ZIP64 marker has to be
// recognised first. A count of 1 against that total of 3 is what reads as a split archive.
TEST(ZipMember, RefusesZip64AndMultiDiskArchives)
{
    struct Case {
        std::size_t field;  // offset from the end record, or from the first directory entry if `in_entry`
        bool in_entry;
        bool wide;
        std::uint32_t value;
        const char* error;
    };
    const Case cases[] = {
        {end_entries, false, false, 0xFFFF, "ZIP64 archives are not supported"},
        {end_disk_entries, false, false, 0xFFFF, "ZIP64 archives are not supported"},
        {end_disk, false, false, 0xFFFF, "ZIP64 archives are not supported"},
        {end_directory_size, false, true, 0xFFFFFFFF, "ZIP64 archives are not supported"},
        {end_directory_offset, false, true, 0xFFFFFFFF, "ZIP64 archives are not supported"},
        {central_compressed_size, true, true, 0xFFFFFFFF, "ZIP64 archives are not supported"},
        {central_size, true, true, 0xFFFFFFFF, "ZIP64 archives are not supported"},
        {central_local_offset, true, true, 0xFFFFFFFF, "ZIP64 archives are not supported"},
        {central_start_disk, true, false, 0xFFFF, "ZIP64 archives are not supported"},
        {end_disk, false, false, 1, "Multi-disk ZIP archives are not supported"},
        {end_disk_entries, false, false, 1, "Multi-disk ZIP archives are not supported"},
        {central_start_disk, true, false, 1, "Multi-disk ZIP archives are not supported"},
    };
    for (const Case& c : cases) {
        Zip zip = sample_zip();
        const std::size_t at = (c.in_entry ? zip.central[0] : zip.end) + c.field;
        if (c.wide) {
            put32(zip.bytes, at, c.value);
        } else {
            put16(zip.bytes, at, c.value);
        }
        EXPECT_EQ(zip_error(zip.bytes, "plain.txt"), c.error) << "field " << c.field << " = " << c.value;
    }

    // A ZIP64 end record locator right before a plain end record.
    Zip zip = sample_zip();
    Bytes locator(20, 0);
    put32(locator, 0, 0x07064b50);
    // The end record moves up by 20 bytes, which leaves a gap after the directory.
    // RefusesInconsistentDirectory expects a gap of 4 zero bytes to be a damaged directory, so the
    // locator has to be noticed before that check.
    zip.bytes.insert(zip.bytes.begin() + static_cast<std::ptrdiff_t>(zip.end), locator.begin(), locator.end());
    EXPECT_EQ(zip_error(zip.bytes, "plain.txt"), "ZIP64 archives are not supported");
}

// Changes sizes in the directory entry only and leaves the local header true. The limit of 1 GiB
// is inclusive: a size of 1 << 30 passes it and fails on the ratio instead. Deflate yields at most
// about 1,032 bytes for each compressed byte, so 1 GiB would need a stream of about a million
// bytes, while the whole text has 14,400. One byte more gives the limit's own error.
TEST(ZipMember, RefusesLyingSizes)
{
    struct Case {
        std::size_t member;
        std::size_t field;
        std::int64_t change;  // added to the field, or the new value if `absolute`
        bool absolute;
        const char* error;
    };
    const Case cases[] = {
        // The deflate stream would run past the declared size.
        {1, central_size, -1, false, "Size mismatch in ZIP member \"Folder/packed.txt\""},
        {1, central_size, 10, true, "Size mismatch in ZIP member \"Folder/packed.txt\""},
        // The deflate stream ends before the declared size.
        {1, central_size, +1, false, "Size mismatch in ZIP member \"Folder/packed.txt\""},
        // The compressed bytes end before the deflate stream.
        {1, central_compressed_size, -1, false, "Damaged compressed data in ZIP member \"Folder/packed.txt\""},
        // Bytes left over after the deflate stream.
        {1, central_compressed_size, +1, false, "Size mismatch in ZIP member \"Folder/packed.txt\""},
        // Compressed data running into the central directory.
        {2, central_compressed_size, +1, false, "Size mismatch in ZIP member \"empty.dds\""},
        {2, central_size, +1, false, "Size mismatch in ZIP member \"empty.dds\""},
        // Stored members have equal sizes.
        {0, central_size, +1, false, "Size mismatch in ZIP member \"plain.txt\""},
        {0, central_compressed_size, -1, false, "Size mismatch in ZIP member \"plain.txt\""},
        // More than a deflate stream of this length can yield: refused
        // before anything is allocated.
        {1, central_size, 1 << 30, true, "Size mismatch in ZIP member \"Folder/packed.txt\""},
        {1, central_size, (1 << 30) + 1, true, "ZIP member \"Folder/packed.txt\" is larger than 1 GiB"},
        {0, central_size, 0x7FFFFFFF, true, "ZIP member \"plain.txt\" is larger than 1 GiB"},
    };
    const char* names[] = {"plain.txt", "Folder/packed.txt", "empty.dds"};
    for (const Case& c : cases) {
        Zip zip = sample_zip();
        const std::size_t at = zip.central[c.member] + c.field;
        // The sum is taken in 64 bits, so that a change of -1 works on a value read as unsigned.
        const std::int64_t value = c.absolute ? c.change : get32(zip.bytes, at) + c.change;
        put32(zip.bytes, at, static_cast<std::uint32_t>(value));
        EXPECT_EQ(zip_error(zip.bytes, names[c.member]), c.error) << "case " << (&c - cases);
    }

    // A stored member claiming to run far past the end of the archive.
    Zip zip = sample_zip();
    // Both sizes are raised alike, so the rule that a stored member's sizes are equal still holds,
    // and it is the range past the end that gets refused.
    put32(zip.bytes, zip.central[0] + central_size, 100000);
    put32(zip.bytes, zip.central[0] + central_compressed_size, 100000);
    EXPECT_EQ(zip_error(zip.bytes, "plain.txt"), "Size mismatch in ZIP member \"plain.txt\"");
}

TEST(ZipMember, RefusesDamagedCompressedData)
{
    // The stream starts after the 30-byte header and the 17-byte name. Its first byte holds the
    // block type in bits 1 and 2, so setting 0x06 gives type 3 whatever they were.
    Zip zip = sample_zip();
    // Block type 3 doesn't exist.
    zip.bytes[zip.local[1] + local_name + 17] |= 0x06;
    EXPECT_EQ(zip_error(zip.bytes, "Folder/packed.txt"), "Damaged compressed data in ZIP member \"Folder/packed.txt\"");
}

// Applies one kind of damage to the sample archive.
using Damage = void (*)(Zip&);

// Both counts change together, since two counts that differ are reported as a multi-disk archive
// instead of a damaged directory.
void set_entries(Zip& zip, std::uint32_t entries)
{
    put16(zip.bytes, zip.end + end_entries, entries);
    put16(zip.bytes, zip.end + end_disk_entries, entries);
}

// The addition wraps around at 32 bits, so adding 0xFFFFFFFF takes one away: a directory size of
// 173 becomes 172.
void add_to32(Zip& zip, std::size_t at, std::uint32_t change)
{
    put32(zip.bytes, at, get32(zip.bytes, at) + change);
}

// Asks for plain.txt, the first entry, even where the damage lies in the second or third one. So
// the whole directory has to be checked before a member is returned, not just the entries up to
// the match.
TEST(ZipMember, RefusesInconsistentDirectory)
{
    const std::pair<const char*, Damage> damages[] = {
        {"an entry more than written", [](Zip& z) { set_entries(z, 4); }},
        {"an entry fewer than written", [](Zip& z) { set_entries(z, 2); }},
        {"directory size too small", [](Zip& z) { add_to32(z, z.end + end_directory_size, 0xFFFFFFFF); }},
        {"directory offset moved", [](Zip& z) { add_to32(z, z.end + end_directory_offset, 1); }},
        {"bytes between directory and end record",
         [](Zip& z) { z.bytes.insert(z.bytes.begin() + static_cast<std::ptrdiff_t>(z.end), 4, 0); }},
        {"later entry's signature broken", [](Zip& z) { z.bytes[z.central[1]] = 'X'; }},
        {"name running past the directory", [](Zip& z) { put16(z.bytes, z.central[2] + central_name_size, 200); }},
        {"local header overlapping the directory",
         [](Zip& z) {
             // A header that starts 10 bytes before the directory would reach 20 of its 30 bytes
             // into it.
             put32(z.bytes, z.central[0] + central_local_offset, static_cast<std::uint32_t>(z.central[0] - 10));
         }},
    };
    for (const auto& [what, damage] : damages) {
        Zip zip = sample_zip();
        damage(zip);
        EXPECT_EQ(zip_error(zip.bytes, "plain.txt"), "Damaged ZIP central directory") << what;
    }
}

// The directory is consistent in itself here, but the local header it leads to doesn't fit the
// entry. Pointing at the second member leads to a well-formed header, so its signature alone can't
// settle the matter; the name and method have to be compared too.
TEST(ZipMember, RefusesLocalHeaderDisagreeingWithDirectory)
{
    const std::pair<const char*, Damage> damages[] = {
        {"signature broken", [](Zip& z) { z.bytes[z.local[0]] = 'X'; }},
        {"other name", [](Zip& z) { z.bytes[z.local[0] + local_name] = 'P'; }},
        {"other method", [](Zip& z) { put16(z.bytes, z.local[0] + local_method, 8); }},
        {"pointing at another member",
         [](Zip& z) { put32(z.bytes, z.central[0] + central_local_offset, static_cast<std::uint32_t>(z.local[1])); }},
        {"name running into the directory", [](Zip& z) { put16(z.bytes, z.local[0] + local_name_size, 0xFFFF); }},
    };
    for (const auto& [what, damage] : damages) {
        Zip zip = sample_zip();
        damage(zip);
        EXPECT_EQ(zip_error(zip.bytes, "plain.txt"), "Damaged local header in ZIP member \"plain.txt\"") << what;
    }
}

// Writes `bytes` to the file `name` in `folder`; returns its path.
std::filesystem::path write_to(const testing::TempFolder& folder, const char* name, const Bytes& bytes)
{
    std::filesystem::path path = folder.path() / name;
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before its path is returned. Binary mode keeps newline bytes from being translated on
    // Windows.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

TEST(ZipMember, ReadsAnArchiveFileAndNamesItInErrors)
{
    const testing::TempFolder folder;
    DiskFileSystem disk;
    const Zip zip = sample_zip();
    const std::filesystem::path good = write_to(folder, "good.zip", zip.bytes);
    EXPECT_EQ(text_of(read_archive_member(disk, good, "Folder/packed.txt")), repeated_text());

    const std::filesystem::path cut = write_to(folder, "cut.zip", Bytes(zip.bytes.begin(), zip.bytes.end() - 1));
    // Both files are asked for absent.txt, so for the cut one the truncation has to be reported
    // before the missing name. The expected texts are those of read_zip_member with the path added
    // at the end.
    const std::pair<std::filesystem::path, std::string> cases[] = {
        {good, "No member \"absent.txt\" in the archive: " + path_text(good)},
        {cut, "Truncated ZIP archive: " + path_text(cut)},
    };
    for (const auto& [path, expected] : cases) {
        try {
            read_archive_member(disk, path, "absent.txt");
            ADD_FAILURE() << "read " << path;
        } catch (const Error& error) {
            EXPECT_EQ(error.what(), expected);
        }
    }
    EXPECT_THROW(read_archive_member(disk, folder.path() / "missing.zip", "plain.txt"), Error);
}

}  // namespace
}  // namespace modfix
