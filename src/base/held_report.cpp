/*
 * Keeps report calls for later by appending their texts to one string and noting where each ends.
 * Replaying walks the entries in order and cuts the string at those ends, so both containers must
 * grow and be emptied together.
 */
#include "base/held_report.h"

namespace modfix {

void HeldReport::add(std::string_view text, const std::filesystem::path* failed_file)
{
    if (entries_.empty()) {
        constexpr std::size_t usual_entries = 16;  // an INI file's report, about
        constexpr std::size_t usual_bytes = 1024;  // the same
        entries_.reserve(usual_entries);
        texts_.reserve(usual_bytes);
    }
    texts_.append(text);
    Entry entry;
    // An offset stays valid when texts_ reallocates, as a view wouldn't.
    entry.end = texts_.size();
    if (failed_file != nullptr) {
        entry.file = *failed_file;
        entry.is_failure = true;
    }
    entries_.push_back(std::move(entry));
}

void HeldReport::line(std::string_view text)
{
    add(text, nullptr);
}

void HeldReport::failed(const std::filesystem::path& file, std::string_view description)
{
    add(description, &file);
}

void HeldReport::pass_on(Report& report) const
{
    const std::string_view texts = texts_;
    std::size_t start = 0;
    for (const Entry& entry : entries_) {
        // After "ab" and "cde" the ends are 2 and 5, so the second text is substr(2, 3).
        const std::string_view text = texts.substr(start, entry.end - start);
        start = entry.end;
        if (entry.is_failure) {
            report.failed(entry.file, text);
        } else {
            report.line(text);
        }
    }
}

void HeldReport::forget()
{
    // clear() would keep the capacity; swapping with an empty temporary frees it.
    std::vector<Entry>().swap(entries_);
    std::string().swap(texts_);
}

}  // namespace modfix
