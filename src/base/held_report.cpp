#include "base/held_report.h"

namespace modfix {

void HeldReport::line(std::string_view text)
{
    entries_.push_back({std::string(text), {}, false});
}

void HeldReport::failed(const std::filesystem::path& file, std::string_view description)
{
    entries_.push_back({std::string(description), file, true});
}

void HeldReport::pass_on(Report& report)
{
    for (const Entry& entry : entries_) {
        if (entry.is_failure) {
            report.failed(entry.file, entry.text);
        } else {
            report.line(entry.text);
        }
    }
    std::vector<Entry>().swap(entries_);  // the memory too: a pass holds one report per file
}

}  // namespace modfix
