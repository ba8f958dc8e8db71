#include "modes/ini_fix_pass.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "base/error.h"
#include "base/held_report.h"
#include "base/path_text.h"
#include "base/work_pool.h"
#include "fixes/hash_fix.h"
#include "fixes/ini_edit.h"
#include "fixes/remap_tables.h"
#include "io/folder_walk.h"
#include "io/ini_file.h"
#include "modes/blend_stage.h"
#include "modes/lightmap_fix.h"
#include "rules/backups.h"
#include "rules/blend_file_names.h"
#include "rules/collect_ini_files.h"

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
    const FolderListing listing = files.list_folder(meshes_folder);
    for (std::size_t k = 0; k < listing.size(); ++k) {
        if (listing.is_regular_file(k) && is_blend_file_name(PathTextView(listing.name(k)).text())) {
            blend_files.emplace_back(listing.name(k));
        }
    }
    return blend_files;
}

// How one INI file left the pass.
enum class IniFileEnd : std::uint8_t {
    failed,             // an error ended it (the guard reported it)
    written,            // the pass wrote it
    waiting,            // left unchanged until its buffers can be remapped
    skipped,            // no Meshes folder
    skipped_but_saved,  // no Meshes folder, but the face lightmap stage saved it
    unchanged,          // nothing to change
};

// What the walk's listing of a mod's Meshes folder, a folder with no link in
// it, told.
struct WalkedMeshes {
    std::vector<fs::path> blend_files;  // its blend buffers
    // none_listed: no name in it ends in ".bak", and no file before this one
    // can have made a backup there since
    BufferBackups backups = BufferBackups::unknown;
};

