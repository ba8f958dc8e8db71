// The folder walk of the INI discovery over a tree on the disk: the plain
// walk against the walk that shares subtrees out to threads.
//
//   walk_bench DIR    (a tree made by make_mods_tree, say)

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "io/disk_file_system.h"
#include "io/folder_walk.h"
#include "io/native_file_system.h"

namespace {

std::filesystem::path tree;

void BM_Walk(benchmark::State& state)
{
    modfix::DiskFileSystem disk;
    modfix::WorkPool pool(static_cast<std::size_t>(state.range(0)));
    std::size_t folders = 0;
    for (auto _ : state) {
        folders = 0;
        modfix::walk_folders_in_subtrees(
            disk, tree, [&](const modfix::WalkedFolder&) { ++folders; }, pool);
    }
    state.counters["folders"] = static_cast<double>(folders);
}
BENCHMARK(BM_Walk)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (argc != 2) {
        std::cerr << "usage: walk_bench [benchmark options] DIR\n";
        return 2;
    }
    tree = std::filesystem::absolute(argv[1]);
    modfix::anchor_paths_below(tree);  // as a run does below its working folder
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
