#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace modfix {

// Where a stage asks the user: the console at the top, scripted answers in
// tests.
class Prompt {
public:
    Prompt() = default;
    Prompt(const Prompt&) = delete;
    Prompt& operator=(const Prompt&) = delete;
    virtual ~Prompt() = default;

    // Shows `question` (no line break after it) and returns the line typed
    // in answer, without its line break; nothing at the end of input.
    virtual std::optional<std::string> ask(std::string_view question) = 0;
};

}  // namespace modfix
