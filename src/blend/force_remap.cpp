/*
 * Lets the user pick a remap table from a numbered menu and applies it to the blend buffers of
 * each folder the walk visits. The chosen entry is passed to the per-folder step, which adds its
 * messages and counts to one shared result. If input ends before a choice is made, no folder is
 * walked.
 */
#include "blend/force_remap.h"

#include <exception>
#include <string>

#include "blend/remap.h"
#include "ini_fix/create_backup.h"
#include "io/byte_file.h"
#include "io/console.h"
#include "io/folder_walk.h"
#include "io/path_text.h"
#include "io/white_space.h"

namespace modfix {

namespace fs = std::filesystem;

namespace {

bool ends_with(std::string_view text, std::string_view suffix)
{
    // The size test must come first: with a text shorter than the suffix, the subtraction would
    // wrap around.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool is_blend_buffer_name(const std::string& name)
{
    const std::string lower = ascii_lower(name);
    // Backups count as blend buffers too, so a folder left with only "x.blend.buf.bak" is reported
    // as skipped, not as having no blend files.
    return ends_with(lower, ".blend.buf") || ends_with(lower, ".blend.buf.bak");
}

void remap_folder(const WalkedFolder& folder, const RemapEntry& entry, ModeResult& result)
{
    std::vector<std::string> buffers;
    bool has_backup = false;
    for (const fs::path& file : folder.files) {
        const std::string name = path_text(file);
        if (is_blend_buffer_name(name)) {
            buffers.push_back(name);
        }
        // Decided from the walk's file list before any buffer is touched, so the backups made
        // below don't stop the folder's later buffers. Any name ending in ".bak" counts, not just
        // those of blend files.
        has_backup = has_backup || ends_with(name, ".bak");
    }
    // Added before the early returns, so buffers in skipped folders count as found but not as
    // processed.
    result.found += buffers.size();
    const std::string folder_text = path_text(folder.path);
    if (buffers.empty()) {
        log_message(result.messages, "No blend files found in folder: " + folder_text);
        return;
    }
    if (has_backup) {
        log_message(result.messages, "Found .bak files in " + folder_text + ". Skipping remapping for this folder.");
        return;
    }
    for (const std::string& name : buffers) {
        // Each buffer has its own try block, so a failure skips only that buffer, and the
        // processed count rises only after its write has returned.
        try {
            const fs::path buffer_path = folder.path / path_from_text(name);
            log_message(result.messages, backup_message(create_backup(buffer_path)));
            Bytes buffer = read_byte_file(buffer_path);
            remap_in_place(buffer, entry.data.indices);
            write_byte_file(buffer_path, buffer);
            log_message(result.messages, "File: " + name + " VGs remapped successfully!");
            ++result.processed;
        } catch (const std::exception& error) {
            log_message(result.messages, "Error processing file: " + name);
            log_message(result.messages, error.what());
        }
    }
}

}  // namespace

std::optional<std::size_t> parse_menu_answer(std::string_view answer)
{
    std::string_view number = trim_white_space(answer);
    bool negative = false;
    // Only one sign is taken off; a second one fails the digit check below. For example, " +07 "
    // is trimmed to "+07", loses its sign and then its zero, and gives 7 if the menu is that long.
    if (!number.empty() && (number.front() == '+' || number.front() == '-')) {
        negative = number.front() == '-';
        number.remove_prefix(1);
    }
    // Leading zeros don't count towards the length limit.
    while (number.size() > 1 && number.front() == '0') {
        number.remove_prefix(1);
    }
    // Eighteen digits stay below 10^18, which fits in 64 bits, so the loop below can't overflow
    // there. The zero loop keeps the last digit, so "000" arrives here as "0" and is turned down
    // by the range check.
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

const RemapEntry* choose_remap(MessageList& messages)
{
    log_message(messages, "Remap options:");
    for (std::size_t i = 0; i < remaps.size(); ++i) {
        log_message(messages, std::to_string(i + 1) + ": " + std::string(remaps[i].data.character));
    }
    for (;;) {
        write_output("Select a character to remap: ");
        const std::optional<std::string> answer = read_input_line();
        if (!answer) {
            return nullptr;
        }
        if (const std::optional<std::size_t> choice = parse_menu_answer(*answer)) {
            // Menu numbers start at 1 and table positions at 0. The pointer refers to the entry in
            // the table itself, not to a copy.
            return &remaps[*choice - 1];
        }
        write_output("Invalid option\n");
    }
}

ModeResult force_remap(const fs::path& working_folder)
{
    ModeResult result;
    const RemapEntry* entry = choose_remap(result.messages);
    if (entry == nullptr) {
        write_output("\n");
        log_message(result.messages, "No option selected. Nothing was remapped.");
        return result;
    }
    walk_folders(working_folder, [&](const WalkedFolder& folder) { remap_folder(folder, *entry, result); });
    return result;
}

}  // namespace modfix