// Takes one INI file through the pass; returns how it ended. `ini_listed`: the
// walk found the file as a regular file, no link. `walked_meshes`, when
// given, is what the walk found in the file's Meshes folder: the folder
// needs no second look. `hold` takes what the blend stage holds in memory
// (HoldBytes).
IniFileEnd fix_ini_file(FileSystem& files, const fs::path& ini_file, bool ini_listed, const WalkedMeshes* walked_meshes,
                        const HoldBytes& hold, Report& report)
{
    const std::string name = file_name_text(ini_file);
    log_message(report, "Processing INI file: " + path_text(ini_file));

    // The file is read once for both stages; a failed read is reported once,
    // under the pass's guard.
    IniText ini = read_ini_text(files, ini_file, ini_listed);
    const std::string& text = ini.text;
    const fs::path mod_folder = ini_file.parent_path();
    const fs::path meshes_folder = mod_folder / "Meshes";
    // The walk reached the file's folder, and a Meshes folder that it
    // listed, without a link on the way.
    files.note_walked_folder(mod_folder);
    if (walked_meshes != nullptr) {
        files.note_walked_folder(meshes_folder);
    }

    // The Meshes folder is looked at before the face lightmap stage saves the
    // file (the stage doesn't touch it), unless the walk has listed it; what
    // was found is reported where it always is, after the stage.
    Look meshes;
    if (walked_meshes != nullptr) {
        meshes.kind = PathKind::folder;
        meshes.exists_at_all = true;
    } else {
        meshes = files.look(meshes_folder);
    }
    std::vector<fs::path> blend_files;
    std::exception_ptr listing_failure;
    if (walked_meshes != nullptr && meshes.kind == PathKind::folder) {
        blend_files = walked_meshes->blend_files;  // still the folder that the walk listed
    } else if (meshes.kind != PathKind::error && meshes.kind != PathKind::missing) {
        try {
            blend_files = list_blend_files(files, meshes_folder);
        } catch (...) {
            listing_failure = std::current_exception();
        }
    }
    const bool listed = meshes.kind != PathKind::error && meshes.kind != PathKind::missing && !listing_failure;

    // What the file becomes is worked out first; the stages then carry it
    // out, each where its lines belong. When the blend stage can neither fail
    // nor change anything, the face lightmap stage saves the final text, and
    // the file is written once.
    IniEdit edit = plan_ini_edit(text);
    const bool blend_inert = listed && (blend_files.empty() || edit.remap_keys == 0);
    const bool final_first = edit.lightmap.redirected && blend_inert;
    const bool lightmap_applied = apply_lightmap_fix(
        files, ini_file, edit.lightmap, final_first ? edit.final_text : edit.lightmap.text, ini.encoding, report);
    if (lightmap_applied) {
        ini.text = std::move(edit.lightmap.text);  // what a new read of the saved file would give
    }
    if (meshes.kind == PathKind::error) {
        throw Error(meshes.error, meshes_folder);
    }
    if (meshes.kind == PathKind::missing) {
        log_message(report, "Meshes folder not found in directory: " + path_text(mod_folder));
        return lightmap_applied ? IniFileEnd::skipped_but_saved : IniFileEnd::skipped;
    }
    if (listing_failure) {
        std::rethrow_exception(listing_failure);
    }

    bool file_modified = lightmap_applied;
    // The edit was made from this text, unless its redirection couldn't be saved.
    const bool edit_holds = lightmap_applied || !edit.lightmap.redirected;
    const BlendStageResult blend =
        apply_blend_stage(files, edit_holds ? edit.remap_keys : held_remap_keys(text), meshes_folder, blend_files,
                          report, hold, walked_meshes != nullptr ? walked_meshes->backups : BufferBackups::unknown);
    if (blend.failed) {
        // Rewriting the hashes now would drop the remap keys that the next
        // run needs to finish the buffers: the file waits for them.
        log_message(report, "File: " + name
                                  + " was left unchanged: not all of its blend buffers could be remapped. Fix the "
                                    "errors above and run modfix again.");
        log_message(report, separator_line());
        return IniFileEnd::waiting;
    }
    if (blend.rewritten) {
        file_modified = true;
    }
    std::string fixed;
    if (edit_holds) {
        for (const std::string& line : edit.hash_lines) {
            log_message(report, line);
        }
        fixed = std::move(edit.final_text);
    } else {
        fixed = fix_hash_lines(text, report);
    }
    if (fixed != text) {
        file_modified = true;
    }

    IniFileEnd end = IniFileEnd::unchanged;
    if (file_modified) {
        // The face lightmap stage backed the file up before it saved it.
        if (!lightmap_applied) {
            log_message(report, backup_message(create_backup(files, ini_file, true)));
        }
        if (!(lightmap_applied && final_first)) {
            write_ini_text(files, ini_file, fixed, ini.encoding);
        }
        log_message(report, "File: " + name + " has been modified!");
        end = IniFileEnd::written;
    } else {
        log_message(report, "File: " + name + " had no matches. Skipping");
    }
    log_message(report, separator_line());
    return end;
}

// Passes everything on to `report`, and notes whether an error pair was told.
class FailureNoting final : public Report {
public:
    explicit FailureNoting(Report& report) : report_(report) {}
    void line(std::string_view text) override { report_.line(text); }
    void flush() override { report_.flush(); }
    void failed(const fs::path& file, std::string_view description) override
    {
        any_failure = true;
        report_.failed(file, description);
    }
    bool any_failure = false;

private:
    Report& report_;
};

// How one INI file ended, and whether an error pair was told while it was
// handled (by any stage: the file may still have been written).
struct IniFileOutcome {
    IniFileEnd end = IniFileEnd::failed;
    bool failure_told = false;
};

// Counts a file in its group.
void count_in_group(IniFileGroups& groups, const IniFileOutcome& outcome)
{
    const IniFileEnd end = outcome.end;
    if (outcome.failure_told || end == IniFileEnd::failed || end == IniFileEnd::waiting) {
        ++groups.not_fixed;
    } else if (end == IniFileEnd::written || end == IniFileEnd::skipped_but_saved) {
        ++groups.fixed;
    } else if (end == IniFileEnd::skipped) {
        ++groups.skipped;
    } else {
        ++groups.unchanged;
    }
}

