#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "base/bytes.h"
#include "base/error.h"

namespace modfix {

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
// Throws Error, with `No member "{member_name}" in the archive` if there
// is no such member; no other exception escapes but std::bad_alloc.
Bytes read_zip_member(std::span<const std::uint8_t> archive, std::string_view member_name);

}  // namespace modfix
