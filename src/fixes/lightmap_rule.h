#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace modfix {

// One face lightmap redirection.
struct LightmapRedirect {
    std::string_view trigger;           // text that marks the old lightmap in a line
    std::string_view replacement_line;  // the whole new line, line feed included
    std::string_view texture;           // the shipped texture that the line names
};

// The redirections in the order in which they are tried on each line.
extern const std::span<const LightmapRedirect> lightmap_redirects;

// The index into `lightmap_redirects` of the redirection that applies to
// `line`: the line, with white space at both ends removed, begins with
// "filename" and holds the trigger text. Nothing when none applies.
std::optional<std::size_t> lightmap_redirect_for(std::string_view line);

// An INI text with its face lightmap lines redirected.
struct LightmapRewrite {
    std::string text;               // the new text; meaningful only when `redirected`
    bool redirected = false;        // at least one line was replaced
    std::array<bool, 2> used = {};  // per entry of `lightmap_redirects`: a line named its texture
};

// Replaces every line of `text` (each with its line feed; the last may have
// none) for which lightmap_redirect_for() finds a redirection by that
// redirection's replacement line. Never fails; touches no file.
LightmapRewrite redirect_lightmap_lines(std::string_view text);

}  // namespace modfix
