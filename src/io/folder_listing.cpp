/*
 * Packs a folder's names end to end into one string, with an end offset and a byte of kind bits
 * per entry in two parallel vectors. Entry k is cut out again by its own end and the one before;
 * path objects are built only on request.
 */
#include "io/folder_listing.h"

#include <stdexcept>

namespace modfix {

void FolderListing::add(Name name, bool is_folder, bool is_link, bool is_regular_file)
{
    // Ends are kept in 32 bits; subtracting from the limit keeps the check itself from
    // overflowing.
    if (name.size() > UINT32_MAX - names_.size()) {
        throw std::length_error("folder listing too long");
    }
    names_.append(name);
    ends_.push_back(static_cast<std::uint32_t>(names_.size()));
    std::uint8_t kind = 0;
    kind |= is_folder ? folder_bit : 0;
    kind |= is_link ? link_bit : 0;
    kind |= is_regular_file ? regular_file_bit : 0;
    kinds_.push_back(kind);
}

void FolderListing::add(const FolderEntry& entry)
{
    add(entry.name.native(), entry.is_folder, entry.is_link, entry.is_regular_file);
}

void FolderListing::reserve(std::size_t entries, std::size_t chars)
{
    names_.reserve(names_.size() + chars);
    ends_.reserve(ends_.size() + entries);
    kinds_.reserve(kinds_.size() + entries);
}

FolderListing::Name FolderListing::name(std::size_t k) const
{
    // After adding "ab" and "cde", ends_ holds 2 and 5: name 1 starts at 2 and has 3 characters.
    const std::size_t first = k == 0 ? 0 : ends_[k - 1];
    return Name(names_).substr(first, ends_[k] - first);
}

FolderEntry FolderListing::entry(std::size_t k) const
{
    FolderEntry entry;
    entry.name = std::filesystem::path(name(k));
    entry.is_folder = is_folder(k);
    entry.is_link = is_link(k);
    entry.is_regular_file = is_regular_file(k);
    return entry;
}

std::vector<FolderEntry> FolderListing::entries() const
{
    std::vector<FolderEntry> all;
    all.reserve(size());
    for (std::size_t k = 0; k < size(); ++k) {
        all.push_back(entry(k));
    }
    return all;
}

}  // namespace modfix
