// The threads of a run follow the CPUs that it may use.

#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/e2e_support.h"
#include "support/temp_folder.h"

namespace modfix::e2e {
namespace {

namespace fs = std::filesystem;
using modfix::testing::TempFolder;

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
        write_file(mods.path() / name / (std::string(name) + ".ini"), "hash = 83ced9f7\n");
        write_file(mods.path() / name / "Meshes" / (std::string(name) + ".blend.buf"), std::string(8, '\x01'));
    }
    const TempFolder place;
    const fs::path log = place.path() / "trace.log";
    RunOptions options;
    options.wrapper = {"taskset", "-c", "0", "strace", "-f", "-qq", "-o", log.string(), "-e", "trace=clone,clone3"};
    const ProgramRun run = run_program_with(mods.path(), "\n", options);
    EXPECT_NE(std::find(run.output.begin(), run.output.end(), "Processed 3 files"), run.output.end());
    const std::string trace = read_file(log);
    // A sanitizer's own helper thread is started untraced; no other may be.
    std::size_t threads = 0;
    for (std::size_t at = trace.find("clone"); at != std::string::npos; at = trace.find("clone", at + 1)) {
        const std::size_t end = trace.find('\n', at);
        if (trace.substr(at, end - at).find("CLONE_UNTRACED") == std::string::npos) {
            ++threads;
        }
    }
    EXPECT_EQ(threads, 0U) << trace;
}

}  // namespace
}  // namespace modfix::e2e
