#include "modes/blend_stage.h"

#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "base/path_text.h"
#include "fixes/remap.h"
#include "fixes/remap_progress.h"
#include "fixes/remap_tables.h"
#include "rules/backups.h"

namespace modfix {

namespace fs = std::filesystem;

namespace {

// One buffer of the stage and what is known of it before any table runs.
struct StageBuffer {
    fs::path path;
    std::string name;
    fs::path backup;                       // where its backup lies
    std::optional<FileIdentity> identity;  // taken before any write, which gives the file a new one
    std::size_t tables_done = 0;           // leading tables of the stage that it carries already
    std::size_t tables_written = 0;        // tables of the stage that this stage's one write carried
    std::string refusal;                   // not empty: left alone under every table, for this reason
};

// Judges the buffer `name` of `meshes_folder`, whose look `look` was just
// taken, against its backup.
StageBuffer judge_buffer(FileSystem& files, const fs::path& meshes_folder, const fs::path& name, const Look& look,
                         const std::vector<std::span<const std::uint16_t>>& tables, BufferBackups backups)
{
    StageBuffer buffer;
    buffer.path = meshes_folder / name;
    buffer.name = path_text(name);
    buffer.identity = look.identity;
    if (backups == BufferBackups::none_listed) {
        buffer.backup = backup_path(files, buffer.path, look);  // nothing to judge it by
        return buffer;
    }
    try {
        BackupJudgement judgement = judge_against_backup(files, buffer.path, look, buffer.name, tables);
        buffer.backup = std::move(judgement.backup);
        buffer.tables_done = judgement.tables_done;
        buffer.refusal = std::move(judgement.refusal);
    } catch (const std::exception& error) {
        buffer.refusal = error.what();
    }
    return buffer;
}

// Writes the buffer at `path`, whose new content `content` carries the
// stage's tables up to `table`. Each later table would come to this buffer
// in its own round (nothing between the rounds changes that), so the ones
// that remap it without failing are applied now and the file is written
// once. Should that write fail, the content of this table alone is
// written, as the round would have. Returns how many of the stage's tables
// the file carries now. Throws Error.
std::size_t write_with_later_tables(FileSystem& files, const fs::path& path, const Bytes& content,
                                    const std::vector<const RemapEntry*>& entries, std::size_t table)
{
    std::size_t carried = table + 1;
    if (carried < entries.size()) {
        Bytes later = content;
        try {
            for (; carried < entries.size(); ++carried) {
                remap_in_place(later, entries[carried]->data.indices);
            }
        } catch (const std::exception&) {
            // That table's round reports it. The failed remap may have
            // changed part of the content: it is made again without it.
            later = content;
            for (std::size_t done = table + 1; done < carried; ++done) {
                remap_in_place(later, entries[done]->data.indices);
            }
        }
        if (carried > table + 1) {
            try {
                files.write_file(path, later);
                return carried;
            } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): the write below reports it
            }
        }
    }
    files.write_file(path, content);
    return table + 1;
}

}  // namespace

BackupJudgement judge_against_backup(FileSystem& files, const fs::path& buffer_path, const Look& buffer,
                                     const std::string& name, const std::vector<std::span<const std::uint16_t>>& tables)
{
    BackupJudgement judgement;
    judgement.backup = backup_path(files, buffer_path, buffer);
    const BackupState state = settle_backup(files, buffer_path, buffer, judgement.backup);
    if (state == BackupState::in_the_way) {
        judgement.refusal = in_the_way_text(judgement.backup);
    } else if (state == BackupState::regular_file) {
        const std::optional<std::size_t> done =
            remap_progress(files.read_file(buffer_path), files.read_file(judgement.backup), tables);
        if (done) {
            judgement.tables_done = *done;
        } else {
            judgement.refusal = backup_mismatch_text(name, judgement.backup);
        }
    }
    return judgement;
}

std::string backup_mismatch_text(const std::string& name, const fs::path& backup)
{
    const std::string backup_name = file_name_text(backup);
    return name + " has changed since its backup " + backup_name
           + " was made. If you installed a new version of this mod, delete " + backup_name + " and run modfix again.";
}

std::string same_file_message(const std::string& name, const std::string& first_name)
{
    return "File: " + name + " is the same file as " + first_name + ", handled already. Skipping";
}

std::string remapped_before_message(const std::string& name, const fs::path& backup)
{
    return "File: " + name + " was remapped before (" + file_name_text(backup) + " exists). Skipping";
}

