/*
 * Carries out an already planned lightmap rewrite of one INI file: the textures go in place first,
 * then the backup, then the new text, so a failed extraction leaves the INI file as it was.
 */
#include "modes/lightmap_fix.h"

#include <exception>

#include "base/path_text.h"
#include "io/ini_file.h"
#include "rules/backups.h"
#include "rules/texture_archive.h"

namespace modfix {

namespace fs = std::filesystem;

// True only once the text is written; false means either nothing to redirect or a reported
// failure, which the caller tells apart by `rewrite.redirected`.
bool apply_lightmap_fix(FileSystem& files, const fs::path& ini_file, const LightmapRewrite& rewrite,
                        std::string_view saved_text, TextEncoding encoding, Report& report)
{
    const std::string name = file_name_text(ini_file);
    if (!rewrite.redirected) {
        log_message(report, "File: " + name + " had no matches for lightmap fix. Skipping");
        return false;
    }
    try {
        const fs::path textures = ini_file.parent_path() / "Textures";
        if (path_kind(files, textures) == PathKind::missing) {
            files.create_folders(textures);
        }
        // `used` runs parallel to `lightmap_redirects`: with only used[1] set, just the second
        // entry's texture is extracted.
        for (std::size_t i = 0; i < lightmap_redirects.size(); ++i) {
            if (rewrite.used[i]) {
                const fs::path extracted = extract_texture_from_zip(files, textures, lightmap_redirects[i].texture);
                log_message(report, "Extracted texture: " + file_name_text(extracted));
            }
        }
        log_message(report, backup_message(create_backup(files, ini_file, true)));
        write_ini_text(files, ini_file, saved_text, encoding);
        log_message(report, "Applying lightmap fix to: " + name);
        return true;
    } catch (const std::exception& error) {
        // Caught here so that the caller can still run its later stages, from the text without the
        // redirection.
        report_failure(report, "Error processing file: " + name, ini_file, error.what());
        return false;
    }
}

}  // namespace modfix
