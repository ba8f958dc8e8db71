/*
 * Runs each INI file found under a folder through three stages: the face lightmap redirect, the
 * blend stage and the hash rewriting. The lightmap stage saves the file by itself, so the text is
 * read again after it; changes from the later stages reach the disk in one write at the end. A
 * flag gathers whether any stage changed something and decides on that write. Messages from all
 * files go to one result, and a failure ends only the file it occurred in.
 */
#include "ini_fix/ini_fix_pass.h"

#include <exception>
#include <string>

#include "blend/blend_stage.h"
#include "ini_fix/collect_ini_files.h"
#include "ini_fix/create_backup.h"
#include "ini_fix/hash_fix.h"
#include "ini_fix/lightmap_fix.h"
#include "io/file_system.h"
#include "io/ini_text.h"
#include "io/path_text.h"

namespace modfix {

namespace fs = std::filesystem;

namespace {

// The line that closes the report of each INI file.
std::string separator_line()
{
    return std::string(70, '=');
}

std::vector<fs::path> list_blend_files(const fs::path& meshes_folder)
{
    std::vector<fs::path> blend_files;
    // Keeps bare names without the folder, which is why the blend stage is given the folder path
    // along with the list.
    for (const FolderEntry& entry : list_folder(meshes_folder)) {
        if (entry.is_regular_file && is_blend_file_name(path_text(entry.name))) {
            blend_files.push_back(entry.name);
        }
    }
    return blend_files;
}

// Takes one INI file through the pass; returns true when it was written.
bool fix_ini_file(const fs::path& ini_file, MessageList& messages)
{
    const std::string name = file_name_text(ini_file);
    log_message(messages, "Processing INI file: " + path_text(ini_file));

    // The file is read once for both stages; a failed read is reported once,
    // under the pass's guard.
    std::string text = read_ini_text(ini_file);
    const LightmapResult lightmap = apply_lightmap_fix(ini_file, text);
    append_messages(messages, lightmap.messages);
    if (lightmap.applied) {
        text = read_ini_text(ini_file);  // the stage saved a new version
    }
    const fs::path mod_folder = ini_file.parent_path();
    const fs::path meshes_folder = mod_folder / "Meshes";
    // Without a Meshes folder the file's turn ends here, so neither the blend stage nor the hash
    // rewriting runs.
    if (path_kind(meshes_folder) == PathKind::missing) {
        log_message(messages, "Meshes folder not found in directory: " + path_text(mod_folder));
        return false;
    }
    const std::vector<fs::path> blend_files = list_blend_files(meshes_folder);

    bool file_modified = lightmap.applied;
    if (apply_blend_stage(text, meshes_folder, blend_files, messages)) {
        file_modified = true;
    }
    const std::string fixed = fix_hash_lines(text, messages);
    // The rewriting returns a whole text and no flag, so a change shows only in this comparison.
    if (fixed != text) {
        file_modified = true;
    }

    bool written = false;
    if (file_modified) {
        // The face lightmap stage backed the file up before it saved it.
        if (!lightmap.applied) {
            // The backup must come before the write. If it throws, the write below is never
            // reached.
            log_message(messages, backup_message(create_backup(ini_file, true)));
        }
        write_ini_text(ini_file, fixed);
        log_message(messages, "File: " + name + " has been modified!");
        written = true;
    } else {
        log_message(messages, "File: " + name + " had no matches. Skipping");
    }
    log_message(messages, separator_line());
    return written;
}

}  // namespace

bool is_blend_file_name(std::string_view name)
{
    // Both words may stand anywhere in the name: "BodyBlend.buf" and "blend.buf.txt" pass, while
    // "BodyBlend.buf.bak" is turned away by its ending.
    const std::string lower = ascii_lower(name);
    const bool is_backup = lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".bak") == 0;
    return lower.find("blend") != std::string::npos && lower.find(".buf") != std::string::npos && !is_backup;
}

ModeResult apply_hash_fix(const fs::path& working_folder)
{
    ModeResult result;
    const std::vector<fs::path> ini_files = collect_ini_files(working_folder);
    if (ini_files.empty()) {
        log_message(result.messages, "No .ini files found. Make sure you're in the correct directory.");
        log_message(result.messages, "Searched: " + path_text(working_folder));
        return result;
    }
    result.found = ini_files.size();
    for (const fs::path& ini_file : ini_files) {
        // The guard sits inside the loop so that one bad file doesn't end the pass. Messages
        // logged before the failure stay, and the file isn't counted as processed.
        try {
            if (fix_ini_file(ini_file, result.messages)) {
                ++result.processed;
            }
        } catch (const std::exception& error) {
            log_message(result.messages, "Error processing file: " + file_name_text(ini_file));
            log_message(result.messages, error.what());
        }
    }
    return result;
}

}  // namespace modfix
