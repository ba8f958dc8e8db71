#pragma once

#include <cstddef>

namespace modfix {

// What each mode hands back to the entry point; its messages went to the
// report as they arose.
struct ModeResult {
    std::size_t processed = 0;  // files written
    std::size_t found = 0;      // files found
};

}  // namespace modfix
