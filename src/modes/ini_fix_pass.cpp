#include "modes/ini_fix_pass.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <unordered_map>

#include "base/error.h"
#include "base/held_report.h"
#include "base/path_text.h"
#include "fixes/hash_fix.h"
#include "fixes/ini_edit.h"
#include "io/folder_walk.h"
#include "io/ini_file.h"
#include "modes/blend_stage.h"
#include "modes/lightmap_fix.h"
#include "modes/work_pool.h"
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
    for (const FolderEntry& entry : files.list_folder(meshes_folder)) {
        if (entry.is_regular_file && is_blend_file_name(path_text(entry.name))) {
            blend_files.push_back(entry.name);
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

// Takes one INI file through the pass; returns how it ended. `ini_listed`: the
// walk found the file as a regular file, no link. `walked_blend_files`, when
// given, are the blend buffers that the walk found in the file's Meshes
// folder, a folder with no link in it: the folder needs no second look.
// `hold` takes what the blend stage holds in memory (HoldBytes).
IniFileEnd fix_ini_file(FileSystem& files, const fs::path& ini_file, bool ini_listed,
                        const std::vector<fs::path>* walked_blend_files, const HoldBytes& hold, Report& report)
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
    if (walked_blend_files != nullptr) {
        files.note_walked_folder(meshes_folder);
    }

    // The Meshes folder is looked at before the face lightmap stage saves the
    // file (the stage doesn't touch it), unless the walk has listed it; what
    // was found is reported where it always is, after the stage.
    Look meshes;
    if (walked_blend_files != nullptr) {
        meshes.kind = PathKind::folder;
        meshes.exists_at_all = true;
    } else {
        meshes = files.look(meshes_folder);
    }
    std::vector<fs::path> blend_files;
    std::exception_ptr listing_failure;
    if (walked_blend_files != nullptr && meshes.kind == PathKind::folder) {
        blend_files = *walked_blend_files;  // still the folder that the walk listed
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
    const bool blend_inert = listed && (blend_files.empty() || !selects_remap_table(edit.lightmap.text));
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
    const BlendStageResult blend = apply_blend_stage(files, text, meshes_folder, blend_files, report, hold);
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
    if (lightmap_applied || !edit.lightmap.redirected) {  // the edit was made from this text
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

// What the pass will need for one INI file, seen by the walk that found it.
struct IniFilePlan {
    bool alone = false;   // links may lead it into other folders' files
    bool listed = false;  // the walk found a regular file, no link
    // The walk's listing of its Meshes folder (an index into
    // WalkPlans::meshes), when the walk listed it and found no link in it.
    std::size_t meshes = no_meshes;
    static constexpr std::size_t no_meshes = SIZE_MAX;
};

// The INI files that the walk finds, as the native text of their paths
// (which takes a fraction of the memory of a path object), with their plans.
// Everything that the pass changes for an INI file lies in its own folder
// and that folder's Meshes and Textures folders, seen without links, unless
// the file itself, one of those two folders or an entry of Meshes is a link;
// then it is worked on alone. The walk's own listings tell: no file is
// looked at again.
class WalkPlans {
public:
    // The walk found the INI file folder.files[i].
    void found(const WalkedFolder& folder, std::size_t i)
    {
        ini_files.push_back((folder.path / folder.files[i]).native());
        plans.emplace_back();
        plans.back().alone = !folder.file_is_plain[i];
        plans.back().listed = folder.file_is_plain[i];
    }

    // The walk visited `folder`, after the INI files found in it.
    void visited(const WalkedFolder& folder)
    {
        if (const auto waiting = waiting_.find(folder.path.native()); waiting != waiting_.end()) {
            plan_meshes(folder, waiting->second);
            waiting_.erase(waiting);
        }
        const Range own{planned_, plans.size()};
        planned_ = plans.size();
        if (own.first == own.last) {
            return;
        }
        for (std::size_t j = 0; j < folder.folders.size(); ++j) {
            const bool is_meshes = is_entry_named(folder.folders[j], "Meshes");
            if (!is_meshes && !is_entry_named(folder.folders[j], "Textures")) {
                continue;
            }
            if (folder.folder_is_link[j]) {
                set_alone(own);
            } else if (is_meshes) {
                waiting_[(folder.path / folder.folders[j]).native()] = own;
            }
        }
    }

    // The walk is over: a Meshes folder that it couldn't list is looked at
    // by the pass itself, and its INI files are worked on alone.
    void finish()
    {
        for (const auto& [path, range] : waiting_) {
            set_alone(range);
        }
        waiting_.clear();
    }

    // The blend buffers that the walk found in the Meshes folder of INI
    // file `i`; nothing when the pass must look itself.
    [[nodiscard]] const std::vector<fs::path>* walked_blend_files(std::size_t i) const
    {
        return plans[i].meshes == IniFilePlan::no_meshes ? nullptr : &meshes[plans[i].meshes];
    }

    std::vector<fs::path::string_type> ini_files;
    std::vector<IniFilePlan> plans;
    std::vector<std::vector<fs::path>> meshes;  // the blend buffers of each Meshes folder listed

private:
    struct Range {
        std::size_t first = 0;  // the INI files first..last-1
        std::size_t last = 0;
    };

    void set_alone(Range range)
    {
        for (std::size_t i = range.first; i < range.last; ++i) {
            plans[i].alone = true;
        }
    }

    void plan_meshes(const WalkedFolder& folder, Range range)
    {
        if (folder.has_links) {
            set_alone(range);
            return;
        }
        std::vector<fs::path> blend_files;
        for (std::size_t k = 0; k < folder.files.size(); ++k) {
            if (folder.file_is_plain[k] && is_blend_file_name(path_text(folder.files[k]))) {
                blend_files.push_back(folder.files[k]);
            }
        }
        meshes.push_back(std::move(blend_files));
        for (std::size_t i = range.first; i < range.last; ++i) {
            plans[i].meshes = meshes.size() - 1;
        }
    }

    std::size_t planned_ = 0;                                   // the INI files whose folder was visited
    std::unordered_map<fs::path::string_type, Range> waiting_;  // Meshes folders still to be visited
};

// INI files that are worked on ahead of the one whose lines are shown.
constexpr std::size_t ini_files_ahead = 64;

// What the blend buffers of the mods at work hold in memory at once, at
// most (a mod that holds more is worked on while no other mod with buffers
// is), whatever the number of threads and of mods. Measured on a tree of
// mods with buffers of 16 to 64 MiB (bench/compare_builds.sh): with a
// quarter of this bound the mods wait for each other, and the run takes
// about 1.4 times as long.
constexpr std::uint64_t most_buffer_bytes_at_once = std::uint64_t{256} << 20U;

}  // namespace

ModeResult apply_hash_fix(FileSystem& files, const fs::path& working_folder, Report& report, std::size_t threads)
{
    ModeResult result;
    result.ini_groups = IniFileGroups{};
    if (!files.works_concurrently()) {
        threads = 1;
    }
    WalkPlans walk;
    collect_ini_files(
        files, working_folder, report, threads,
        [&](const WalkedFolder& folder, std::size_t i) { walk.found(folder, i); },
        [&](const WalkedFolder& folder) { walk.visited(folder); });
    walk.finish();
    const std::vector<fs::path::string_type>& ini_files = walk.ini_files;
    const std::vector<IniFilePlan>& plans = walk.plans;
    if (ini_files.empty()) {
        log_message(report, "No .ini files found. Make sure you're in the correct directory.");
        log_message(report, "Searched: " + path_text(working_folder));
        return result;
    }
    result.found = ini_files.size();
    // The INI files of one folder share their Meshes and Textures folders
    // and come one after another: each such run is one unit of work. Units
    // of different folders change different files, and are worked on at
    // the same time, unless links may lead one into another's files.
    std::vector<WorkUnit> units;
    fs::path last_folder;
    for (std::size_t i = 0; i < ini_files.size(); ++i) {
        const IniFilePlan& plan = plans[i];
        fs::path folder = fs::path(ini_files[i]).parent_path();
        if (i > 0 && folder == last_folder) {
            units.back().last = i + 1;
            units.back().alone = units.back().alone || plan.alone;
        } else {
            units.push_back({i, i + 1, plan.alone});
        }
        last_folder = std::move(folder);
    }
    // Each file's lines wait in its own report until its turn; a report
    // exists only while its file is at work or waits for its turn.
    std::vector<std::unique_ptr<HeldReport>> reports(threads > 1 ? ini_files.size() : 0);
    std::vector<IniFileOutcome> outcomes(ini_files.size());
    IniFileGroups groups;
    work_in_order(
        units, threads, ini_files_ahead, most_buffer_bytes_at_once,
        [&](std::size_t i, const HoldBytes& hold) {
            const fs::path ini_file(ini_files[i]);
            if (threads > 1) {
                reports[i] = std::make_unique<HeldReport>();
            }
            FailureNoting file_report(threads > 1 ? static_cast<Report&>(*reports[i]) : report);
            IniFileEnd end = IniFileEnd::failed;
            try {
                end = fix_ini_file(files, ini_file, plans[i].listed, walk.walked_blend_files(i), hold, file_report);
            } catch (const std::exception& error) {
                report_failure(file_report, "Error processing file: " + file_name_text(ini_file), ini_file,
                               error.what());
            }
            outcomes[i] = {end, file_report.any_failure};
        },
        [&](std::size_t i) {
            if (threads > 1) {
                reports[i]->pass_on(report);
                reports[i].reset();
            }
            if (outcomes[i].end == IniFileEnd::written) {
                ++result.processed;
            }
            count_in_group(groups, outcomes[i]);
        });
    result.ini_groups = groups;
    return result;
}

}  // namespace modfix
