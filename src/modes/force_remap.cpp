#include "modes/force_remap.h"

#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <string>

#include "base/path_text.h"
#include "base/white_space.h"
#include "fixes/remap.h"
#include "io/folder_walk.h"
#include "modes/blend_stage.h"
#include "rules/backups.h"
#include "rules/blend_file_names.h"
#include "rules/leftover_temporaries.h"

namespace modfix {

namespace fs = std::filesystem;

namespace {

// What a forced run keeps from one folder to the next: every file it handled,
// under the first name it met it by. Only identities of files that exist
// are kept: a file that the run replaced is known by its new identity, for
// the old one may be given to another file once it is free.
using HandledFiles = std::map<FileIdentity, std::string>;

// Backs up, remaps and writes one buffer with `entry`'s table, judged first
// against a backup from before (judge_against_backup): one that carries the table
// was remapped before, one that equals its backup is remapped now, one that
// matches neither is left alone and reported.
void remap_buffer(FileSystem& files, const fs::path& buffer_path, const std::string& name, const RemapEntry& entry,
                  HandledFiles& handled, Report& report, ModeResult& result)
{
    const Look look = files.look(buffer_path);
    const std::optional<FileIdentity>& identity = look.identity;
    if (identity) {
        const auto [first, inserted] = handled.emplace(*identity, name);
        if (!inserted) {
            log_message(report, same_file_message(name, first->second));
            return;
        }
    }
    try {
        const BackupJudgement judgement = judge_against_backup(files, buffer_path, look, name, {entry.data.indices});
        if (!judgement.refusal.empty()) {
            report_failure(report, "Error processing file: " + name, buffer_path, judgement.refusal);
            return;
        }
        if (judgement.tables_done == 1) {
            log_message(report, remapped_before_message(name, judgement.backup));
            return;
        }
        log_message(report, backup_message(create_backup(files, buffer_path)));
        Bytes buffer = files.read_file(buffer_path);
        remap_in_place(buffer, entry.data.indices);
        files.write_file(buffer_path, buffer);
        // The new version is a new file, which takes the old one's place in
        // the record under the same first name.
        if (identity) {
            handled.erase(*identity);
        }
        if (const std::optional<FileIdentity> written = files.look(buffer_path).identity) {
            handled.insert_or_assign(*written, name);
        }
        log_message(report, "File: " + name + " VGs remapped successfully!");
        ++result.processed;
    } catch (const std::exception& error) {
        report_failure(report, "Error processing file: " + name, buffer_path, error.what());
    }
}

// What the forced mode sees in one folder.
struct ForcedFolder {
    std::vector<std::string> names;  // every file's name, in listing order
    std::set<std::string> buffers;   // the blend buffers proper: no backups among them
    std::size_t blend_named = 0;     // files with blend buffer names, backups among them
    bool foreign_backup = false;     // a ".bak" file that is no backup of a buffer here: the folder is left alone
};

ForcedFolder look_at_folder(const WalkedFolder& folder)
{
    ForcedFolder seen;
    for (std::size_t i = 0; i < folder.file_count(); ++i) {
        seen.names.emplace_back(PathTextView(folder.file(i)).text());
        if (is_forced_blend_buffer_name(seen.names.back())) {
            ++seen.blend_named;
            if (!has_backup_ending(seen.names.back())) {
                seen.buffers.insert(seen.names.back());
            }
        }
    }
    // The backups of the folder's own buffers are what an earlier run left;
    // any other ".bak" file means somebody else keeps copies here.
    seen.foreign_backup = std::any_of(seen.names.begin(), seen.names.end(), [&seen](const std::string& name) {
        return has_backup_ending(name) && seen.buffers.count(name.substr(0, name.size() - 4)) == 0;
    });
    return seen;
}

void remap_folder(FileSystem& files, const WalkedFolder& folder, const RemapEntry& entry, HandledFiles& handled,
                  Report& report, ModeResult& result)
{
    remove_leftover_temporaries(files, folder, report);
    const ForcedFolder seen = look_at_folder(folder);
    result.found += seen.blend_named;
    const std::string folder_text = path_text(folder.path);
    if (seen.blend_named == 0) {
        log_message(report, "No blend files found in folder: " + folder_text);
        return;
    }
    if (seen.foreign_backup) {
        log_message(report, "Found .bak files in " + folder_text + ". Skipping remapping for this folder.");
        return;
    }
    for (const std::string& name : seen.names) {
        if (seen.buffers.count(name) != 0) {
            remap_buffer(files, folder.path / path_from_text(name), name, entry, handled, report, result);
        }
    }
}

// The guard before a forced run that would touch the buffers of more than
// one folder: counts them without changing anything, tells the player and
// asks for "yes". Returns whether to go on; when not, `result` holds the
// buffers counted as found.
bool go_on_with(FileSystem& files, const fs::path& working_folder, const RemapEntry& entry, Report& report,
                Prompt& prompt, ModeResult& result)
{
    std::size_t buffers = 0;
    std::size_t folders = 0;
    walk_folders(files, working_folder, [&](const WalkedFolder& folder) {
        const ForcedFolder seen = look_at_folder(folder);
        if (!seen.foreign_backup && !seen.buffers.empty()) {
            buffers += seen.buffers.size();
            ++folders;
        }
    });
    if (folders <= 1) {
        return true;
    }
    log_message(report, "This remaps " + std::to_string(buffers) + " blend buffers in " + std::to_string(folders)
                            + " folders below " + path_text(working_folder) + " with the "
                            + std::string(entry.data.character)
                            + " table. Remap a folder that holds mods of this character only.");
    const std::optional<std::string> answer = prompt.ask("Type yes and press Enter to go on: ");
    if (answer && ascii_lower(trim_white_space(*answer)) == "yes") {
        return true;
    }
    if (!answer) {
        report.line("");  // the prompt's line ends first, as at the menu
    }
    log_message(report, "Nothing was remapped.");
    result.found = buffers;
    return false;
}

}  // namespace

std::optional<std::size_t> parse_menu_answer(std::string_view answer)
{
    std::string_view number = trim_white_space(answer);
    bool negative = false;
    if (!number.empty() && (number.front() == '+' || number.front() == '-')) {
        negative = number.front() == '-';
        number.remove_prefix(1);
    }
    // Leading zeros don't count towards the length limit.
    while (number.size() > 1 && number.front() == '0') {
        number.remove_prefix(1);
    }
    if (number.empty() || number.size() > 18) {
        return std::nullopt;
    }
    std::size_t value = 0;
    for (const char c : number) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    if (negative || value < 1 || value > remaps.size()) {
        return std::nullopt;
    }
    return value;
}

const RemapEntry* choose_remap(Report& report, Prompt& prompt)
{
    log_message(report, "Remap options:");
    for (std::size_t i = 0; i < remaps.size(); ++i) {
        log_message(report, std::to_string(i + 1) + ": " + std::string(remaps[i].data.character));
    }
    for (;;) {
        const std::optional<std::string> answer = prompt.ask("Select a character to remap: ");
        if (!answer) {
            return nullptr;
        }
        if (const std::optional<std::size_t> choice = parse_menu_answer(*answer)) {
            return &remaps[*choice - 1];
        }
        report.line("Invalid option");
    }
}

ModeResult force_remap(FileSystem& files, const fs::path& working_folder, Report& report, Prompt& prompt)
{
    ModeResult result;
    const RemapEntry* entry = choose_remap(report, prompt);
    if (entry == nullptr) {
        report.line("");
        log_message(report, "No option selected. Nothing was remapped.");
        return result;
    }
    if (!go_on_with(files, working_folder, *entry, report, prompt, result)) {
        return result;
    }
    HandledFiles handled;
    walk_folders(files, working_folder,
                 [&](const WalkedFolder& folder) { remap_folder(files, folder, *entry, handled, report, result); });
    return result;
}

}  // namespace modfix
