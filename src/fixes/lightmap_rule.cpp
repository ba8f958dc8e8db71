/*
 * Swaps whole "filename" lines that name an old face lightmap for fixed lines that name a shipped
 * texture. A search of the whole text comes first; only when it finds a trigger is the text
 * rebuilt line by line, with lightmap_redirect_for() choosing the replacement.
 */
#include "fixes/lightmap_rule.h"

#include "base/text_search.h"
#include "base/white_space.h"

namespace modfix {

namespace {

constexpr std::array<LightmapRedirect, 2> redirects{{
    {"435d999a", "filename = Textures/FixFaceLightmap t=aeb47e33.dds\n", "FixFaceLightmap t=aeb47e33.dds"},
    {"28708ab8", "filename = Textures/FixFaceLightMapFrisca t=0bd3b5ab.dds\n", "FixFaceLightMapFrisca t=0bd3b5ab.dds"},
}};

// `used` is indexed by redirection, so a new table entry needs a wider array there.
static_assert(redirects.size() == std::tuple_size_v<decltype(LightmapRewrite::used)>);

constexpr std::array<std::string_view, redirects.size()> triggers{redirects[0].trigger, redirects[1].trigger};

}  // namespace

const std::span<const LightmapRedirect> lightmap_redirects = redirects;

std::optional<std::size_t> lightmap_redirect_for(std::string_view line)
{
    // Trimming serves this test alone, so an indented line counts too. The case must match.
    if (trim_white_space(line).substr(0, 8) != "filename") {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < redirects.size(); ++i) {
        // The first entry wins: a line with both triggers gives 0.
        if (line.find(redirects[i].trigger) != std::string_view::npos) {
            return i;
        }
    }
    return std::nullopt;
}

LightmapRewrite redirect_lightmap_lines(std::string_view text)
{
    LightmapRewrite rewrite;
    // A line is redirected only when it holds a trigger, and most files hold
    // none: those need no line-by-line look.
    if (held_texts(text, triggers) == 0) {
        // The text stays empty here, so callers must check `redirected` before using it.
        return rewrite;
    }
    rewrite.text.reserve(text.size() + 64);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t line_feed = text.find('\n', start);
        // The line feed belongs to the line: "a\nb" splits into [0, 2) and [2, 3).
        const std::size_t end = line_feed == std::string_view::npos ? text.size() : line_feed + 1;
        const std::string_view line = text.substr(start, end - start);
        if (const std::optional<std::size_t> redirect = lightmap_redirect_for(line)) {
            rewrite.text.append(redirects[*redirect].replacement_line);
            rewrite.used[*redirect] = true;
            rewrite.redirected = true;
        } else {
            rewrite.text.append(line);
        }
        start = end;
    }
    return rewrite;
}

}  // namespace modfix
