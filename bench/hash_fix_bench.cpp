// Hash line rewriting on INI texts held in memory.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "bench_support.h"
#include "fixes/hash_fix.h"
#include "fixes/ini_edit.h"
#include "mods_tree.h"

namespace {

using modfix::bench::QuietOutput;

// Sixteen different mod INI texts of about 10 KB each, taken in turn, so
// that no single text's branches are learnt.
const std::vector<std::string>& typical_texts()
{
    // Built on the first call and kept until the program ends, so repeated calls of a benchmark
    // share the same texts and views into them stay valid.
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> made;
        modfix::bench::Random random(7);
        for (int i = 0; i < 16; ++i) {
            made.push_back(modfix::bench::make_mod_ini(random, "TypicalMod" + std::to_string(i),
                                                       random.between(2000, 30000), 10 * 1024));
        }
        return made;
    }();
    return texts;
}

const std::string& large_text()
{
    static const std::string text = modfix::bench::make_ini_text(11, 10 * 1024 * 1024);
    return text;
}

// Calls `run` on one text per iteration. `run` returns a count for that text, and the views in
// `texts`, which must not be empty, have to outlive the loop.
template <typename Run>
void run_on_texts(benchmark::State& state, const std::vector<std::string_view>& texts, Run run)
{
    const QuietOutput quiet;
    std::size_t next = 0;
    std::int64_t bytes = 0;
    std::size_t messages = 0;
    for (auto _ : state) {
        const std::string_view text = texts[next];
        // Goes 0, 1, ... 15 and back to 0 for sixteen texts, and stays at 0 for a single one.
        next = next + 1 == texts.size() ? 0 : next + 1;
        messages = run(text);
        // The texts may differ in length, so the sizes actually processed are summed instead of
        // multiplying one size by the iterations.
        bytes += static_cast<std::int64_t>(text.size());
    }
    state.SetBytesProcessed(bytes);
    // The size of the first text only, not an average over the set.
    state.counters["text_bytes"] = static_cast<double>(texts.front().size());
    // The count from the last iteration, not a total, so with several texts it depends on where
    // the turn ended.
    state.counters["messages"] = static_cast<double>(messages);
}

// 0 selects the typical texts and any other value the large one. The views point into static
// strings, so returning them is fine, and the texts are built here, before the timed loop starts.
std::vector<std::string_view> texts_for(std::int64_t which)
{
    std::vector<std::string_view> texts;
    if (which == 0) {
        for (const std::string& text : typical_texts()) {
            texts.emplace_back(text);
        }
    } else {
        texts.emplace_back(large_text());
    }
    return texts;
}

void set_label(benchmark::State& state)
{
    // Has to choose by the same test as texts_for, or the label would name the wrong input.
    state.SetLabel(state.range(0) == 0 ? "typical 10 KB INI" : "10 MB text");
}

void BM_FixHashLines(benchmark::State& state)
{
    set_label(state);
    run_on_texts(state, texts_for(state.range(0)), [](std::string_view text) {
        // A new report for each iteration, so `lines` covers this text alone.
        modfix::bench::CountingReport report;
        std::string fixed = modfix::fix_hash_lines(text, report);
        benchmark::DoNotOptimize(fixed.data());
        return report.lines;
    });
}

void BM_RewriteHashLines(benchmark::State& state)
{
    set_label(state);
    run_on_texts(state, texts_for(state.range(0)), [](std::string_view text) {
        modfix::bench::CountingReport report;
        modfix::HashRewrite rewrite = modfix::rewrite_hash_lines(text, report);
        benchmark::DoNotOptimize(rewrite.text.data());
        return report.lines;
    });
}

void BM_FindHashLines(benchmark::State& state)
{
    set_label(state);
    run_on_texts(state, texts_for(state.range(0)), [](std::string_view text) {
        std::vector<modfix::HashLine> lines = modfix::find_hash_lines(text);
        benchmark::DoNotOptimize(lines.data());
        // The search takes no report, so the "messages" counter is 0 here.
        return std::size_t{0};
    });
}

// What the pass works out for each INI file before it touches anything: the
// search for the lightmap triggers and remap keys, and the hash rewrite.
void BM_PlanIniEdit(benchmark::State& state)
{
    set_label(state);
    run_on_texts(state, texts_for(state.range(0)), [](std::string_view text) {
        modfix::IniEdit edit = modfix::plan_ini_edit(text);
        benchmark::DoNotOptimize(edit.final_text.data());
        // Here "messages" holds the number of hash lines in the plan, not reported lines.
        return edit.hash_lines.size();
    });
}

// A 2 MB line that holds the checksum key many times, never at its start,
// and the checksum line after it.
const std::string& long_checksum_line_text()
{
    static const std::string text = [] {
        const std::string key = "$\\DREXv1\\shapekey_checksum";
        std::string made = "; notes";
        // Each round adds 29 bytes, 3 for " x=" and 26 for the key, so the line ends up with about
        // 72,000 keys. Since it begins with "; notes", none of them stands at its start.
        while (made.size() < 2 * 1024 * 1024) {
            made += " x=" + key;
        }
        return made + "\n" + key + " = 5\n";
    }();
    return text;
}

void BM_UpdateChecksumLongLine(benchmark::State& state)
{
    state.SetLabel("2 MB line full of checksum keys");
    run_on_texts(state, {long_checksum_line_text()}, [](std::string_view text) {
        modfix::bench::CountingReport report;
        std::string updated = modfix::update_shapekey_checksum(text, report);
        benchmark::DoNotOptimize(updated.data());
        return report.lines;
    });
}

}  // namespace

// Has no Arg, so the function must not call state.range(0) and sets its label itself.
BENCHMARK(BM_UpdateChecksumLongLine)->Unit(benchmark::kMillisecond);
// Arg(0) and Arg(1) register two runs, the typical texts and the large one.
BENCHMARK(BM_FixHashLines)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RewriteHashLines)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindHashLines)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlanIniEdit)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
