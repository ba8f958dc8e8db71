#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string_view>

#include "io/bytes.h"

namespace modfix {

// A ZIP archive that can't be read as one, or lacks what is asked of it.
// what() is a short English sentence without a trailing period, such as
// "Truncated ZIP archive" or "CRC-32 mismatch in ZIP member \"x\"".
class ZipError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The content of the member named exactly `member_name` (compared byte for
// byte with the name as stored, directories included) in the ZIP archive
// `archive`.
//
// Only single-disk, non-ZIP64 archives with unencrypted members that are
// stored or deflated are read; the member's sizes and CRC-32 are taken from
// the central directory (so a data descriptor is fine) and checked exactly,
// and members declaring more than 1 GiB are refused. Damaged or truncated
// input is refused, never read past, and never makes the reader allocate
// more than the declared size.
//
// Throws ZipError, with `No member "{member_name}" in the archive` if there
// is no such member; no other exception escapes but std::bad_alloc.
Bytes read_zip_member(std::span<const std::uint8_t> archive, std::string_view member_name);

// Reads the member `member_name` from the ZIP archive file at `archive_path`
// as read_zip_member does. Throws IoError for file problems, or ZipError
// with the text "{description}: {archive path}".
Bytes read_zip_member_file(const std::filesystem::path& archive_path, std::string_view member_name);

}  // namespace modfix
