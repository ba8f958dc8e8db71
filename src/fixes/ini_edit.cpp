#include "fixes/ini_edit.h"

#include "base/report.h"
#include "fixes/hash_fix.h"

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

}  // namespace

IniEdit plan_ini_edit(std::string_view text)
{
    IniEdit edit;
    edit.lightmap = redirect_lightmap_lines(text);
    LineList lines(edit.hash_lines);
    edit.final_text = fix_hash_lines(edit.lightmap.redirected ? std::string_view(edit.lightmap.text) : text, lines);
    return edit;
}

}  // namespace modfix