// Path texts one after another, in blocks that are never moved, each after
// its length: a text costs its characters and one more for a length below
// 128 (on Windows, 32,768), and adding one copies none of those before it
// (the INI files and blend buffers of a large tree are held for the whole
// pass). A text is known by its key, where it starts; the texts added one
// after another are found from the first by next().
class TextStore {
public:
    using Char = fs::path::value_type;
    using Text = fs::path::string_type;

    // Adds `text` at the end; returns its key (below UINT32_MAX).
    std::uint32_t add(std::basic_string_view<Char> text)
    {
        const std::size_t key = chars_.size();
        if (key > UINT32_MAX - most_length_chars || text.size() > UINT32_MAX - most_length_chars - key) {
            throw std::length_error("too many paths for the INI fix pass");
        }
        std::size_t length = text.size();
        for (; length > length_mask; length >>= length_bits) {
            chars_.push_back(static_cast<Char>(static_cast<Unit>((length & length_mask) | length_goes_on)));
        }
        chars_.push_back(static_cast<Char>(static_cast<Unit>(length)));
        chars_.insert(chars_.end(), text.begin(), text.end());
        return static_cast<std::uint32_t>(key);
    }

    // The text at `key`, appended to `text`.
    void append(std::uint32_t key, Text& text) const
    {
        const auto [first, length] = where(key);
        text.append(chars_.begin() + static_cast<std::ptrdiff_t>(first),
                    chars_.begin() + static_cast<std::ptrdiff_t>(first + length));
    }

    // The key of the text added after the one at `key`.
    [[nodiscard]] std::uint32_t next(std::uint32_t key) const
    {
        const auto [first, length] = where(key);
        return static_cast<std::uint32_t>(first + length);
    }

private:
    using Unit = std::make_unsigned_t<Char>;
    static constexpr unsigned length_bits = 8 * sizeof(Char) - 1;
    static constexpr std::size_t length_mask = (std::size_t{1} << length_bits) - 1;
    static constexpr Unit length_goes_on = static_cast<Unit>(Unit{1} << length_bits);
    static constexpr std::size_t most_length_chars = 5;  // for a length below 2^32

    // Where the characters of the text at `key` start, and their count.
    [[nodiscard]] std::pair<std::size_t, std::size_t> where(std::size_t key) const
    {
        std::size_t length = 0;
        for (unsigned shift = 0;; shift += length_bits) {
            const auto unit = static_cast<Unit>(chars_[key++]);
            length |= static_cast<std::size_t>(unit & length_mask) << shift;
            if ((unit & length_goes_on) == 0) {
                return {key, length};
            }
        }
    }

    std::deque<Char> chars_;
};

// The texts of a folder with INI files, seen by the walk that found them.
struct ModFolder {
    // Its path is text `parent` followed by text `name` (a parent is shared
    // by the folders after it that have the same one); the names of its INI
    // files are the texts after `name` (WalkPlans::add_name, with `name`).
    // Each is a TextStore key.
    std::uint32_t parent = 0;
    std::uint32_t name = 0;
    // The blend buffers that the walk found in its Meshes folder, when it
    // listed the folder and found no link in it: the text at blend_first and
    // those after it (blend_count of them, also by add_name with `name`);
    // otherwise blend_first is no_listing.
    std::uint32_t blend_first = no_listing;
    std::uint32_t blend_count : 31 = 0;
    // The listing held a name that ends in ".bak" (in any case): a buffer's
    // backup may be there.
    std::uint32_t backup_listed : 1 = 0;
    static constexpr std::uint32_t no_listing = UINT32_MAX;
};

// Where a path text is split for its folder to be shared: after its last
// separator.
std::size_t parent_length(const TextStore::Text& path)
{
    const std::size_t last = path.find_last_of(TextStore::Text{fs::path::preferred_separator, '/'});
    return last == TextStore::Text::npos ? 0 : last + 1;
}

