// The file work that a run on a mods tree cannot avoid, without processing
// anything: lists every folder below DIR and reads every INI file and every
// blend buffer in it (names ending in ".ini" or ".blend.buf", in any case).
// With --ini-only it reads the INI files alone, as a run on a tree that
// needs no remap does.
//   read_walk [--ini-only] DIR
// A link to a file is read; a link to a folder is not followed. Prints what it
// read.

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool has_read_ending(const fs::path& file, bool ini_only)
{
    std::string name = file.filename().string();
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    const std::string_view lower(name);
    return lower.ends_with(".ini") || (!ini_only && lower.ends_with(".blend.buf"));
}

// Reads the file to its end in blocks of `buffer`; the number of bytes read.
std::uintmax_t read_file(const fs::path& file, std::vector<char>& buffer)
{
    std::FILE* stream = std::fopen(file.string().c_str(), "rb");
    if (stream == nullptr) {
        throw std::runtime_error("cannot open " + file.string());
    }
    std::uintmax_t total = 0;
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), stream)) > 0) {
        total += got;
    }
    const bool failed = std::ferror(stream) != 0;
    std::fclose(stream);
    if (failed) {
        throw std::runtime_error("cannot read " + file.string());
    }
    return total;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool ini_only = argc == 3 && std::string_view(argv[1]) == "--ini-only";
    if (argc != 2 && !ini_only) {
        std::cerr << "usage: read_walk [--ini-only] DIR\n";
        return 2;
    }
    try {
        const fs::path root(argv[argc - 1]);
        std::vector<char> buffer(std::size_t{1024} * 1024);
        std::size_t folders = 1;
        std::size_t files = 0;
        std::uintmax_t bytes = 0;
        for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
            const fs::directory_entry& entry = *it;
            std::error_code error;
            if (entry.is_regular_file(error)) {
                if (has_read_ending(entry.path(), ini_only)) {
                    bytes += read_file(entry.path(), buffer);
                    ++files;
                }
            } else if (entry.is_directory(error) && !entry.is_symlink(error)) {
                ++folders;
            }
        }
        std::cout << "Listed " << folders << " folders, read " << files << " files (" << bytes << " bytes)\n";
    } catch (const std::exception& error) {
        std::cerr << "read_walk: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
