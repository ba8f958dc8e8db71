// Blend buffer remapping: the remap itself in memory, and the blend stage of
// one mod with a large buffer against the bare file work it does.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/console_report.h"
#include "bench_support.h"
#include "fixes/remap.h"
#include "fixes/remap_tables.h"
#include "io/byte_file.h"
#include "io/disk_file_system.h"
#include "io/file_copy.h"
#include "modes/blend_stage.h"
#include "mods_tree.h"

namespace {

namespace fs = std::filesystem;
using modfix::bench::QuietOutput;

constexpr std::size_t remap_buffer_bytes = 64 * 1024 * 1024;
constexpr std::size_t stage_buffer_bytes = 50 * 1024 * 1024;

const modfix::Bytes& remap_input()
{
    static const modfix::Bytes buffer = [] {
        modfix::bench::Random random(3);
        return modfix::bench::make_blend_buffer(random, remap_buffer_bytes);
    }();
    return buffer;
}

void BM_Remap(benchmark::State& state)
{
    const modfix::RemapEntry& entry = modfix::remaps[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(std::string(entry.data.character) + " table, 64 MB");
    const modfix::Bytes& buffer = remap_input();
    for (auto _ : state) {
        modfix::Bytes remapped = modfix::remap(buffer, entry.data.indices);
        benchmark::DoNotOptimize(remapped.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(buffer.size()));
}

// The same work done on a buffer that is already in memory and is remapped
// where it lies, as both modes do after reading a buffer: no second buffer
// to allocate and fill.
void BM_RemapInPlace(benchmark::State& state)
{
    const modfix::RemapEntry& entry = modfix::remaps[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(std::string(entry.data.character) + " table, 64 MB, in place");
    modfix::Bytes buffer = remap_input();
    for (auto _ : state) {
        modfix::remap_in_place(buffer, entry.data.indices);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(buffer.size()));
}

void write_plain(const fs::path& path, const modfix::Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The blend stage on one mod whose Meshes folder holds one 50 MB buffer,
// against the same read, backup copy and write without the remap. The
// iteration time is the stage's; both times and their ratio are counters.
void BM_BlendStage(benchmark::State& state)
{
    const modfix::bench::TempFolder temp("modfix-blend-bench");
    const fs::path meshes = temp.path() / "Mod" / "Meshes";
    fs::create_directories(meshes);
    const fs::path name = "Body.blend.buf";
    const fs::path buffer_path = meshes / name;
    const fs::path backup_path = meshes / "Body.blend.buf.bak";
    modfix::bench::Random random(5);
    const modfix::Bytes pristine = modfix::bench::make_blend_buffer(random, stage_buffer_bytes);
    const std::string ini_text = "[TextureOverrideLurenneBlend]\nhash = 83ced9f7\nvb1 = ResourceBlend\n";
    const std::vector<fs::path> blend_files{name};

    const auto reset = [&] {
        fs::remove(backup_path);
        write_plain(buffer_path, pristine);
        modfix::bench::flush_file_system();
    };

    double stage_seconds = 0;
    double baseline_seconds = 0;
    for (auto _ : state) {
        reset();
        {
            const QuietOutput quiet;
            modfix::DiskFileSystem files;
            modfix::ConsoleReport report;
            const auto start = std::chrono::steady_clock::now();
            const bool rewritten =
                modfix::apply_blend_stage(files, modfix::held_remap_keys(ini_text), meshes, blend_files, report)
                    .rewritten;
            const double elapsed = seconds_since(start);
            benchmark::DoNotOptimize(rewritten);
            stage_seconds += elapsed;
            state.SetIterationTime(elapsed);
        }
        reset();
        {
            const auto start = std::chrono::steady_clock::now();
            const modfix::Bytes content = modfix::read_byte_file(buffer_path);
            modfix::copy_file_if_absent(buffer_path, backup_path);
            modfix::write_byte_file(buffer_path, content);
            baseline_seconds += seconds_since(start);
        }
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["stage_ms"] = 1000 * stage_seconds / n;
    state.counters["baseline_ms"] = 1000 * baseline_seconds / n;
    state.counters["ratio"] = stage_seconds / baseline_seconds;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(pristine.size()));
    state.SetLabel("one 50 MB buffer");
}

}  // namespace

BENCHMARK(BM_RemapInPlace)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Remap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlendStage)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
