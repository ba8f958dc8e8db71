/*
 * Swaps old hashes for new ones in INI text, following the pairs of fixed tables, and renews a
 * checksum line when certain pairs took part. The tables are flattened once into a sorted list of
 * hashes, so that a hash line is represented by an index into that list. The pairs then run in
 * order on indices and counts instead of on text, and the text is rebuilt a single time at the
 * end. The checksum step comes last and works on the rewritten text.
 */
#include "ini_fix/hash_fix.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "ini_fix/hash_maps.h"
#include "io/white_space.h"

namespace modfix {

namespace {

constexpr std::string_view checksum_key = "$\\DREXv1\\shapekey_checksum";
constexpr std::string_view checksum_line = "$\\DREXv1\\shapekey_checksum = 1876";

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    // Setting bit 0x20 turns 'A' (0x41) into 'a' (0x61) and leaves lower-case letters as they are.
    // Only real letters can land in 'a' to 'f' this way.
    const char lower = static_cast<char>(c | 0x20);
    if (lower >= 'a' && lower <= 'f') {
        return lower - 'a' + 10;
    }
    return -1;
}

// Each digit shifts the value by four bits, so "1f" gives 1 * 16 + 15 = 31. Eight digits fill the
// 32 bits; with more, the leading ones would be shifted out. Empty text gives 0, not nullopt.
std::optional<std::uint32_t> hex_value(std::string_view digits)
{
    std::uint32_t value = 0;
    for (const char c : digits) {
        const int digit = hex_digit(c);
        if (digit < 0) {
            return std::nullopt;
        }
        value = (value << 4U) | static_cast<std::uint32_t>(digit);
    }
    return value;
}

// `lower` must be a lower-case letter, since the comparison sets the case bit in `c` alone.
bool is_ascii_letter(char c, char lower)
{
    return (c | 0x20) == lower;
}

std::size_t skip_white_space(std::string_view text, std::size_t pos)
{
    while (const std::size_t length = white_space_length(text, pos)) {
        pos += length;
    }
    return pos;
}

std::optional<HashLine> hash_line_at(std::string_view text, std::size_t begin)
{
    // 13 is the shortest possible match, as in "hash=1234abcd": four letters, the equals sign and
    // eight digits. The test also keeps the four reads after it in range. `begin` must not lie
    // past the end of the text, or the subtraction would wrap.
    if (text.size() - begin < 13 || !is_ascii_letter(text[begin], 'h') || !is_ascii_letter(text[begin + 1], 'a')
        || !is_ascii_letter(text[begin + 2], 's') || !is_ascii_letter(text[begin + 3], 'h')) {
        return std::nullopt;
    }
    std::size_t pos = skip_white_space(text, begin + 4);
    if (pos >= text.size() || text[pos] != '=') {
        return std::nullopt;
    }
    pos = skip_white_space(text, pos + 1);
    if (text.size() - pos < 8) {
        return std::nullopt;
    }
    const std::optional<std::uint32_t> value = hex_value(text.substr(pos, 8));
    if (!value) {
        return std::nullopt;
    }
    // The match ends right after the eighth digit. What follows on the line isn't looked at, and a
    // rewrite leaves it in place.
    return HashLine{begin, pos + 8, *value};
}

// One pair of a table, with its hashes as numbers and as dense indices into
// the list of all hashes that the tables name.
struct IndexedPair {
    const HashPair* pair;
    std::string_view label;
    std::size_t old_index;
    std::size_t new_index;
    bool checksum_trigger;
};

// The tables arranged for rewriting, built once.
struct RewritePlan {
    std::vector<std::uint32_t> values;    // every hash the tables name, sorted
    std::vector<std::string_view> texts;  // the same hashes as lower-case text
    std::vector<IndexedPair> pairs;       // all pairs of both tables, in order

