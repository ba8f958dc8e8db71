/*
 * Extracts one named member of a ZIP archive held in memory, and throws when a check fails instead
 * of returning doubtful content. Control runs from the back of the archive to the front: the end
 * record gives the central directory, the directory gives the entry, the entry gives the local
 * header, and the bytes behind that header are copied or inflated. Each step relies on ranges that
 * the step before it has checked, so their order in read_zip_member matters. A CRC-32 over the
 * finished content is the last check.
 */
#include "base/zip_member.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <optional>
#include <string>

#include <zlib.h>

#include "base/path_text.h"

namespace modfix {

namespace {

// Every offset and size below is held as 64 bits, so sums of 32-bit fields
// can't wrap, and compared with the archive size before anything is read.
using Offset = std::uint64_t;

// Signatures are compared as little-endian numbers: 0x04034b50 stands in the archive as the bytes
// 50 4B 03 04.
constexpr std::uint32_t local_header_signature = 0x04034b50;
constexpr std::uint32_t central_header_signature = 0x02014b50;
constexpr std::uint32_t end_record_signature = 0x06054b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;

constexpr Offset end_record_size = 22;
// The comment length is a 16-bit field, which bounds how far back find_end_record has to search.
constexpr Offset max_comment_size = 65535;
constexpr Offset central_header_size = 46;
constexpr Offset local_header_size = 30;
constexpr Offset zip64_locator_size = 20;

constexpr std::uint16_t flag_encrypted = 0x0001;
constexpr std::uint16_t flag_strong_encryption = 0x0040;

constexpr std::uint16_t method_stored = 0;
constexpr std::uint16_t method_deflated = 8;

// Bounds the buffer that read_zip_member allocates from a size that the archive itself declares.
constexpr Offset max_member_size = Offset{1} << 30;

// A deflate stream spends at least two bits on each 258-byte match, so one
// compressed byte never yields more than this many bytes.
constexpr Offset max_deflate_ratio = 1032;

[[noreturn]] void fail(const std::string& description)
{
    throw Error(description);
}

std::string quoted(std::string_view name)
{
    std::string text;
    text.reserve(name.size() + 2);
    text += '"';
    text += name;
    text += '"';
    return text;
}

[[noreturn]] void fail_member(std::string_view what, std::string_view name)
{
    fail(std::string(what) + " in ZIP member " + quoted(name));
}

// Little-endian fields; callers have checked that they lie inside `bytes`.
std::uint16_t u16(std::span<const std::uint8_t> bytes, Offset at)
{
    const std::uint8_t* p = bytes.data() + static_cast<std::size_t>(at);
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t u32(std::span<const std::uint8_t> bytes, Offset at)
{
    const std::uint8_t* p = bytes.data() + static_cast<std::size_t>(at);
    // Each byte is widened to unsigned before the shift: as a promoted int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
           | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool has_signature(std::span<const std::uint8_t> bytes, Offset at, std::uint32_t signature)
{
    // Subtracting after the first test avoids at + 4, which could wrap for a huge `at`.
    return at <= bytes.size() && bytes.size() - at >= 4 && u32(bytes, at) == signature;
}

// The view points into the archive without copying, so the caller checks the range first and the
// archive has to outlive the view.
std::string_view text_at(std::span<const std::uint8_t> bytes, Offset at, Offset size)
{
    return {reinterpret_cast<const char*>(bytes.data() + static_cast<std::size_t>(at)), static_cast<std::size_t>(size)};
}

// The offset of the end-of-central-directory record. The nearest record to
// the end whose comment reaches exactly to the end wins; failing that, the
// nearest whose comment at least fits (the archive may have trailing bytes).
Offset find_end_record(std::span<const std::uint8_t> archive)
{
    const Offset size = archive.size();
    std::optional<Offset> fitting;
    if (size >= end_record_size) {
        const Offset last = size - end_record_size;
        const Offset first = last - std::min(last, max_comment_size);
        // The test compares before it decrements, so the body sees `last` down to `first`, and the
        // unsigned counter stops correctly even when `first` is 0. A 100-byte archive is tried
        // from 78 down to 0.
        for (Offset at = last + 1; at-- > first;) {
            if (u32(archive, at) != end_record_signature) {
                continue;
            }
            // In a 100-byte archive, a record at 70 with an 8-byte comment ends at 100 and is
            // taken at once; with a 5-byte comment it ends at 97 and is only a fallback.
            const Offset comment_end = at + end_record_size + u16(archive, at + 20);
            if (comment_end == size) {
                return at;
            }
            // Going backwards, the first fit is the nearest to the end, so later ones don't
            // replace it. The search goes on because an earlier record may still reach exactly to
            // the end.
            if (comment_end < size && !fitting) {
                fitting = at;
            }
        }
    }
    if (fitting) {
        return *fitting;
    }
    // Data that begins like a ZIP archive but has no usable end record was probably cut off, so it
    // gets its own message.
    if (has_signature(archive, 0, local_header_signature)) {
        fail("Truncated ZIP archive");
    }
    fail("Not a ZIP archive");
}

struct CentralDirectory {
    Offset offset = 0;
    Offset size = 0;
    Offset entries = 0;
};

// Needs the whole fixed record to lie at `at`, as find_end_record ensures. Only a single-disk
// archive without ZIP64 whose directory ends exactly at the record gets through.
CentralDirectory read_end_record(std::span<const std::uint8_t> archive, Offset at)
{
    const std::uint16_t disk = u16(archive, at + 4);
    const std::uint16_t directory_disk = u16(archive, at + 6);
    const std::uint16_t disk_entries = u16(archive, at + 8);
    const std::uint16_t entries = u16(archive, at + 10);
    const std::uint32_t directory_size = u32(archive, at + 12);
    const std::uint32_t directory_offset = u32(archive, at + 16);

    const bool zip64_locator =
        at >= zip64_locator_size && has_signature(archive, at - zip64_locator_size, zip64_locator_signature);
    // All-ones fields are the ZIP64 marks for values kept elsewhere. They are tested before the
    // disk numbers, or a marked disk field would be reported as a multi-disk archive.
    if (zip64_locator || disk == 0xFFFF || directory_disk == 0xFFFF || disk_entries == 0xFFFF || entries == 0xFFFF
        || directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF) {
        fail("ZIP64 archives are not supported");
    }
    if (disk != 0 || directory_disk != 0 || disk_entries != entries) {
        fail("Multi-disk ZIP archives are not supported");
    }
    // The directory sits right before the end record, and each entry takes
    // at least a fixed header.
    if (Offset{directory_offset} + directory_size != at || Offset{entries} * central_header_size > directory_size) {
        fail("Damaged ZIP central directory");
    }
    // The directory is now known to end at the end record, so find_entry can measure against its
    // end without looking at the archive size again.
    return {directory_offset, directory_size, entries};
}

// The directory fields needed to read a member, just as the archive gives them: nothing here may
// be relied on until check_entry has passed.
struct Entry {
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint32_t compressed_size = 0;
    std::uint32_t size = 0;
    std::uint16_t start_disk = 0;
    std::uint32_t local_offset = 0;
};

// The central directory entry named `name`, after checking that the whole
// directory is made of exactly `entries` well-formed entries.
std::optional<Entry> find_entry(std::span<const std::uint8_t> archive, const CentralDirectory& directory,
                                std::string_view name)
{
    const Offset end = directory.offset + directory.size;
    Offset at = directory.offset;
    std::optional<Entry> found;
    for (Offset index = 0; index < directory.entries; ++index) {
        // `at` never passes `end`, so the subtraction can't wrap. The fixed header is checked
        // before its length fields are read, and the whole entry before its name is.
        if (end - at < central_header_size || u32(archive, at) != central_header_signature) {
            fail("Damaged ZIP central directory");
        }
        const Offset name_size = u16(archive, at + 28);
        const Offset extra_size = u16(archive, at + 30);
        const Offset comment_size = u16(archive, at + 32);
        // An entry with an 8-byte name and neither extra field nor comment takes 46 + 8 = 54
        // bytes.
        const Offset entry_size = central_header_size + name_size + extra_size + comment_size;
        if (end - at < entry_size) {
            fail("Damaged ZIP central directory");
        }
        if (text_at(archive, at + central_header_size, name_size) == name) {
            // With two entries of one name the result would depend on which was picked. That is
            // why the loop doesn't stop at the first match.
            if (found) {
                fail("More than one member " + quoted(name) + " in the archive");
            }
            Entry entry;
            entry.flags = u16(archive, at + 8);
            entry.method = u16(archive, at + 10);
            entry.crc = u32(archive, at + 16);
            entry.compressed_size = u32(archive, at + 20);
            entry.size = u32(archive, at + 24);
            entry.start_disk = u16(archive, at + 34);
            entry.local_offset = u32(archive, at + 42);
            found = entry;
        }
        at += entry_size;
    }
    // Bytes left over after the last counted entry mean that the entry count and the directory
    // size disagree.
    if (at != end) {
        fail("Damaged ZIP central directory");
    }
    return found;
}

// Refuses what the later steps can't read, and sizes that can't be true, before the local header
// is looked at or a buffer is allocated.
void check_entry(const Entry& entry, std::string_view name)
{
    if (entry.compressed_size == 0xFFFFFFFF || entry.size == 0xFFFFFFFF || entry.local_offset == 0xFFFFFFFF
        || entry.start_disk == 0xFFFF) {
        fail("ZIP64 archives are not supported");
    }
    if (entry.start_disk != 0) {
        fail("Multi-disk ZIP archives are not supported");
    }
    if ((entry.flags & (flag_encrypted | flag_strong_encryption)) != 0) {
        fail("ZIP member " + quoted(name) + " is encrypted");
    }
    if (entry.method != method_stored && entry.method != method_deflated) {
        fail_member("Unsupported compression method " + std::to_string(entry.method), name);
    }
    if (entry.size > max_member_size) {
        fail("ZIP member " + quoted(name) + " is larger than 1 GiB");
    }
    // Stored data has equal sizes. A deflated member of 10 bytes may declare at most 10 * 1032 =
    // 10320, so a tiny member can't demand a huge buffer. The product is taken in 64 bits because
    // it can exceed 32.
    const bool size_possible = entry.method == method_stored
                                   ? entry.compressed_size == entry.size
                                   : Offset{entry.size} <= Offset{entry.compressed_size} * max_deflate_ratio;
    if (!size_possible) {
        fail_member("Size mismatch", name);
    }
}

// The member's compressed bytes, found through its local header, which must
// lie before the central directory and agree with the directory entry.
std::span<const std::uint8_t> member_data(std::span<const std::uint8_t> archive, const CentralDirectory& directory,
                                          const Entry& entry, std::string_view name)
{
    const Offset limit = directory.offset;
    const Offset at = entry.local_offset;
    if (at > limit || limit - at < local_header_size) {
        fail("Damaged ZIP central directory");
    }
    if (u32(archive, at) != local_header_signature) {
        fail_member("Damaged local header", name);
    }
    const Offset name_size = u16(archive, at + 26);
    const Offset extra_size = u16(archive, at + 28);
    // The local header has its own extra field, whose length may differ from the one in the
    // directory, so the data offset is worked out from the local lengths.
    const Offset data_offset = at + local_header_size + name_size + extra_size;
    // The limit test has to come first: it keeps text_at from being given a name that runs past
    // the directory's start.
    if (data_offset > limit || name_size != name.size() || text_at(archive, at + local_header_size, name_size) != name
        || u16(archive, at + 8) != entry.method) {
        fail_member("Damaged local header", name);
    }
    if (limit - data_offset < entry.compressed_size) {
        fail_member("Size mismatch", name);
    }
    // The length comes from the directory entry, since a local header may leave its sizes at zero
    // when they follow the data. The span still points into the archive.
    return archive.subspan(static_cast<std::size_t>(data_offset), entry.compressed_size);
}

// Ends the inflate stream on every way out of inflate_exactly.
class Inflater {
public:
    Inflater()
    {
        // Negative window bits select a raw deflate stream, as ZIP members hold it, without zlib's
        // header and checksum. The content is therefore checked by crc_of instead.
        const int result = inflateInit2(&stream_, -MAX_WBITS);
        if (result == Z_MEM_ERROR) {
            throw std::bad_alloc();
        }
        if (result != Z_OK) {
            fail("Can't start decompressing the ZIP archive");
        }
    }
    // A copy would share zlib's internal state, and both destructors would end it.
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    ~Inflater() { inflateEnd(&stream_); }

    z_stream& stream() { return stream_; }

private:
    z_stream stream_{};
};

// Inflates the raw deflate stream `input` into exactly `output`. The stream
// has to end after producing exactly output.size() bytes and consuming all
// of `input`.
void inflate_exactly(std::span<const std::uint8_t> input, std::span<std::uint8_t> output, std::string_view name)
{
    Inflater inflater;
    z_stream& stream = inflater.stream();
    // Both sizes come from 32-bit fields, so they fit zlib's counters.
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());

    // Once `output` is full, one spare byte shows whether the stream would
    // have produced more.
    std::uint8_t spare = 0;
    bool on_spare = false;
    for (;;) {
        // A full buffer doesn't mean that inflate has seen the end of the stream, so it gets room
        // to go on. For an empty member this happens on the first round.
        if (stream.avail_out == 0 && !on_spare) {
            stream.next_out = &spare;
            stream.avail_out = 1;
            on_spare = true;
        }
        // With these totals, a round that neither reads nor writes counts as damaged data instead
        // of being repeated for ever.
        const uLong consumed = stream.total_in;
        const uLong produced = stream.total_out;
        const int result = inflate(&stream, Z_NO_FLUSH);
        // For a declared size of 100, this is byte 101. It is tested before Z_STREAM_END because
        // the same call may write that byte and also end the stream.
        if (on_spare && stream.avail_out == 0) {
            fail_member("Size mismatch", name);
        }
        if (result == Z_STREAM_END) {
            break;
        }
        if (result == Z_MEM_ERROR) {
            throw std::bad_alloc();
        }
        if (result != Z_OK || (stream.total_in == consumed && stream.total_out == produced)) {
            // A bad stream, or one that stops short of its end.
            fail_member("Damaged compressed data", name);
        }
    }
    // Catches a stream that ends early, such as after 90 of 100 bytes, and input left unread
    // behind its end.
    if (stream.total_out != output.size() || stream.total_in != input.size()) {
        fail_member("Size mismatch", name);
    }
}

std::uint32_t crc_of(std::span<const std::uint8_t> data)
{
    uLong crc = crc32(0, Z_NULL, 0);
    // zlib takes the length as a uInt, so larger data goes in pieces that fit, each continuing
    // from the CRC so far. Empty data keeps the starting value.
    constexpr std::size_t chunk = std::size_t{1} << 30;
    while (!data.empty()) {
        const std::size_t size = std::min(data.size(), chunk);
        crc = crc32(crc, data.data(), static_cast<uInt>(size));
        data = data.subspan(size);
    }
    return static_cast<std::uint32_t>(crc);
}

}  // namespace

Bytes read_zip_member(std::span<const std::uint8_t> archive, std::string_view member_name)
{
    const CentralDirectory directory = read_end_record(archive, find_end_record(archive));
    const std::optional<Entry> found = find_entry(archive, directory, member_name);
    if (!found) {
        fail("No member " + quoted(member_name) + " in the archive");
    }
    const Entry& entry = *found;
    check_entry(entry, member_name);
    const std::span<const std::uint8_t> data = member_data(archive, directory, entry, member_name);

    Bytes content;
    if (entry.method == method_stored) {
        content.assign(data.begin(), data.end());
    } else {
        // check_entry has limited this size to 1 GiB, and inflate_exactly either fills the whole
        // buffer or throws.
        content.resize(entry.size);
        inflate_exactly(data, content, member_name);
    }
    // The CRC covers the uncompressed bytes, so one check serves stored and deflated members
    // alike.
    if (crc_of(content) != entry.crc) {
        fail_member("CRC-32 mismatch", member_name);
    }
    return content;
}

}  // namespace modfix
