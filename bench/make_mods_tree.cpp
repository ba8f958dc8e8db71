// Writes a synthetic mods tree to try the program on:
//   make_mods_tree [--blend-mib MIN-MAX] DIR N [SEED]
// --blend-mib spreads the blend buffer sizes over MIN to MAX MiB instead of
// the usual 4 KB to 384 KB; without it the tree of a seed is always the same.

#include <charconv>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <vector>

#include "mods_tree.h"

namespace {

// Succeeds only when the whole text is one decimal number that fits 64 bits. from_chars stops at
// the first character it can't use, so "12x" parses as 12 and fails only because `end` is not the
// end of the text; an empty text, a sign or an overflow sets `error`.
bool parse_number(std::string_view text, std::uint64_t& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// "MIN-MAX" in MiB, 1 <= MIN <= MAX <= 1024.
bool parse_mib_range(std::string_view text, modfix::bench::ModsTreeOptions& options)
{
    const std::size_t dash = text.find('-');
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    // The test for a missing dash comes first because npos + 1 would wrap to 0. "8-64" splits into
    // 8 and 64, while "1-2-3" fails on "2-3". Zero is refused because the sizes are later spread
    // by their logarithms.
    if (dash == std::string_view::npos || !parse_number(text.substr(0, dash), low)
        || !parse_number(text.substr(dash + 1), high) || low == 0 || low > high || high > 1024) {
        return false;
    }
    options.min_blend_bytes = static_cast<std::size_t>(low) * 1024 * 1024;
    options.max_blend_bytes = static_cast<std::size_t>(high) * 1024 * 1024;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    modfix::bench::ModsTreeOptions options;
    bool valid = true;
    // Erasing the option and its value leaves DIR, N and SEED at the same indices with or without
    // it.
    if (arguments.size() >= 2 && arguments[0] == "--blend-mib") {
        valid = parse_mib_range(arguments[1], options);
        arguments.erase(arguments.begin(), arguments.begin() + 2);
    }
    std::uint64_t mods = 0;
    // The count checks must stay in front, since they guard the reads of arguments[1] and
    // arguments[2]. Without SEED the default in `options` stands.
    if (!valid || arguments.size() < 2 || arguments.size() > 3 || !parse_number(arguments[1], mods)
        || (arguments.size() == 3 && !parse_number(arguments[2], options.seed))) {
        std::cerr << "usage: make_mods_tree [--blend-mib MIN-MAX] DIR N [SEED]\n"
                     "Writes N mod folders below DIR (created when missing). --blend-mib makes the\n"
                     "blend buffers MIN to MAX MiB each (log-uniform, 1 to 1024).\n";
        return 2;
    }
    options.mods = static_cast<std::size_t>(mods);
    try {
        const std::filesystem::path root(arguments[0]);
        const modfix::bench::ModsTree tree = modfix::bench::generate_mods_tree(root, options);
        std::size_t remapped = 0;
        for (const modfix::bench::GeneratedMod& mod : tree.mods) {
            // The list can name one buffer several times, so mods are counted here, not list
            // entries.
            if (!mod.remapped_blend_files.empty()) {
                ++remapped;
            }
        }
        std::cout << "Wrote " << tree.mods.size() << " mods (" << tree.files << " files, "
                  << tree.bytes / (std::uintmax_t{1024} * 1024) << " MiB) to " << root.string() << "; " << remapped
                  << " of them have a blend buffer to remap.\n";
    } catch (const std::exception& error) {
        std::cerr << "make_mods_tree: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
