#include "modes/ini_fix_pass.h"

#include <exception>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/held_report.h"
#include "base/path_text.h"
#include "fixes/hash_fix.h"
#include "io/ini_file.h"
#include "modes/blend_stage.h"
#include "modes/lightmap_fix.h"
#include "rules/blend_file_names.h"
#include "rules/collect_ini_files.h"
#include "rules/create_backup.h"

namespace modfix {

namespace fs = std::filesystem;

namespace {

// The line that closes the report of each INI file.
std::string separator_line()
{
    return std::string(70, '=');
}

std::vector<fs::path> list_blend_files(FileSystem& files, const fs::path& meshes_folder)
{
    std::vector<fs::path> blend_files;
    for (const FolderEntry& entry : files.list_folder(meshes_folder)) {
        if (entry.is_regular_file && is_blend_file_name(path_text(entry.name))) {
            blend_files.push_back(entry.name);
        }
    }
    return blend_files;
}

// Takes one INI file through the pass; returns true when it was written.
bool fix_ini_file(FileSystem& files, const fs::path& ini_file, Report& report)
{
    const std::string name = file_name_text(ini_file);
    log_message(report, "Processing INI file: " + path_text(ini_file));

    // The file is read once for both stages; a failed read is reported once,
    // under the pass's guard.
    std::string text = read_ini_text(files, ini_file);
    const fs::path mod_folder = ini_file.parent_path();
    const fs::path meshes_folder = mod_folder / "Meshes";

    // The Meshes folder is looked at before the face lightmap stage saves the
    // file (the stage doesn't touch it); what was found is reported where it
    // always is, after the stage.
    const PathStatus meshes = files.path_status(meshes_folder);
    std::vector<fs::path> blend_files;
    std::exception_ptr listing_failure;
    if (meshes.kind != PathKind::error && meshes.kind != PathKind::missing) {
        try {
            blend_files = list_blend_files(files, meshes_folder);
        } catch (...) {
            listing_failure = std::current_exception();
        }
    }
    const bool listed = meshes.kind != PathKind::error && meshes.kind != PathKind::missing && !listing_failure;

    // When the blend stage can neither fail nor change anything, what the
    // pass saves after the stage is known before the stage saves: the hash
    // rewrite of the redirected text. The stage then saves that, and the
    // file is written once; the lines of the rewrite are held for their
    // place below.
    HeldReport hash_lines;
    std::optional<std::string> rewritten_ahead;
    const auto final_version = [&](const std::string& redirected) -> std::optional<std::string> {
        if (!listed || (!blend_files.empty() && selects_remap_table(redirected))) {
            return std::nullopt;
        }
        rewritten_ahead = fix_hash_lines(redirected, hash_lines);
        if (*rewritten_ahead == redirected) {
            return std::nullopt;
        }
        return rewritten_ahead;
    };
    bool saved_final = false;
    // The stage hands back the version it saved: the file needs no second read.
    const bool lightmap_applied = apply_lightmap_fix(files, ini_file, text, report, final_version, &saved_final);
    if (meshes.kind == PathKind::error) {
        throw Error(meshes.error, meshes_folder);
    }
    if (meshes.kind == PathKind::missing) {
        log_message(report, "Meshes folder not found in directory: " + path_text(mod_folder));
        return false;
    }
    if (listing_failure) {
        std::rethrow_exception(listing_failure);
    }

    bool file_modified = lightmap_applied;
    const BlendStageResult blend = apply_blend_stage(files, text, meshes_folder, blend_files, report);
    if (blend.failed) {
        // Rewriting the hashes now would drop the remap keys that the next
        // run needs to finish the buffers: the file waits for them.
        log_message(report, "File: " + name
                                  + " was left unchanged: not all of its blend buffers could be remapped. Fix the "
                                    "errors above and run modfix again.");
        log_message(report, separator_line());
        return false;
    }
    if (blend.rewritten) {
        file_modified = true;
    }
    std::string fixed;
    if (rewritten_ahead && lightmap_applied) {  // made from the text that the stage saved
        hash_lines.pass_on(report);
        fixed = std::move(*rewritten_ahead);
    } else {
        fixed = fix_hash_lines(text, report);
    }
    if (fixed != text) {
        file_modified = true;
    }

    bool written = false;
    if (file_modified) {
        // The face lightmap stage backed the file up before it saved it.
        if (!lightmap_applied) {
            log_message(report, backup_message(create_backup(files, ini_file, true)));
        }
        if (!saved_final) {
            write_ini_text(files, ini_file, fixed);
        }
        log_message(report, "File: " + name + " has been modified!");
        written = true;
    } else {
        log_message(report, "File: " + name + " had no matches. Skipping");
    }
    log_message(report, separator_line());
    return written;
}

}  // namespace

ModeResult apply_hash_fix(FileSystem& files, const fs::path& working_folder, Report& report)
{
    ModeResult result;
    const std::vector<fs::path> ini_files = collect_ini_files(files, working_folder, report);
    if (ini_files.empty()) {
        log_message(report, "No .ini files found. Make sure you're in the correct directory.");
        log_message(report, "Searched: " + path_text(working_folder));
        return result;
    }
    result.found = ini_files.size();
    for (const fs::path& ini_file : ini_files) {
        try {
            if (fix_ini_file(files, ini_file, report)) {
                ++result.processed;
            }
        } catch (const std::exception& error) {
            report_failure(report, "Error processing file: " + file_name_text(ini_file), ini_file, error.what());
        }
    }
    return result;
}

}  // namespace modfix
