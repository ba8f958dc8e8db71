#include "modes/ini_fix_pass.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/error.h"
#include "base/held_report.h"
#include "base/path_text.h"
#include "fixes/hash_fix.h"
#include "io/ini_file.h"
#include "modes/blend_stage.h"
#include "modes/lightmap_fix.h"
#include "modes/ordered_workers.h"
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

// How one INI file left the pass.
enum class IniFileEnd : std::uint8_t {
    failed,             // an error ended it (the guard reported it)
    written,            // the pass wrote it
    waiting,            // left unchanged until its buffers can be remapped
    skipped,            // no Meshes folder
    skipped_but_saved,  // no Meshes folder, but the face lightmap stage saved it
    unchanged,          // nothing to change
};

// Takes one INI file through the pass; returns how it ended.
IniFileEnd fix_ini_file(FileSystem& files, const fs::path& ini_file, Report& report)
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
        return lightmap_applied ? IniFileEnd::skipped_but_saved : IniFileEnd::skipped;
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
        return IniFileEnd::waiting;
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

    IniFileEnd end = IniFileEnd::unchanged;
    if (file_modified) {
        // The face lightmap stage backed the file up before it saved it.
        if (!lightmap_applied) {
            log_message(report, backup_message(create_backup(files, ini_file, true)));
        }
        if (!saved_final) {
            write_ini_text(files, ini_file, fixed);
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

// What the pass will need for one INI file, looked at before it begins.
struct IniFilePlan {
    bool alone = false;  // links may lead it into other folders' files
    // What its blend buffers hold in memory at once, at most: the stage
    // works on one buffer at a time, held with its backup or with a second
    // version of it.
    std::uint64_t bytes = 0;
};

// Plans `ini_file`: everything that the pass changes for it lies in its own
// folder and that folder's Meshes and Textures folders, seen without links,
// unless the file itself, one of those two folders or an entry of Meshes is
// a link; then it is worked on alone.
IniFilePlan plan_ini_file(FileSystem& files, const fs::path& ini_file)
{
    IniFilePlan plan;
    plan.alone = true;
    if (!files.is_plain_file(ini_file)) {
        return plan;
    }
    for (const char* name : {"Meshes", "Textures"}) {
        const fs::path folder = ini_file.parent_path() / name;
        if (files.follow_links_as_text(folder) != folder) {
            return plan;
        }
    }
    const fs::path meshes = ini_file.parent_path() / "Meshes";
    if (path_kind(files, meshes) != PathKind::folder) {
        plan.alone = false;
        return plan;
    }
    std::vector<FolderEntry> entries;
    try {
        entries = files.list_folder(meshes);
    } catch (const Error&) {
        return plan;
    }
    for (const FolderEntry& entry : entries) {
        if (entry.is_link) {
            return plan;
        }
        if (entry.is_regular_file && is_blend_file_name(path_text(entry.name))) {
            plan.bytes = std::max(plan.bytes, 2 * files.size_hint(meshes / entry.name));
        }
    }
    plan.alone = false;
    return plan;
}

// The INI files found, as the native text of their paths (which takes a
// fraction of the memory of a path object), with their plans.
struct FoundIniFiles {
    std::vector<fs::path::string_type> paths;
    std::vector<IniFilePlan> plans;
};

// Plans the INI files that the walk finds, on threads of their own, while
// the walk goes on.
class PlanningAhead {
public:
    PlanningAhead(FileSystem& files, std::size_t threads) : files_(files)
    {
        for (std::size_t i = 0; i < threads; ++i) {
            threads_.emplace_back([this] { work(); });
        }
    }
    PlanningAhead(const PlanningAhead&) = delete;
    PlanningAhead& operator=(const PlanningAhead&) = delete;
    ~PlanningAhead() { stop(); }

    // The walk found `ini_file`, the next INI file in walk order.
    void found(const fs::path& ini_file)
    {
        bool wake = false;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            found_.push_back(ini_file.native());
            plans_.emplace_back();
            // A thread is woken for a few files at a time: waking one costs
            // the walk about as much as planning a file.
            wake = found_.size() % files_per_wake == 0;
        }
        if (wake) {
            more_.notify_one();
        }
    }

    // Waits until every file found is planned; the files and their plans
    // in walk order.
    FoundIniFiles finish()
    {
        stop();
        FoundIniFiles found;
        found.paths.reserve(found_.size());
        while (!found_.empty()) {
            found.paths.push_back(std::move(found_.front()));
            found_.pop_front();
        }
        found.plans.assign(plans_.begin(), plans_.end());
        return found;
    }

private:
    static constexpr std::size_t files_per_wake = 32;

    void stop()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            walked_ = true;
        }
        more_.notify_all();
        for (std::thread& thread : threads_) {
            thread.join();
        }
        threads_.clear();
    }

    void work()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            more_.wait(lock, [&] { return next_ < found_.size() || walked_; });
            if (next_ == found_.size()) {
                return;
            }
            const std::size_t i = next_++;
            const fs::path ini_file(found_[i]);  // a deque's elements stay where they are
            lock.unlock();
            IniFilePlan plan;
            try {
                plan = plan_ini_file(files_, ini_file);
            } catch (const std::exception&) {
                // Nothing may leave a thread (the look throws only when
                // memory runs out): a file that wasn't planned goes alone.
                plan.alone = true;
            }
            lock.lock();
            plans_[i] = plan;
        }
    }

    FileSystem& files_;
    std::mutex mutex_;
    std::condition_variable more_;  // a file was found, or the walk ended
    std::deque<fs::path::string_type> found_;
    std::deque<IniFilePlan> plans_;
    std::size_t next_ = 0;  // the next file to plan
    bool walked_ = false;
    std::vector<std::thread> threads_;  // last: they start once the rest is made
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
    // With threads to spare, each INI file is planned as soon as the walk
    // finds it.
    FoundIniFiles found;
    if (threads > 1) {
        PlanningAhead planning(files, threads);
        collect_ini_files(files, working_folder, report, [&](const fs::path& ini_file) { planning.found(ini_file); });
        found = planning.finish();
    } else {
        collect_ini_files(files, working_folder, report,
                          [&](const fs::path& ini_file) { found.paths.push_back(ini_file.native()); });
        found.plans.resize(found.paths.size());
    }
    const std::vector<fs::path::string_type>& ini_files = found.paths;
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
        const IniFilePlan& plan = found.plans[i];
        fs::path folder = fs::path(ini_files[i]).parent_path();
        if (i > 0 && folder == last_folder) {
            units.back().last = i + 1;
            units.back().alone = units.back().alone || plan.alone;  // one Meshes folder: its bytes count once
        } else {
            units.push_back({i, i + 1, plan.alone, plan.bytes});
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
        [&](std::size_t i) {
            const fs::path ini_file(ini_files[i]);
            if (threads > 1) {
                reports[i] = std::make_unique<HeldReport>();
            }
            FailureNoting file_report(threads > 1 ? static_cast<Report&>(*reports[i]) : report);
            IniFileEnd end = IniFileEnd::failed;
            try {
                end = fix_ini_file(files, ini_file, file_report);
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

std::size_t pass_threads()
{
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
}

}  // namespace modfix
