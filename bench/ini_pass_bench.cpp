// The whole default pass over a generated mods tree, against a baseline that
// does the same file work without any processing.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/console_report.h"
#include "app/run_threads.h"
#include "base/path_text.h"
#include "bench_support.h"
#include "io/byte_file.h"
#include "io/disk_file_system.h"
#include "io/folder_walk.h"
#include "modes/ini_fix_pass.h"
#include "mods_tree.h"
#include "rules/backups.h"
#include "rules/collect_ini_files.h"

namespace {

namespace fs = std::filesystem;
using modfix::bench::QuietOutput;

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The pass's file work without its processing: walk the tree for the INI
// files; for each, read it whole, copy it to its backup name and write it
// back whole; for each blend buffer that the pass remaps, read it, copy it
// to its ".bak" and write it back.
void bare_file_work(const fs::path& root, const std::vector<fs::path>& blend_files)
{
    modfix::DiskFileSystem files;
    std::vector<fs::path> ini_files;
    modfix::walk_folders(files, root, [&ini_files](const modfix::WalkedFolder& folder) {
        for (std::size_t i = 0; i < folder.file_count(); ++i) {
            if (modfix::is_mod_ini_name(modfix::PathTextView(folder.file(i)).text())) {
                ini_files.push_back(folder.path / folder.file(i));
            }
        }
    });
    for (const fs::path& ini_file : ini_files) {
        const modfix::Bytes content = modfix::read_byte_file(ini_file);
        modfix::create_backup(files, ini_file, true);
        modfix::write_byte_file(ini_file, content);
    }
    for (const fs::path& blend_file : blend_files) {
        const modfix::Bytes content = modfix::read_byte_file(blend_file);
        modfix::create_backup(files, blend_file);
        modfix::write_byte_file(blend_file, content);
    }
}

// Puts the files that a run changed back as they were in `pristine`: the INI
// files and remapped buffers are copied over again, and their backups go.
// Much quicker than a fresh copy of the whole tree, and it leaves the same
// files behind.
void restore_tree(const fs::path& pristine, const fs::path& work, const modfix::bench::ModsTree& tree)
{
    const auto restore = [&](const fs::path& original, const fs::path& backup_name) {
        const fs::path target = work / fs::relative(original, pristine);
        fs::remove(target.parent_path() / backup_name);
        fs::copy_file(original, target, fs::copy_options::overwrite_existing);
    };
    for (const modfix::bench::GeneratedMod& mod : tree.mods) {
        restore(mod.ini_file, "DISABLED " + mod.ini_file.filename().string() + ".bak");
        for (const fs::path& file : mod.remapped_blend_files) {
            restore(file, file.filename().string() + ".bak");
        }
    }
}

void BM_IniPass(benchmark::State& state)
{
    const auto mods = static_cast<std::size_t>(state.range(0));
    const modfix::bench::TempFolder temp("modfix-pass-bench");
    const fs::path pristine = temp.path() / "pristine";
    const fs::path work = temp.path() / "work";
    modfix::bench::ModsTreeOptions options;
    options.mods = mods;
    const modfix::bench::ModsTree tree = modfix::bench::generate_mods_tree(pristine, options);
    modfix::bench::copy_tree(pristine, work);
    const modfix::bench::TreeSize files_before = modfix::bench::tree_size(work);

    // The same buffers below the working copy. A buffer that the pass remaps
    // twice (its INI holds both keys) is read and written twice.
    std::vector<fs::path> blend_files;
    for (const modfix::bench::GeneratedMod& mod : tree.mods) {
        for (const fs::path& file : mod.remapped_blend_files) {
            blend_files.push_back(work / fs::relative(file, pristine));
        }
    }

    double pass_seconds = 0;
    double baseline_seconds = 0;
    std::size_t written = 0;
    std::size_t messages = 0;
    bool pass_first = true;
    for (auto _ : state) {
        double pass = 0;
        double baseline = 0;
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == pass_first) {
                modfix::bench::flush_file_system();
                const QuietOutput quiet;
                const auto start = std::chrono::steady_clock::now();
                modfix::DiskFileSystem files;
                modfix::ConsoleReport report;  // every line written, to the null device
                const modfix::ModeResult result =
                    modfix::apply_hash_fix(files, work, report, modfix::run_threads(modfix::usable_cpus()));
                pass = seconds_since(start);
                written = result.processed;
                messages = result.processed;
            } else {
                modfix::bench::flush_file_system();
                const auto start = std::chrono::steady_clock::now();
                bare_file_work(work, blend_files);
                baseline = seconds_since(start);
            }
            restore_tree(pristine, work, tree);
        }
        pass_first = !pass_first;  // alternate, so that neither side always runs first
        if (written != mods) {
            state.SkipWithError("the pass did not rewrite every INI file of the tree");
            break;
        }
        pass_seconds += pass;
        baseline_seconds += baseline;
        state.SetIterationTime(pass);
    }
    if (modfix::bench::tree_size(work).files != files_before.files) {
        state.SkipWithError("restoring the tree between runs left files behind");
    }

    const auto n = static_cast<double>(state.iterations());
    state.counters["mods"] = static_cast<double>(mods);
    state.counters["pass_ms"] = 1000 * pass_seconds / n;
    state.counters["baseline_ms"] = 1000 * baseline_seconds / n;
    state.counters["ratio"] = pass_seconds / baseline_seconds;
    state.counters["remapped_buffers"] = static_cast<double>(blend_files.size());
    state.counters["messages"] = static_cast<double>(messages);
    state.counters["tree_MiB"] = static_cast<double>(tree.bytes) / (1024.0 * 1024.0);
}

}  // namespace

BENCHMARK(BM_IniPass)->Arg(2000)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
