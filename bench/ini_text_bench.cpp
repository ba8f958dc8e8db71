// Reading and writing INI text in each encoding: bytes to text and back.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/ini_text.h"
#include "mods_tree.h"

namespace {

using modfix::Bytes;
using modfix::TextEncoding;

// A 10 MB INI text, ASCII but for a comment line in Chinese every tenth
// line, as the UTF-8 bytes of a file.
const std::string& utf8_text()
{
    static const std::string text = [] {
        const std::string ascii = modfix::bench::make_ini_text(11, 10 * 1024 * 1024);
        std::string made;
        made.reserve(ascii.size() + ascii.size() / 16);
        std::size_t line = 0;
        for (const char c : ascii) {
            made.push_back(c);
            if (c == '\n' && ++line % 10 == 0) {
                made += "; \xE8\xA7\x92\xE8\x89\xB2\xE6\xA8\xA1\xE7\xBB\x84\n";
            }
        }
        return made;
    }();
    return text;
}

// The file's bytes in encoding `which`: 0 UTF-8, 1 UTF-16 LE, 2 a legacy
// code page (the comment lines in GBK).
Bytes file_in(std::int64_t which)
{
    const std::string& text = utf8_text();
    if (which == 0) {
        return {text.begin(), text.end()};
    }
    if (which == 1) {
        return modfix::encode_ini_text("\xEF\xBB\xBF" + text, TextEncoding::utf16_le, "\r\n");
    }
    std::string gbk = text;
    for (std::size_t at = gbk.find("\xE8\xA7\x92"); at != std::string::npos; at = gbk.find("\xE8\xA7\x92", at)) {
        gbk.replace(at, 12, "\xBD\xC7\xC9\xAB\xC4\xA3\xD7\xE9");
    }
    return {gbk.begin(), gbk.end()};
}

void BM_Decode(benchmark::State& state)
{
    const Bytes content = file_in(state.range(0));
    for (auto _ : state) {
        modfix::IniText text = modfix::decode_ini_text(content);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(content.size()));
}
BENCHMARK(BM_Decode)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_Encode(benchmark::State& state)
{
    const modfix::IniText text = modfix::decode_ini_text(file_in(state.range(0)));
    std::int64_t bytes = 0;
    for (auto _ : state) {
        Bytes content = modfix::encode_ini_text(text.text, text.encoding, "\r\n");
        bytes += static_cast<std::int64_t>(content.size());
        benchmark::DoNotOptimize(content);
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_Encode)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
