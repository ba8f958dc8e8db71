// Writes a synthetic mods tree to try the program on:
//   make_mods_tree DIR N [SEED]

#include <charconv>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string_view>

#include "mods_tree.h"

namespace {

bool parse_number(std::string_view text, std::uint64_t& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv)
{
    std::uint64_t mods = 0;
    modfix::bench::ModsTreeOptions options;
    if (argc < 3 || argc > 4 || !parse_number(argv[2], mods) || (argc == 4 && !parse_number(argv[3], options.seed))) {
        std::cerr << "usage: make_mods_tree DIR N [SEED]\n"
                     "Writes N mod folders below DIR (created when missing).\n";
        return 2;
    }
    options.mods = static_cast<std::size_t>(mods);
    try {
        const std::filesystem::path root(argv[1]);
        const modfix::bench::ModsTree tree = modfix::bench::generate_mods_tree(root, options);
        std::size_t remapped = 0;
        for (const modfix::bench::GeneratedMod& mod : tree.mods) {
            if (!mod.remapped_blend_files.empty()) {
                ++remapped;
            }
        }
        std::cout << "Wrote " << tree.mods.size() << " mods (" << tree.files << " files, " << tree.bytes / (1024 * 1024)
                  << " MiB) to " << root.string() << "; " << remapped << " of them have a blend buffer to remap.\n";
    } catch (const std::exception& error) {
        std::cerr << "make_mods_tree: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
