#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "base/path_text.h"

namespace modfix {

// One entry of a folder listing.
struct FolderEntry {
    std::filesystem::path name;    // the entry's own name, no folders
    bool is_folder = false;        // a folder, or a link to one
    bool is_link = false;          // a symbolic link (or another reparse point)
    bool is_regular_file = false;  // a regular file, or a link to one
};

// A folder's entries as one listing gave them, in its order: the names one
// after another in one text, and what the listing told of each. A walk
// lists every folder of a tree, and a path object per name would cost a
// parse and, for most names, an allocation of its own.
class FolderListing {
public:
    // A name as the platform keeps it.
    using Name = NativeText;

    // Adds the entry `name` (its own name, no folders) at the end. Throws
    // std::length_error past four thousand million characters.
    void add(Name name, bool is_folder, bool is_link, bool is_regular_file);
    void add(const FolderEntry& entry);
    // Room for `entries` more entries of `chars` characters in all.
    void reserve(std::size_t entries, std::size_t chars);

    [[nodiscard]] std::size_t size() const { return ends_.size(); }
    [[nodiscard]] bool empty() const { return ends_.empty(); }

    // Entry `k`'s name, valid until the listing changes.
    [[nodiscard]] Name name(std::size_t k) const;
    [[nodiscard]] bool is_folder(std::size_t k) const { return (kinds_[k] & folder_bit) != 0; }
    [[nodiscard]] bool is_link(std::size_t k) const { return (kinds_[k] & link_bit) != 0; }
    [[nodiscard]] bool is_regular_file(std::size_t k) const { return (kinds_[k] & regular_file_bit) != 0; }

    // Entry `k` as a record of its own.
    [[nodiscard]] FolderEntry entry(std::size_t k) const;
    // Every entry as a record of its own, in order: for a caller that lists
    // a folder here and there.
    [[nodiscard]] std::vector<FolderEntry> entries() const;

private:
    static constexpr std::uint8_t folder_bit = 1;
    static constexpr std::uint8_t link_bit = 2;
    static constexpr std::uint8_t regular_file_bit = 4;

    std::filesystem::path::string_type names_;
    std::vector<std::uint32_t> ends_;  // where each name ends in names_
    std::vector<std::uint8_t> kinds_;  // per entry, the bits above
};

}  // namespace modfix
