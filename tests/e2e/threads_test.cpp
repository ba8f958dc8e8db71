// The threads of a run follow the CPUs that it may use.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "support/temp_folder.h"

namespace modfix::e2e {
namespace {

namespace fs = std::filesystem;
using modfix::testing::TempFolder;

// Writes a mod `name` with an INI file and a blend buffer to remap below
// `folder`.
void write_mod_to_remap(const fs::path& folder, const std::string& name)
{
    write_file(folder / name / (name + ".ini"), "hash = 83ced9f7\n");
    write_file(folder / name / "Meshes" / (name + ".blend.buf"), std::string(8, '\x01'));
}

// The threads that a default run in `mods` starts, under `wrapper` (such as
// taskset) and strace; checks that the run processed `files` files.
std::size_t threads_of_a_run(const fs::path& mods, std::vector<std::string> wrapper, std::size_t files)
{
    const TempFolder place;
    const fs::path log = place.path() / "trace.log";
    RunOptions options;
    options.wrapper = std::move(wrapper);
    options.wrapper.insert(options.wrapper.end(),
                           {"strace", "-f", "-qq", "-o", log.string(), "-e", "trace=clone,clone3"});
    const ProgramRun run = run_program_with(mods, "\n", options);
    const std::string processed = "Processed " + std::to_string(files) + " files";
    EXPECT_NE(std::find(run.output.begin(), run.output.end(), processed), run.output.end());
    const std::string trace = read_file(log);
    // A sanitizer's own helper thread is started untraced; no other may be.
    std::size_t threads = 0;
    for (std::size_t at = trace.find("clone"); at != std::string::npos; at = trace.find("clone", at + 1)) {
        const std::size_t end = trace.find('\n', at);
        if (trace.substr(at, end - at).find("CLONE_UNTRACED") == std::string::npos) {
            ++threads;
        }
    }
    return threads;
}

TEST(Threads, OnOneCpuARunStartsNoThreadOfItsOwn)
{
    std::string why;
    if (!can_trace(why)) {
        GTEST_SKIP() << why;
    }
    if (std::system("taskset -c 0 true >/dev/null 2>&1") != 0) {  // NOLINT(cert-env33-c): a fixed command
        GTEST_SKIP() << "taskset can't limit this process to one CPU";
    }
    const TempFolder mods;
    for (const char* name : {"A", "B", "C"}) {
        write_mod_to_remap(mods.path(), name);
    }
    EXPECT_EQ(threads_of_a_run(mods.path(), {"taskset", "-c", "0"}, 3), 0U);
}

TEST(Threads, ARunOnOneModStartsNoThreadWhateverTheCpus)
{
    // One mod is one unit of work, and its folders are too few to list on
    // other threads.
    std::string why;
    if (!can_trace(why)) {
        GTEST_SKIP() << why;
    }
    const TempFolder mods;
    write_mod_to_remap(mods.path(), "A");
    EXPECT_EQ(threads_of_a_run(mods.path(), {}, 1), 0U);
}

}  // namespace
}  // namespace modfix::e2e
