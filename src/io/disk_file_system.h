#pragma once

#include "io/file_system.h"

namespace modfix {

// The files on this computer's disks, through the platform's own calls.
class DiskFileSystem final : public FileSystem {
public:
    PathStatus path_status(const std::filesystem::path& path) override;
    bool exists_at_all(const std::filesystem::path& path) override;
    bool is_plain_file(const std::filesystem::path& path) override;
    std::vector<FolderEntry> list_folder(const std::filesystem::path& folder) override;
    void create_folders(const std::filesystem::path& folder) override;
    Bytes read_file(const std::filesystem::path& path) override;
    void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> data) override;
    bool copy_file_if_absent(const std::filesystem::path& from, const std::filesystem::path& to) override;
    void replace_with(const std::filesystem::path& from, const std::filesystem::path& path) override;
    void check_replaceable(const std::filesystem::path& path, Replacement how) override;
    bool remove_file(const std::filesystem::path& path) override;
    std::optional<FileIdentity> file_identity(const std::filesystem::path& path) override;
    std::filesystem::path follow_links_as_text(const std::filesystem::path& path) override;
};

}  // namespace modfix
