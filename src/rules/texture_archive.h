#pragma once

#include <filesystem>
#include <string_view>

#include "io/file_system.h"

namespace modfix {

// The member `member_name` of the ZIP archive file at `archive_path`, read
// as read_zip_member() reads it. Throws Error; for a problem of the archive
// itself "{description}: {archive path}".
Bytes read_archive_member(FileSystem& files, const std::filesystem::path& archive_path, std::string_view member_name);

// Extracts the member `texture_name` of the shipped "FixTexture.zip" into
// `target_folder`, replacing a file of that name, and returns the extracted
// file's path. Throws Error; for a missing archive it names the folders
// searched.
std::filesystem::path extract_texture_from_zip(FileSystem& files, const std::filesystem::path& target_folder,
                                               std::string_view texture_name);

}  // namespace modfix
