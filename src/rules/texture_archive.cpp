/*
 * Copies one named texture out of the zip archive found through the program's resource lookup into
 * a folder that the caller gives, and throws Error when the archive is missing.
 */
#include "rules/texture_archive.h"

#include <string>

#include "base/error.h"
#include "base/path_text.h"
#include "base/zip_member.h"
#include "io/resource_dir.h"

namespace modfix {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view texture_archive_name = "FixTexture.zip";

// The texture archive that ships with the program. A missing one is
// described with the folders searched and what the player can do about it.
fs::path texture_archive(FileSystem& files)
{
    fs::path archive = resource_file(texture_archive_name);
    // Only a missing archive gets the message below; a path of any other kind is returned as it
    // is, and reading it settles whether it is usable.
    if (path_kind(files, archive) != PathKind::missing) {
        return archive;
    }
    std::string searched;
    for (const fs::path& folder : resource_folders()) {
        searched += (searched.empty() ? "" : " or in ") + path_text(folder);
    }
    throw Error(std::string(texture_archive_name) + " not found in " + searched + ". Put "
                + std::string(texture_archive_name) + " next to modfix.exe.");
}

}  // namespace

Bytes read_archive_member(FileSystem& files, const fs::path& archive_path, std::string_view member_name)
{
    const Bytes archive = files.read_file(archive_path);
    try {
        return read_zip_member(archive, member_name);
    } catch (const Error& error) {
        // The zip reader sees only bytes and can't tell which file they came from, so the path is
        // added here.
        throw Error(error.reason(), archive_path);
    }
}

fs::path extract_texture_from_zip(FileSystem& files, const fs::path& target_folder, std::string_view texture_name)
{
    // Read in full before anything is written: if the archive or the member can't be read, the
    // target folder isn't touched.
    const Bytes texture = read_archive_member(files, texture_archive(files), texture_name);
    fs::path extracted = target_folder / path_from_text(texture_name);
    files.write_file(extracted, texture);
    return extracted;
}

}  // namespace modfix
