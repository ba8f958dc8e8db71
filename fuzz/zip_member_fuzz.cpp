// Feeds arbitrary bytes to the ZIP member reader. Any outcome other than
// content or an Error (a crash, a sanitizer report, another exception, a
// hang or runaway memory) is a fault.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "base/zip_member.h"

namespace {

constexpr std::string_view member_names[] = {
    "FixFaceLightmap t=aeb47e33.dds",
    "FixFaceLightMapFrisca t=0bd3b5ab.dds",
    "a",
    "",
};

}  // namespace

// The entry point libFuzzer calls; its name is fixed.
// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> archive(data, size);
    for (const std::string_view name : member_names) {
        try {
            const modfix::Bytes content = modfix::read_zip_member(archive, name);
            // Whatever is read must be backed by the input: stored content by
            // its own bytes, deflated content by at most 1032 bytes per byte.
            if (content.size() > size * 1032) {
                std::abort();
            }
        } catch (const modfix::Error&) {
        }
    }
    return 0;
}
