/*
 * Redirects certain texture lines of an INI file to replacement textures and unpacks those from a
 * zip archive into the mod's Textures folder. The new text is first built in memory, line by line,
 * while flags record which redirects were used. Only then is the disk touched: textures are
 * extracted, the INI file is backed up, and the new text is saved last. Exceptions end as a
 * reported failure and a false result.
 */
#include "ini_fix/lightmap_fix.h"

#include <algorithm>
#include <array>
#include <exception>
#include <string>

#include "base/path_text.h"
#include "base/white_space.h"
#include "ini_fix/create_backup.h"
#include "io/ini_text.h"
#include "io/resource_dir.h"
#include "io/zip_member.h"

namespace modfix {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view texture_archive_name = "FixTexture.zip";

constexpr std::array<LightmapRedirect, 2> redirects{{
    {"435d999a", "filename = Textures/FixFaceLightmap t=aeb47e33.dds\n", "FixFaceLightmap t=aeb47e33.dds"},
    {"28708ab8", "filename = Textures/FixFaceLightMapFrisca t=0bd3b5ab.dds\n", "FixFaceLightMapFrisca t=0bd3b5ab.dds"},
}};

}  // namespace

// The header's extern declaration gives this const object external linkage, which it wouldn't have
// otherwise. The span only views the array above, which lives as long as the program.
const std::span<const LightmapRedirect> lightmap_redirects = redirects;

std::optional<std::size_t> lightmap_redirect_for(std::string_view line)
{
    // 8 is the length of "filename". A shorter line gives a shorter piece, which simply compares
    // unequal.
    if (trim_white_space(line).substr(0, 8) != "filename") {
        return std::nullopt;
    }
    // The first trigger found wins, so a line that holds both gets the first redirect.
    for (std::size_t i = 0; i < redirects.size(); ++i) {
        if (line.find(redirects[i].trigger) != std::string_view::npos) {
            return i;
        }
    }
    return std::nullopt;
}

namespace {

// The texture archive that ships with the program. A missing one is
// described with the folders searched and what the player can do about it.
fs::path texture_archive(FileSystem& files)
{
    fs::path archive = resource_file(texture_archive_name);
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

fs::path extract_texture_from_zip(FileSystem& files, const fs::path& target_folder, std::string_view texture_name)
{
    const fs::path archive_path = texture_archive(files);
    const Bytes archive = files.read_file(archive_path);
    Bytes texture;
    try {
        texture = read_zip_member(archive, texture_name);
    } catch (const Error& error) {
        // Throws the reason again together with the archive's path, because read_zip_member is
        // given only bytes and can't name the file.
        throw Error(error.reason(), archive_path);
    }
    fs::path extracted = target_folder / path_from_text(texture_name);
    files.write_file(extracted, texture);
    return extracted;
}

bool apply_lightmap_fix(FileSystem& files, const fs::path& ini_file, const std::string& text, Report& report)
{
    const std::string name = file_name_text(ini_file);
    try {
        // A line is redirected only when it holds a trigger, and most files
        // hold none: those need no line-by-line look.
        const bool any_trigger = std::any_of(
            redirects.begin(), redirects.end(),
            [&text](const LightmapRedirect& redirect) { return text.find(redirect.trigger) != std::string::npos; });
        if (!any_trigger) {
            log_message(report, "File: " + name + " had no matches for lightmap fix. Skipping");
            return false;
        }
        std::string fixed;
        fixed.reserve(text.size() + 64);
        // One flag for each redirect, so a texture that several lines name is extracted once.
        std::array<bool, redirects.size()> used{};
        bool redirected = false;
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t line_feed = text.find('\n', start);
            // `end` lies past the line feed, so each piece carries its own: "a\nb" splits into
            // "a\n" and "b". The replacement lines bring a line feed too, so a redirected last
            // line gains one if it had none.
            const std::size_t end = line_feed == std::string::npos ? text.size() : line_feed + 1;
            const std::string_view line = std::string_view(text).substr(start, end - start);
            if (const std::optional<std::size_t> redirect = lightmap_redirect_for(line)) {
                fixed.append(redirects[*redirect].replacement_line);
                used[*redirect] = true;
                redirected = true;
            } else {
                fixed.append(line);
            }
            start = end;
        }
        // A trigger can stand in a line that doesn't begin with "filename", such as "hash =
        // 435d999a". The quick search finds it, yet no line is redirected.
        if (!redirected) {
            log_message(report, "File: " + name + " had no matches for lightmap fix. Skipping");
            return false;
        }
        const fs::path textures = ini_file.parent_path() / "Textures";
        if (path_kind(files, textures) == PathKind::missing) {
            files.create_folders(textures);
        }
        // Extraction comes before the save, so the INI file never names a texture that failed to
        // unpack. Textures extracted before a later failure stay in the folder.
        for (std::size_t i = 0; i < redirects.size(); ++i) {
            if (used[i]) {
                const fs::path extracted = extract_texture_from_zip(files, textures, redirects[i].texture);
                log_message(report, "Extracted texture: " + file_name_text(extracted));
            }
        }
        log_message(report, backup_message(create_backup(files, ini_file, true)));
        write_ini_text(files, ini_file, fixed);
        log_message(report, "Applying lightmap fix to: " + name);
        return true;
    } catch (const std::exception& error) {
        report_failure(report, "Error processing file: " + name, ini_file, error.what());
        return false;
    }
}

}  // namespace modfix