    [[nodiscard]] std::optional<std::size_t> index_of(std::uint32_t value) const
    {
        // The binary search relies on `values` being sorted. It yields the first entry that isn't
        // smaller, so the equality test is needed to tell a hit from a mere neighbour.
        const auto found = std::lower_bound(values.begin(), values.end(), value);
        if (found == values.end() || *found != value) {
            return std::nullopt;
        }
        return static_cast<std::size_t>(found - values.begin());
    }
};

std::uint32_t table_value(std::string_view hash)
{
    return hex_value(hash).value_or(0);
}

RewritePlan make_rewrite_plan()
{
    RewritePlan plan;
    std::vector<std::pair<std::uint32_t, std::string_view>> all;
    for (const HashTable& table : {hash_maps.old_vs_new, hash_maps.old_vs_new13}) {
        for (const CharacterHashes& character : table) {
            for (const HashPair& pair : character.pairs) {
                all.emplace_back(table_value(pair.old_hash), pair.old_hash);
                all.emplace_back(table_value(pair.new_hash), pair.new_hash);
            }
        }
    }
    // Sorting brings equal entries together, which std::unique needs in order to drop every
    // duplicate. Filling both vectors from this one list keeps `values` and `texts` in step, so
    // one index serves both.
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    for (const auto& [value, text] : all) {
        plan.values.push_back(value);
        plan.texts.push_back(text);
    }
    for (const HashTable& table : {hash_maps.old_vs_new, hash_maps.old_vs_new13}) {
        for (const CharacterHashes& character : table) {
            for (const HashPair& pair : character.pairs) {
                const bool trigger =
                    character.character == "Tesmor" && (pair.old_hash == "affc2fc3" || pair.old_hash == "ead048c8");
                // index_of finds a value for both hashes here, because the first loop entered the
                // two hashes of every pair into the list.
                plan.pairs.push_back({&pair, pair.shown_label.empty() ? character.character : pair.shown_label,
                                      *plan.index_of(table_value(pair.old_hash)),
                                      *plan.index_of(table_value(pair.new_hash)), trigger});
            }
        }
    }
    return plan;
}

const RewritePlan& rewrite_plan()
{
    // The plan is built on the first call, and later calls share it. C++ runs the initialization
    // of a local static once even when several threads arrive together.
    static const RewritePlan plan = make_rewrite_plan();
    return plan;
}

}  // namespace

std::vector<HashLine> find_hash_lines(std::string_view text)
{
    std::vector<HashLine> lines;
    const char* data = text.data();
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Only the first character of a line is tried, so an indented hash line isn't taken.
        if (is_ascii_letter(data[pos], 'h')) {
            if (const std::optional<HashLine> line = hash_line_at(text, pos)) {
                lines.push_back(*line);
            }
        }
        const void* line_feed = std::memchr(data + pos, '\n', text.size() - pos);
        if (line_feed == nullptr) {
            break;
        }
        // After a line feed that ends the text, this equals text.size() and the loop stops.
        pos = static_cast<std::size_t>(static_cast<const char*>(line_feed) - data) + 1;
    }
    return lines;
}

