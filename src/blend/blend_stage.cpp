/*
 * Remaps blend buffers with the table of every key found in the INI text. It first notes which
 * buffers already have a backup, then takes the matching tables in order and reads, remaps, backs
 * up and writes each remaining buffer. Progress and errors go to the message list.
 */
#include "blend/blend_stage.h"

#include <exception>
#include <string>

#include "blend/remap.h"
#include "blend/remaps.h"
#include "ini_fix/create_backup.h"
#include "io/byte_file.h"
#include "io/file_system.h"
#include "io/path_text.h"

namespace modfix {

namespace fs = std::filesystem;

bool apply_blend_stage(std::string_view ini_text, const fs::path& meshes_folder,
                       const std::vector<fs::path>& blend_files, MessageList& messages)
{
    // Which buffers carry a backup from before this stage: those were
    // remapped already, and the tables must not run over them again.
    std::vector<bool> remapped_before;
    remapped_before.reserve(blend_files.size());
    for (const fs::path& name : blend_files) {
        // Settled once up front because the loop below makes backups itself. If two keys match, a
        // check made later would take the backup from the first table for one of an earlier run
        // and skip the second table.
        remapped_before.push_back(backup_state(backup_path(meshes_folder / name)) == BackupState::regular_file);
    }

    bool rewritten = false;
    for (const RemapEntry& entry : remaps) {
        if (ini_text.find(entry.key) == std::string_view::npos) {
            continue;
        }
        const std::string character(entry.data.character);
        if (blend_files.empty()) {
            log_message(messages, "No blend file found for " + character + " in folder: " + path_text(meshes_folder));
            continue;
        }
        log_message(messages, "Found blend files for " + character + ". Applying remap...");
        for (std::size_t i = 0; i < blend_files.size(); ++i) {
            const std::string name = path_text(blend_files[i]);
            if (remapped_before[i]) {
                log_message(messages, "File: " + name + " was remapped before (" + name + ".bak exists). Skipping");
                continue;
            }
            try {
                const fs::path buffer_path = meshes_folder / blend_files[i];
                Bytes buffer = read_byte_file(buffer_path);
                // Remapping in memory comes before the backup, so a buffer that can't be remapped
                // gets no backup from this pass, which a later run would read as "remapped
                // before". The file is written last, once its backup call has returned.
                remap_in_place(buffer, entry.data.indices);
                log_message(messages, backup_message(create_backup(buffer_path)));
                write_byte_file(buffer_path, buffer);
                log_message(messages, "File: " + name + " VGs remapped successfully!");
                rewritten = true;
            } catch (const std::exception& error) {
                log_message(messages, "Error remapping file: " + name);
                log_message(messages, error.what());
            }
        }
    }
    return rewritten;
}

}  // namespace modfix
