#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/report.h"
#include "io/file_system.h"

namespace modfix {

// One face lightmap redirection.
struct LightmapRedirect {
    std::string_view trigger;           // text that marks the old lightmap in a line
    std::string_view replacement_line;  // the whole new line, line feed included
    std::string_view texture;           // the shipped texture that the line names
};

// The redirections in the order in which they are tried on each line.
extern const std::span<const LightmapRedirect> lightmap_redirects;

// The index into `lightmap_redirects` of the redirection that applies to
// `line`: the line, with white space at both ends removed, begins with
// "filename" and holds the trigger text. Nothing when none applies.
std::optional<std::size_t> lightmap_redirect_for(std::string_view line);

// The face lightmap stage for the INI file `ini_file` whose content, already
// read, is `text`: redirects its face lightmap lines, extracts each texture
// that a redirected line names into the mod's Textures folder, backs the INI
// file up, saves it and reports each step. On any failure the error is
// reported and the INI file is left as it was. Returns true only when the
// stage saved the INI file.
bool apply_lightmap_fix(FileSystem& files, const std::filesystem::path& ini_file, const std::string& text,
                        Report& report);

// Extracts the member `texture_name` of the shipped "FixTexture.zip" into
// `target_folder`, replacing a file of that name, and returns the extracted
// file's path. Throws Error; for a missing archive it names the folders
// searched.
std::filesystem::path extract_texture_from_zip(FileSystem& files, const std::filesystem::path& target_folder,
                                               std::string_view texture_name);

}  // namespace modfix
