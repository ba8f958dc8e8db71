#include "fixes/ini_edit.h"

#include "base/report.h"
#include "base/text_search.h"
#include "fixes/hash_fix.h"
#include "fixes/remap_tables.h"

namespace modfix {

namespace {

// Keeps the lines that the hash rewrite reports (it reports no failures).
class LineList final : public Report {
public:
    explicit LineList(std::vector<std::string>& lines) : lines_(lines) {}
    void line(std::string_view text) override { lines_.emplace_back(text); }
    void failed(const std::filesystem::path& file, std::string_view description) override
    {
        (void)file;
        (void)description;
    }

private:
    std::vector<std::string>& lines_;
};

// The lightmap triggers, in the order of lightmap_redirects, then the remap
// keys, in the order of remaps: one search for all of them.
const std::vector<std::string_view>& triggers_and_remap_keys()
{
    static const std::vector<std::string_view> needles = [] {
        std::vector<std::string_view> all;
        for (const LightmapRedirect& redirect : lightmap_redirects) {
            all.push_back(redirect.trigger);
        }
        for (const RemapEntry& entry : remaps) {
            all.push_back(entry.key);
        }
        return all;
    }();
    return needles;
}

}  // namespace

IniEdit plan_ini_edit(std::string_view text)
{
    IniEdit edit;
    const std::uint32_t held = held_texts(text, triggers_and_remap_keys());
    const std::size_t triggers = lightmap_redirects.size();
    if ((held & ((std::uint32_t{1} << triggers) - 1)) != 0) {
        edit.lightmap = redirect_lightmap_lines(text);  // which looks for them again: few texts hold one
    }
    const std::string_view rewritten = edit.lightmap.redirected ? std::string_view(edit.lightmap.text) : text;
    // A redirected line may have held a key, or the new lines may hold one.
    edit.remap_keys = edit.lightmap.redirected ? held_remap_keys(rewritten) : held >> triggers;
    LineList lines(edit.hash_lines);
    edit.final_text = fix_hash_lines(rewritten, lines);
    return edit;
}

}  // namespace modfix