// The INI files that the walk finds, by folder, with their paths as text (a
// fraction of the memory of path objects), and the units of work that the
// pass makes of them: the INI files of one folder share their Meshes and
// Textures folders and come one after another, and each such run is one
// unit. Everything that the pass changes for an INI file lies in its own
// folder and that folder's Meshes and Textures folders, seen without links,
// unless the file itself, one of those two folders or an entry of Meshes is
// a link; then its unit is worked on alone. The walk's own listings tell: no
// file is looked at again.
class WalkPlans {
public:
    // The walk found the INI file folder.file(i).
    void found(const WalkedFolder& folder, std::size_t i)
    {
        if (!in_folder_) {
            add_folder(folder.path.native());
            in_folder_ = true;
        }
        add_name(folder_name_, folder.file(i));
        units.back().last = static_cast<std::uint32_t>(++ini_count);  // fewer than texts_ holds
        units.back().alone = units.back().alone || !folder.file_is_plain(i);
    }

    // The walk visited `folder`, after the INI files found in it.
    void visited(const WalkedFolder& folder)
    {
        if (const auto waiting = waiting_.find(folder.path.native()); waiting != waiting_.end()) {
            plan_meshes(folder, waiting->second);
            waiting_.erase(waiting);
        }
        if (!in_folder_) {
            return;
        }
        in_folder_ = false;
        for (std::size_t j = 0; j < folder.folder_count(); ++j) {
            const bool is_meshes = is_entry_named(folder.folder(j), "Meshes");
            if (!is_meshes && !is_entry_named(folder.folder(j), "Textures")) {
                continue;
            }
            if (folder.folder_is_link(j)) {
                units.back().alone = true;
            } else if (is_meshes) {
                waiting_[(folder.path / folder.folder(j)).native()] = units.size() - 1;
            }
        }
    }

    // The walk is over: a Meshes folder that it couldn't list is looked at
    // by the pass itself, and its INI files are worked on alone.
    void finish()
    {
        for (const auto& [path, u] : waiting_) {
            units[u].alone = true;
        }
        waiting_.clear();
    }

    // INI file `i`, one of unit `u`'s.
    [[nodiscard]] fs::path ini_file(std::size_t u, std::size_t i) const
    {
        const ModFolder& folder = folders[u];
        const TextStore::Text folder_name = text(folder.name);
        TextStore::Text path = text(folder.parent);
        path += folder_name;
        const fs::path folder_path(std::move(path));
        std::uint32_t key = texts_.next(folder.name);
        for (std::size_t k = units[u].first; k < i; ++k) {
            key = texts_.next(key);
        }
        return folder_path / name(folder_name, key);
    }

    // What the walk found in the Meshes folder of unit `u`'s folder, to
    // `meshes`, for INI file `i`; false when the pass must look itself. The
    // backups that the listing showed hold for the unit's first INI file
    // only: the files before it may have backed buffers up since.
    bool walked_meshes(std::size_t u, std::size_t i, WalkedMeshes& meshes) const
    {
        const ModFolder& folder = folders[u];
        if (folder.blend_first == ModFolder::no_listing) {
            return false;
        }
        const TextStore::Text folder_name = text(folder.name);
        std::uint32_t key = folder.blend_first;
        for (std::uint32_t k = 0; k < folder.blend_count; ++k, key = texts_.next(key)) {
            meshes.blend_files.emplace_back(name(folder_name, key));
        }
        meshes.backups =
            folder.backup_listed == 0 && i == units[u].first ? BufferBackups::none_listed : BufferBackups::unknown;
        return true;
    }

    // One per folder with INI files, in walk order (added as the walk finds
    // them: their count is known only at its end); its folder's texts are
    // folders[u].
    std::vector<WorkUnit> units;
    std::deque<ModFolder> folders;
    std::size_t ini_count = 0;

private:
    [[nodiscard]] TextStore::Text text(std::uint32_t key) const
    {
        TextStore::Text text;
        texts_.append(key, text);
        return text;
    }

