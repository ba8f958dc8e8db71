#pragma once

#include <cstddef>

#include "app/log_message.h"

namespace modfix {

// What each mode hands back to the entry point.
struct ModeResult {
    MessageList messages;       // everything the mode reported, in order
    std::size_t processed = 0;  // files written
    std::size_t found = 0;      // files found
};

}  // namespace modfix