HashRewrite rewrite_hash_lines(std::string_view text, MessageList& messages)
{
    const RewritePlan& plan = rewrite_plan();
    const std::size_t hash_count = plan.values.size();

    // Lines whose hash no table names are never touched: only the others
    // take part, grouped by the hash they started with. All lines of a group
    // hold the same hash at every step, so the pairs work on groups.
    const std::vector<HashLine> lines = find_hash_lines(text);
    // Real indices are below hash_count, so hash_count itself marks a line whose hash no table
    // names.
    std::vector<std::size_t> line_group(lines.size(), hash_count);
    std::vector<std::size_t> line_count(hash_count, 0);  // lines holding each hash now
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (const std::optional<std::size_t> index = plan.index_of(lines[i].value)) {
            line_group[i] = *index;
            ++line_count[*index];
        }
    }
    std::vector<std::size_t> current(hash_count);  // the hash each group holds now
    std::vector<bool> rewritten(hash_count, false);
    std::vector<bool> present(hash_count, false);
    for (std::size_t group = 0; group < hash_count; ++group) {
        current[group] = group;
        present[group] = line_count[group] > 0;
    }

    HashRewrite result;
    // The order of the pairs matters because they chain. Suppose three lines hold A and one holds
    // B: the pair A to B leaves four lines at B, and a later pair B to C moves both groups,
    // reports 4 and leaves four lines at C. With the pairs the other way round, the lines that
    // began with A would stop at B.
    for (const IndexedPair& pair : plan.pairs) {
        const std::size_t old_count = line_count[pair.old_index];
        if (old_count > 0) {
            for (std::size_t group = 0; group < hash_count; ++group) {
                if (present[group] && current[group] == pair.old_index) {
                    current[group] = pair.new_index;
                    rewritten[group] = true;
                }
            }
            line_count[pair.new_index] += old_count;
            line_count[pair.old_index] = 0;
            log_message(messages, "Found " + std::string(pair.pair->old_hash) + " (" + std::to_string(old_count)
                                      + " valid occurrences) ------> Match! to " + std::string(pair.pair->new_hash)
                                      + " for " + std::string(pair.label) + "!");
            result.checksum_trigger = result.checksum_trigger || pair.checksum_trigger;
        } else if (const std::size_t new_count = line_count[pair.new_index]; new_count > 0) {
            log_message(messages, "Found " + std::string(pair.pair->new_hash) + " (" + std::to_string(new_count)
                                      + " valid occurrences) ------> Already remapped for " + std::string(pair.label)
                                      + "!");
            result.checksum_trigger = result.checksum_trigger || pair.checksum_trigger;
        }
    }

    // Rebuild the text once, with every rewritten line as "hash = {hash}".
    result.text.reserve(text.size() + 16);
    std::size_t copied = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t group = line_group[i];
        // The first test must stay in front: `rewritten` has hash_count elements, so the marker
        // value would index past its end.
        if (group == hash_count || !rewritten[group]) {
            continue;
        }
        result.text.append(text.substr(copied, lines[i].begin - copied));
        result.text.append("hash = ");
        result.text.append(plan.texts[current[group]]);
        copied = lines[i].end;
    }
    // Appends the rest after the last rewritten line. When nothing was rewritten, `copied` is
    // still 0 and the result equals the input, which lets a caller detect a change by comparing
    // texts.
    result.text.append(text.substr(copied));
    return result;
}

std::string update_shapekey_checksum(std::string_view text, MessageList& messages)
{
    std::size_t start = 0;
    for (;;) {
        const std::size_t line_feed = text.find('\n', start);
        const std::size_t end = line_feed == std::string_view::npos ? text.size() : line_feed;
        const std::string_view line = text.substr(start, end - start);
        if (trim_white_space(line).substr(0, checksum_key.size()) == checksum_key) {
            // The key was matched on the trimmed line, but this compares the line as it stands. An
            // indented line is therefore replaced even when its value is already right.
            if (line == checksum_line) {
                log_message(messages, "shapekey_checksum for Tesmor already up to date");
                return std::string(text);
            }
            std::string updated;
            updated.reserve(text.size() + checksum_line.size());
            updated.append(text.substr(0, start));
            updated.append(checksum_line);
            // `end` is the position of the line feed, or the end of the text, so the original line
            // break is carried over.
            updated.append(text.substr(end));
            log_message(messages, "Updated shapekey_checksum for Tesmor");
            return updated;
        }
        if (line_feed == std::string_view::npos) {
            break;
        }
        start = line_feed + 1;
    }
    log_message(messages, "Warning: shapekey_checksum line not found for Tesmor");
    return std::string(text);
}

std::string fix_hash_lines(std::string_view text, MessageList& messages)
{
    HashRewrite rewrite = rewrite_hash_lines(text, messages);
    if (!rewrite.checksum_trigger) {
        // The explicit move is needed because a member of a local object isn't moved implicitly on
        // return; without it the whole text would be copied.
        return std::move(rewrite.text);
    }
    return update_shapekey_checksum(rewrite.text, messages);
}

}  // namespace modfix