    // Adds the name of a file in or below a folder named `base`, as the
    // length of the start that it shares with `base` (in one character, at
    // most 127) and the rest: mods tend to name their files after
    // themselves. Returns the text's key.
    std::uint32_t add_name(const TextStore::Text& base, WalkedFolder::Name name)
    {
        const std::size_t most = std::min<std::size_t>({base.size(), name.size(), 127});
        std::size_t shared = 0;
        while (shared < most && base[shared] == name[shared]) {
            ++shared;
        }
        TextStore::Text code(1, static_cast<fs::path::value_type>(shared));
        code.append(name, shared);
        return texts_.add(code);
    }

    // The name at `key`, added by add_name with `base`.
    [[nodiscard]] TextStore::Text name(const TextStore::Text& base, std::uint32_t key) const
    {
        const TextStore::Text code = text(key);
        return base.substr(0, static_cast<std::size_t>(code[0])) + code.substr(1);
    }

    void add_folder(const TextStore::Text& path)
    {
        const std::size_t split = parent_length(path);
        const std::basic_string_view<fs::path::value_type> parent(path.data(), split);
        if (folders.empty() || parent != last_parent_) {
            last_parent_ = parent;
            last_parent_text_ = texts_.add(parent);
        }
        ModFolder& folder = folders.emplace_back();
        folder.parent = last_parent_text_;
        folder_name_ = path.substr(split);
        folder.name = texts_.add(folder_name_);
        units.push_back({static_cast<std::uint32_t>(ini_count), static_cast<std::uint32_t>(ini_count), false});
    }

    void plan_meshes(const WalkedFolder& folder, std::size_t u)
    {
        if (folder.has_links) {
            units[u].alone = true;
            return;
        }
        ModFolder& mod = folders[u];
        mod.blend_first = 0;  // listed
        const TextStore::Text mod_name = text(mod.name);
        bool backup_listed = false;
        for (std::size_t k = 0; k < folder.file_count(); ++k) {
            const PathTextView name(folder.file(k));
            if (folder.file_is_plain(k) && is_blend_file_name(name.text())) {
                add_blend_file(mod, mod_name, folder.file(k));
            }
            backup_listed = backup_listed || may_be_backup_name(name.text());
        }
        for (std::size_t j = 0; j < folder.folder_count(); ++j) {
            backup_listed = backup_listed || may_be_backup_name(PathTextView(folder.folder(j)).text());
        }
        mod.backup_listed = backup_listed ? 1 : 0;
    }

    void add_blend_file(ModFolder& mod, const TextStore::Text& mod_name, WalkedFolder::Name name)
    {
        const std::uint32_t text = add_name(mod_name, name);
        if (mod.blend_count++ == 0) {
            mod.blend_first = text;
        }
    }

    TextStore texts_;
    bool in_folder_ = false;              // INI files were found in the folder at visit
    TextStore::Text last_parent_;         // the parent of the last folder added
    std::uint32_t last_parent_text_ = 0;  // its text
    TextStore::Text folder_name_;         // the name of the last folder added
    // Meshes folders still to be visited, each with its folder's unit.
    std::unordered_map<fs::path::string_type, std::size_t> waiting_;
};

// The held reports of the INI files that are at work or wait for their
// turn, file i's in slot i % slots (items_in_flight): a slot serves one file
// at a time, whatever the number of files. The thread that takes a slot
// lets go of the report told from it before: the calling thread, which
// tells every report in turn, frees none of what the threads made. Slots
// are taken from several threads at once, each by one.
class HeldReports {
public:
    // Room for the reports of `slots` files at once.
    explicit HeldReports(std::size_t slots) : reports_(slots) {}

    // A new report for file `i`.
    HeldReport& open(std::size_t i)
    {
        HeldReport& report = reports_[i % reports_.size()];
        report.forget();
        return report;
    }

    // Tells `report` everything that the report of file `i` kept.
    void pass_on(std::size_t i, Report& report) { reports_[i % reports_.size()].pass_on(report); }

private:
    std::vector<HeldReport> reports_;
};

