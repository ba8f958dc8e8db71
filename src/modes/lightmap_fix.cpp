#include "modes/lightmap_fix.h"

#include <exception>
#include <utility>

#include "base/path_text.h"
#include "fixes/lightmap_rule.h"
#include "io/ini_file.h"
#include "rules/create_backup.h"
#include "rules/texture_archive.h"

namespace modfix {

namespace fs = std::filesystem;

bool apply_lightmap_fix(FileSystem& files, const fs::path& ini_file, IniText& ini, Report& report,
                        const std::function<std::optional<std::string>(const std::string&)>& final_version,
                        bool* saved_final)
{
    const std::string name = file_name_text(ini_file);
    try {
        LightmapRewrite rewrite = redirect_lightmap_lines(ini.text);
        if (!rewrite.redirected) {
            log_message(report, "File: " + name + " had no matches for lightmap fix. Skipping");
            return false;
        }
        const fs::path textures = ini_file.parent_path() / "Textures";
        if (path_kind(files, textures) == PathKind::missing) {
            files.create_folders(textures);
        }
        for (std::size_t i = 0; i < lightmap_redirects.size(); ++i) {
            if (rewrite.used[i]) {
                const fs::path extracted = extract_texture_from_zip(files, textures, lightmap_redirects[i].texture);
                log_message(report, "Extracted texture: " + file_name_text(extracted));
            }
        }
        log_message(report, backup_message(create_backup(files, ini_file, true)));
        bool final_saved = false;
        if (final_version) {
            if (const std::optional<std::string> final_text = final_version(rewrite.text)) {
                try {
                    write_ini_text(files, ini_file, *final_text, ini.encoding);
                    final_saved = true;
                } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): the save below reports it
                }
            }
        }
        if (!final_saved) {
            write_ini_text(files, ini_file, rewrite.text, ini.encoding);
        }
        if (saved_final != nullptr) {
            *saved_final = final_saved;
        }
        log_message(report, "Applying lightmap fix to: " + name);
        ini.text = std::move(rewrite.text);  // LF only, as a new read decodes the saved file
        return true;
    } catch (const std::exception& error) {
        report_failure(report, "Error processing file: " + name, ini_file, error.what());
        return false;
    }
}

}  // namespace modfix
