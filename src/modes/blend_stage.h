#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/report.h"
#include "io/file_system.h"

namespace modfix {

// What the blend stage tells the INI fix pass.
struct BlendStageResult {
    bool rewritten = false;  // at least one buffer was remapped and written
    bool failed = false;     // at least one "Error remapping file" was reported
};

// What the caller of the blend stage knows of the buffers' backups.
enum class BufferBackups {
    unknown,      // each buffer's backup path is looked at
    none_listed,  // the listing of `blend_files` held no name that ends in ".bak" (in any case): there is none
};

// The blend stage of the INI fix pass. For each remap key that the INI text
// holds (`remap_keys`, as held_remap_keys gives them), in table order, remaps every
// buffer of `blend_files` (names in `meshes_folder` of regular files, as a
// listing of it found them a moment ago) with that table: a backup
// (create_backup, beside the file itself for a link) is made once the remap
// has succeeded, then the buffer is rewritten crash-safely.
//
// A buffer whose backup existed before the stage began is judged against it
// (remap_progress, by the tables that the text selects): one that carries
// those tables was remapped before and is skipped; one that equals its
// backup (an earlier run stopped between the backup and the write) is
// remapped now; one that matches neither is left alone and reported as a
// failure. A buffer reached under a second name within one table's round is
// skipped, and one that failed under a table gets no later table. Failures
// are reported per buffer and don't stop the stage.
//
// Before it reads the first buffer, the stage calls `hold_bytes` (when
// given) with what it holds in memory at most from then on: it works on one
// buffer at a time, held with its backup or with a second version of it,
// so twice the largest of its buffers. The call may wait.
//
// With `backups` none_listed no backup path is looked at: the listing told
// that nothing stands there, and a backup is made only where nothing does.
BlendStageResult apply_blend_stage(FileSystem& files, std::uint32_t remap_keys,
                                   const std::filesystem::path& meshes_folder,
                                   const std::vector<std::filesystem::path>& blend_files, Report& report,
                                   const std::function<void(std::uint64_t)>& hold_bytes = {},
                                   BufferBackups backups = BufferBackups::unknown);

// What a buffer's backup from before says of it.
struct BackupJudgement {
    std::filesystem::path backup;  // where the backup lies (beside the file itself for a link)
    std::size_t tables_done = 0;   // leading tables of `tables` that the buffer carries; 0 without a backup
    std::string refusal;           // not empty: leave the buffer alone, for this reason
};

// Judges the buffer at `buffer_path` (named `name` in messages), whose look
// `buffer` the caller has just taken, against its backup, when one exists,
// with remap_progress() and `tables`: something in the way of the backup, or
// a buffer that matches neither the backup nor it remapped, gives a refusal.
// Throws Error when a file can't be read.
BackupJudgement judge_against_backup(FileSystem& files, const std::filesystem::path& buffer_path, const Look& buffer,
                                     const std::string& name,
                                     const std::vector<std::span<const std::uint16_t>>& tables);

// For a buffer that matches neither its backup nor that backup remapped:
// "{name} has changed since its backup {backup name} was made. If you
// installed a new version of this mod, delete {backup name} and run modfix
// again."
std::string backup_mismatch_text(const std::string& name, const std::filesystem::path& backup);

// "File: {name} is the same file as {first name}, handled already. Skipping"
std::string same_file_message(const std::string& name, const std::string& first_name);

// "File: {name} was remapped before ({backup name} exists). Skipping": the
// backup's own name, "{name}.bak" but for a link, whose backup lies beside
// the file it names.
std::string remapped_before_message(const std::string& name, const std::filesystem::path& backup);

}  // namespace modfix