BlendStageResult apply_blend_stage(FileSystem& files, std::uint32_t remap_keys, const fs::path& meshes_folder,
                                   const std::vector<fs::path>& blend_files, Report& report,
                                   const std::function<void(std::uint64_t)>& hold_bytes, BufferBackups backups)
{
    std::vector<const RemapEntry*> entries;
    std::vector<std::span<const std::uint16_t>> tables;
    for (std::size_t k = 0; k < remaps.size(); ++k) {
        if ((remap_keys & (std::uint32_t{1} << k)) != 0) {
            entries.push_back(&remaps[k]);
            tables.push_back(remaps[k].data.indices);
        }
    }
    BlendStageResult result;
    std::vector<StageBuffer> buffers;
    // The one buffer of a folder whose listing showed no backup is read at
    // once, and the open file tells its size: it needs no look of its own.
    // Its content waits for the first table, or the reason it couldn't be
    // read is told where that table would have read it.
    std::optional<Bytes> read_before;
    std::exception_ptr read_failure;
    const auto hold_twice = [&](std::uint64_t largest) {
        if (largest > 0 && hold_bytes) {
            hold_bytes(2 * largest);
        }
    };
    if (!entries.empty() && backups == BufferBackups::none_listed && blend_files.size() == 1) {
        Look listed;
        listed.kind = PathKind::file;
        listed.exists_at_all = true;
        buffers.push_back(judge_buffer(files, meshes_folder, blend_files[0], listed, tables, backups));
        try {
            read_before = files.read_listed_file_sized(buffers[0].path, hold_twice);
        } catch (const std::exception&) {
            read_failure = std::current_exception();
        }
    } else if (!entries.empty()) {
        // One look at each buffer tells its size before anything is read:
        // a judgement reads a buffer with its backup.
        std::vector<Look> looks;
        looks.reserve(blend_files.size());
        std::uint64_t largest = 0;
        for (const fs::path& name : blend_files) {
            looks.push_back(files.look(meshes_folder / name));
            largest = std::max(largest, looks.back().size);
        }
        hold_twice(largest);
        buffers.reserve(blend_files.size());
        for (std::size_t k = 0; k < blend_files.size(); ++k) {
            buffers.push_back(judge_buffer(files, meshes_folder, blend_files[k], looks[k], tables, backups));
        }
    }

    for (std::size_t table = 0; table < entries.size(); ++table) {
        const RemapData& data = entries[table]->data;
        const std::string character(data.character);
        if (buffers.empty()) {
            log_message(report, "No blend file found for " + character + " in folder: " + path_text(meshes_folder));
            continue;
        }
        log_message(report, "Found blend files for " + character + ". Applying remap...");
        std::map<FileIdentity, std::string> handled;  // each file once per table, under its first name
        for (StageBuffer& buffer : buffers) {
            if (buffer.identity) {
                const auto [first, inserted] = handled.emplace(*buffer.identity, buffer.name);
                if (!inserted) {
                    log_message(report, same_file_message(buffer.name, first->second));
                    continue;
                }
            }
            if (!buffer.refusal.empty()) {
                report_failure(report, "Error remapping file: " + buffer.name, buffer.path, buffer.refusal);
                result.failed = true;
                continue;
            }
            if (buffer.tables_done > table) {
                log_message(report, remapped_before_message(buffer.name, buffer.backup));
                continue;
            }
            try {
                if (buffer.tables_written > table) {
                    // The write under an earlier table carried this one too.
                    log_message(report, backup_message(create_backup_at(files, buffer.path, buffer.backup)));
                    log_message(report, "File: " + buffer.name + " VGs remapped successfully!");
                    result.rewritten = true;
                    continue;
                }
                if (read_failure) {
                    std::rethrow_exception(std::exchange(read_failure, nullptr));
                }
                Bytes content;
                if (read_before) {
                    content = std::move(*read_before);
                    read_before.reset();
                } else {
                    content = files.read_listed_file(buffer.path);
                }
                remap_in_place(content, data.indices);
                log_message(report, backup_message(create_backup_at(files, buffer.path, buffer.backup)));
                buffer.tables_written = write_with_later_tables(files, buffer.path, content, entries, table);
                log_message(report, "File: " + buffer.name + " VGs remapped successfully!");
                result.rewritten = true;
            } catch (const std::exception& error) {
                report_failure(report, "Error remapping file: " + buffer.name, buffer.path, error.what());
                result.failed = true;
                // A later table must not run over a buffer that lacks this one.
                buffer.refusal =
                    buffer.name + " was not remapped for " + character + " above, so no later table is applied to it";
            }
        }
    }
    return result;
}

}  // namespace modfix