// The unit of `units` (which cover the items in order) that item `i` is in.
std::size_t unit_of(const std::vector<WorkUnit>& units, std::size_t i)
{
    const auto after = std::upper_bound(units.begin(), units.end(), i,
                                        [](std::size_t item, const WorkUnit& unit) { return item < unit.first; });
    return static_cast<std::size_t>(after - units.begin()) - 1;
}

// INI files that are worked on ahead of the one whose lines are shown. Their
// held reports are small (780 bytes an INI file on a first run of the
// 2,000-mod tree). With 64, the threads waited for the calling thread to be
// woken for every 32 files, and a second run's pass took 2 to 3 times as
// long as with 1,024 (bench/README.md).
constexpr std::size_t ini_files_ahead = 1024;

// What the blend buffers of the mods at work hold in memory at once, at
// most (a mod that holds more is worked on while no other mod with buffers
// is), whatever the number of threads and of mods. Measured on a tree of
// mods with buffers of 16 to 64 MiB (bench/compare_builds.sh): with a
// quarter of this bound the mods wait for each other, and the run takes
// about 1.4 times as long.
constexpr std::uint64_t most_buffer_bytes_at_once = std::uint64_t{256} << 20U;

}  // namespace

ModeResult apply_hash_fix(FileSystem& files, const fs::path& working_folder, Report& report, WorkPool& threads_pool)
{
    ModeResult result;
    result.ini_groups = IniFileGroups{};
    // One pool for the walk and the pass: its threads start once. A
    // FileSystem that is called from one thread at a time gets none.
    WorkPool one_thread(1);
    WorkPool& pool = files.works_concurrently() ? threads_pool : one_thread;
    const std::size_t threads = pool.threads();
    WalkPlans walk;
    collect_ini_files(
        files, working_folder, report, pool, [&](const WalkedFolder& folder, std::size_t i) { walk.found(folder, i); },
        [&](const WalkedFolder& folder) { walk.visited(folder); });
    walk.finish();
    if (walk.ini_count == 0) {
        log_message(report, "No .ini files found. Make sure you're in the correct directory.");
        log_message(report, "Searched: " + path_text(working_folder));
        return result;
    }
    result.found = walk.ini_count;
    // Units of different folders change different files, and are worked on
    // at the same time, unless links may lead one into another's files.
    const std::vector<WorkUnit>& units = walk.units;
    // Each file's lines wait in its own report until its turn.
    HeldReports reports(threads > 1 ? items_in_flight(units, ini_files_ahead) : 0);
    std::vector<IniFileOutcome> outcomes(walk.ini_count);
    IniFileGroups groups;
    work_in_order(
        pool, units, ini_files_ahead, most_buffer_bytes_at_once,
        [&](std::size_t i, const HoldBytes& hold) {
            const std::size_t u = unit_of(units, i);
            const fs::path ini_file = walk.ini_file(u, i);
            WalkedMeshes walked_meshes;
            const bool walked = walk.walked_meshes(u, i, walked_meshes);
            FailureNoting file_report(threads > 1 ? static_cast<Report&>(reports.open(i)) : report);
            IniFileEnd end = IniFileEnd::failed;
            try {
                // A unit that isn't worked on alone holds regular files only.
                end = fix_ini_file(files, ini_file, !units[u].alone, walked ? &walked_meshes : nullptr, hold,
                                   file_report);
            } catch (const std::exception& error) {
                report_failure(file_report, "Error processing file: " + file_name_text(ini_file), ini_file,
                               error.what());
            }
            outcomes[i] = {end, file_report.any_failure};
        },
        [&](std::size_t i) {
            if (threads > 1) {
                reports.pass_on(i, report);
            }
            if (outcomes[i].end == IniFileEnd::written) {
                ++result.processed;
            }
            count_in_group(groups, outcomes[i]);
        });
    result.ini_groups = groups;
    return result;
}

ModeResult apply_hash_fix(FileSystem& files, const fs::path& working_folder, Report& report, std::size_t threads)
{
    WorkPool pool(threads);
    return apply_hash_fix(files, working_folder, report, pool);
}

}  // namespace modfix
