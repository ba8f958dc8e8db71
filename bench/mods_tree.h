#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/bytes.h"

namespace modfix::bench {

// A small, fast, seeded generator: the same seed gives the same tree on
// every platform.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next();
    // A number in [0, bound); bound must not be 0.
    std::uint64_t below(std::uint64_t bound) { return next() % bound; }
    // A number in [low, high].
    std::uint64_t between(std::uint64_t low, std::uint64_t high) { return low + below(high - low + 1); }
    // True with the probability `share` (0 to 1).
    bool chance(double share);

private:
    std::uint64_t state_;
};

// How a generated tree looks.
struct ModsTreeOptions {
    std::size_t mods = 100;
    std::uint64_t seed = 0x6d6f64666978ULL;
    // Blend buffer sizes are spread log-uniformly over this range.
    std::size_t min_blend_bytes = 4 * 1024;
    std::size_t max_blend_bytes = 384 * 1024;
    double crlf_share = 0.3;  // INI files written with CR LF line breaks
};

// One mod folder of a generated tree.
struct GeneratedMod {
    std::filesystem::path folder;
    std::filesystem::path ini_file;
    std::string character;
    // The blend buffers that the INI fix pass remaps, as full paths: each
    // buffer once for every remap key that the INI text holds.
    std::vector<std::filesystem::path> remapped_blend_files;
};

struct ModsTree {
    std::vector<GeneratedMod> mods;
    std::uintmax_t bytes = 0;  // all file content written
    std::size_t files = 0;
};

// Writes a tree of `options.mods` mod folders below `root` (created when
// missing):
//   {root}/{Character}/[{Pack}/]{Mod}/{Mod}.ini
//   .../Meshes/{Mod}.blend.buf, {Mod}.position.buf, {Mod}.texcoord.buf, {Mod}{Part}.ib
//   .../Textures/{Mod}{Part}Diffuse.dds, ...
// Every INI file holds at least one hash that the hash tables replace, so the
// pass rewrites every one of them. Deterministic for a given seed.
ModsTree generate_mods_tree(const std::filesystem::path& root, const ModsTreeOptions& options);

// A mod INI text with LF line breaks, as generate_mods_tree writes them
// (before any CR LF conversion), of roughly `approximate_bytes` bytes.
std::string make_mod_ini(Random& random, const std::string& mod_name, std::size_t blend_records,
                         std::size_t approximate_bytes);

// Mod INI texts one after another until the text holds at least `min_bytes`:
// the kind of text whose hash lines the tables rewrite, of any size.
std::string make_ini_text(std::uint64_t seed, std::size_t min_bytes);

// A blend buffer of `bytes` bytes (rounded down to whole 8-byte records):
// four blend indices below 195, then four weights that add up to 255.
Bytes make_blend_buffer(Random& random, std::size_t bytes);

}  // namespace modfix::bench
