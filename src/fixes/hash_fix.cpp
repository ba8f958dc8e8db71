#include "fixes/hash_fix.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#endif

#include "base/text_search.h"
#include "base/white_space.h"
#include "fixes/hash_maps.h"

namespace modfix {

namespace {

constexpr std::string_view checksum_key = "$\\DREXv1\\shapekey_checksum";
constexpr std::string_view checksum_line = "$\\DREXv1\\shapekey_checksum = 1876";

// The value of each byte as a hexadecimal digit, or 0x10 for a byte that isn't one.
constexpr std::array<std::uint8_t, 256> hex_digit_values = [] {
    std::array<std::uint8_t, 256> values{};
    for (std::size_t c = 0; c < values.size(); ++c) {
        values[c] = 0x10;
        if (c >= '0' && c <= '9') {
            values[c] = static_cast<std::uint8_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            values[c] = static_cast<std::uint8_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            values[c] = static_cast<std::uint8_t>(c - 'A' + 10);
        }
    }
    return values;
}();

std::optional<std::uint32_t> hex_value(std::string_view digits)
{
    std::uint32_t value = 0;
    unsigned invalid = 0;
    for (const char c : digits) {
        const std::uint8_t digit = hex_digit_values[static_cast<unsigned char>(c)];
        invalid |= digit;
        value = (value << 4U) | (digit & 0xFU);
    }
    if ((invalid & 0x10U) != 0) {
        return std::nullopt;
    }
    return value;
}

bool is_ascii_letter(char c, char lower)
{
    return (c | 0x20) == lower;
}

std::size_t skip_white_space(std::string_view text, std::size_t pos)
{
    for (;;) {
        // ASCII answers here; anything else goes to the full check.
        if (pos < text.size()) {
            const auto c = static_cast<unsigned char>(text[pos]);
            if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
                ++pos;
                continue;
            }
            if (c < 0x80) {
                return pos;
            }
        }
        const std::size_t length = white_space_length(text, pos);
        if (length == 0) {
            return pos;
        }
        pos += length;
    }
}

std::optional<HashLine> hash_line_at(std::string_view text, std::size_t begin)
{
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

// One slot of the open-addressing table that finds a hash's index.
struct HashSlot {
    std::uint32_t value = 0;
    std::uint32_t index = no_index;

    static constexpr std::uint32_t no_index = 0xFFFFFFFFU;
};

// The tables arranged for rewriting, built once.
struct RewritePlan {
    std::vector<std::uint32_t> values;    // every hash the tables name, sorted
    std::vector<std::string_view> texts;  // the same hashes as lower-case text
    std::vector<IndexedPair> pairs;       // all pairs of both tables, in order
    std::vector<HashSlot> slots;          // the indices of `values`, by hash; a power of two long
    unsigned slot_shift = 32;             // 32 minus the number of bits of a slot number

    [[nodiscard]] std::size_t slot_of(std::uint32_t value) const
    {
        return static_cast<std::size_t>((value * 0x9E3779B1U) >> slot_shift);
    }

    [[nodiscard]] std::optional<std::size_t> index_of(std::uint32_t value) const
    {
        const std::size_t mask = slots.size() - 1;
        for (std::size_t slot = slot_of(value);; slot = (slot + 1) & mask) {
            const HashSlot& entry = slots[slot];
            if (entry.index == HashSlot::no_index) {
                return std::nullopt;
            }
            if (entry.value == value) {
                return entry.index;
            }
        }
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
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    for (const auto& [value, text] : all) {
        plan.values.push_back(value);
        plan.texts.push_back(text);
    }
    // At most a quarter of the slots in use keeps the probes short.
    std::size_t slot_count = 16;
    plan.slot_shift = 28;
    while (slot_count < 4 * plan.values.size()) {
        slot_count *= 2;
        --plan.slot_shift;
    }
    plan.slots.resize(slot_count);
    for (std::size_t index = 0; index < plan.values.size(); ++index) {
        std::size_t slot = plan.slot_of(plan.values[index]);
        while (plan.slots[slot].index != HashSlot::no_index) {
            slot = (slot + 1) & (slot_count - 1);
        }
        plan.slots[slot] = {plan.values[index], static_cast<std::uint32_t>(index)};
    }
    for (const HashTable& table : {hash_maps.old_vs_new, hash_maps.old_vs_new13}) {
        for (const CharacterHashes& character : table) {
            for (const HashPair& pair : character.pairs) {
                const bool trigger =
                    character.character == "Tesmor" && (pair.old_hash == "affc2fc3" || pair.old_hash == "ead048c8");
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
    static const RewritePlan plan = make_rewrite_plan();
    return plan;
}

// 0x80 in each byte of `word` that is zero, and nothing else.
constexpr std::uint64_t zero_bytes(std::uint64_t word)
{
    constexpr std::uint64_t low_bits = 0x7F7F7F7F7F7F7F7FULL;
    return ~(((word & low_bits) + low_bits) | word | low_bits);
}

// Calls `found` with each hash line of `text`, in order. Every line start
// (the text's start and each byte after a line feed) that holds an "h" is
// looked at.
template <typename Found>
void scan_hash_lines(std::string_view text, Found&& found)
{
    const char* data = text.data();
    const std::size_t size = text.size();
    const auto look_at = [&](std::size_t begin) {
        if (const std::optional<HashLine> line = hash_line_at(text, begin)) {
            found(*line);
        }
    };
    if (size > 0 && is_ascii_letter(data[0], 'h')) {
        look_at(0);
    }
    // A byte is looked at when it is an "h" or "H" and the byte before it a
    // line feed. The loops below take the text in blocks, each one picking
    // up where the one before stopped.
    std::size_t pos = 0;
    const auto after_line_feed = [&] { return pos > 0 && data[pos - 1] == '\n'; };
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
    {
        // 64 bytes at a time, one mask bit per byte.
        const __m128i line_feeds = _mm_set1_epi8('\n');
        const __m128i case_bits = _mm_set1_epi8(0x20);
        const __m128i letters_h = _mm_set1_epi8('h');
        std::uint64_t carry = after_line_feed() ? 1 : 0;
        for (; size - pos >= 64; pos += 64) {
            std::uint64_t line_feed_mask = 0;
            std::uint64_t h_mask = 0;
            for (unsigned part = 0; part < 4; ++part) {
                const __m128i block =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos + std::size_t{16} * part));
                const auto line_feed_bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, line_feeds)));
                const auto h_bits =
                    static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(block, case_bits), letters_h)));
                line_feed_mask |= static_cast<std::uint64_t>(line_feed_bits) << (16U * part);
                h_mask |= static_cast<std::uint64_t>(h_bits) << (16U * part);
            }
            std::uint64_t starts = ((line_feed_mask << 1U) | carry) & h_mask;
            carry = line_feed_mask >> 63U;
            while (starts != 0) {
                look_at(pos + static_cast<std::size_t>(std::countr_zero(starts)));
                starts &= starts - 1;
            }
        }
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        // Eight bytes at a time, one mark (0x80) per byte.
        constexpr std::uint64_t line_feeds = 0x0A0A0A0A0A0A0A0AULL;
        constexpr std::uint64_t case_bits = 0x2020202020202020ULL;
        constexpr std::uint64_t letters_h = 0x6868686868686868ULL;
        std::uint64_t carry = after_line_feed() ? 0x80 : 0;
        for (; size - pos >= 8; pos += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, data + pos, 8);
            const std::uint64_t line_feed_marks = zero_bytes(word ^ line_feeds);
            std::uint64_t starts = ((line_feed_marks << 8U) | carry) & zero_bytes((word | case_bits) ^ letters_h);
            carry = line_feed_marks >> 56U;
            while (starts != 0) {
                look_at(pos + static_cast<std::size_t>(std::countr_zero(starts)) / 8);
                starts &= starts - 1;
            }
        }
    }
    for (; pos < size; ++pos) {
        if (after_line_feed() && is_ascii_letter(data[pos], 'h')) {
            look_at(pos);
        }
    }
}

// A hash line whose hash the tables name, with that hash's index.
struct TableLine {
    std::size_t begin;
    std::size_t end;
    std::size_t hash;
};

// The lines that started with one table hash, all of which hold the same hash
// at every step.
struct LineGroup {
    std::size_t current;  // the index of the hash the group holds now
    bool rewritten = false;
};

// Per table hash: the lines holding it now, and its group (if lines started
// with it).
struct HashState {
    std::size_t count = 0;
    std::size_t group = no_group;

    static constexpr std::size_t no_group = static_cast<std::size_t>(-1);
};

// "Found {hash} ({count} valid occurrences) ------> {outcome}!"
void report_found(Report& report, std::string_view hash, std::size_t count, std::string_view outcome,
                  std::string_view label)
{
    std::string message;
    message.reserve(96 + label.size());
    message.append("Found ")
        .append(hash)
        .append(" (")
        .append(std::to_string(count))
        .append(" valid occurrences) ------> ")
        .append(outcome)
        .append(label)
        .append("!");
    log_message(report, message);
}

void report_match(Report& report, const IndexedPair& pair, std::size_t count)
{
    const std::string outcome = "Match! to " + std::string(pair.pair->new_hash) + " for ";
    report_found(report, pair.pair->old_hash, count, outcome, pair.label);
}

void report_already_remapped(Report& report, const IndexedPair& pair, std::size_t count)
{
    report_found(report, pair.pair->new_hash, count, "Already remapped for ", pair.label);
}

// The bounds of a line, without its line feed.
struct LineRange {
    std::size_t start;
    std::size_t end;
};

// The first line that, trimmed of white space, begins with the checksum key:
// the first place where the key stands after nothing but white space on its
// line. Linear in the text's length: a line is given up at its first key that
// stands after something else, as every later key on it does too, and each
// byte is looked at a bounded number of times.
std::optional<LineRange> checksum_line_range(std::string_view text)
{
    std::size_t line_start = 0;  // the start of a line at or before the next key
    for (std::size_t key = find_text(text, checksum_key); key != std::string_view::npos;
         key = find_text(text, checksum_key, line_start)) {
        const std::size_t line_feed = text.substr(line_start, key - line_start).rfind('\n');
        const std::size_t start = line_feed == std::string_view::npos ? line_start : line_start + line_feed + 1;
        const std::size_t next_line_feed = text.find('\n', key);
        const std::size_t end = next_line_feed == std::string_view::npos ? text.size() : next_line_feed;
        if (skip_white_space(text, start) == key) {
            return LineRange{start, end};
        }
        if (end == text.size()) {
            break;
        }
        line_start = end + 1;
    }
    return std::nullopt;
}

// The checksum step on `text` itself: sets the first checksum line and
// reports what it did.
void set_checksum_line(std::string& text, Report& report)
{
    const std::optional<LineRange> line = checksum_line_range(text);
    if (!line) {
        log_message(report, "Warning: shapekey_checksum line not found for Tesmor");
    } else if (std::string_view(text).substr(line->start, line->end - line->start) == checksum_line) {
        log_message(report, "shapekey_checksum for Tesmor already up to date");
    } else {
        text.replace(line->start, line->end - line->start, checksum_line);
        log_message(report, "Updated shapekey_checksum for Tesmor");
    }
}

}  // namespace

std::vector<HashLine> find_hash_lines(std::string_view text)
{
    std::vector<HashLine> lines;
    scan_hash_lines(text, [&lines](const HashLine& line) { lines.push_back(line); });
    return lines;
}

HashRewrite rewrite_hash_lines(std::string_view text, Report& report)
{
    const RewritePlan& plan = rewrite_plan();
    const std::size_t hash_count = plan.values.size();

    // Lines whose hash no table names are never touched: only the others
    // take part, grouped by the hash they started with. All lines of a group
    // hold the same hash at every step, so the pairs work on groups.
    std::vector<HashState> hashes(hash_count);
    std::vector<LineGroup> groups;
    std::vector<TableLine> lines;
    lines.reserve(16 + text.size() / 256);
    scan_hash_lines(text, [&](const HashLine& line) {
        if (const std::optional<std::size_t> index = plan.index_of(line.value)) {
            lines.push_back({line.begin, line.end, *index});
            HashState& hash = hashes[*index];
            if (hash.count++ == 0) {
                hash.group = groups.size();
                groups.push_back({*index});
            }
        }
    });

    HashRewrite result;
    for (const IndexedPair& pair : plan.pairs) {
        const std::size_t old_count = hashes[pair.old_index].count;
        if (old_count > 0) {
            for (LineGroup& group : groups) {
                if (group.current == pair.old_index) {
                    group.current = pair.new_index;
                    group.rewritten = true;
                }
            }
            hashes[pair.new_index].count += old_count;
            hashes[pair.old_index].count = 0;
            report_match(report, pair, old_count);
            result.checksum_trigger = result.checksum_trigger || pair.checksum_trigger;
        } else if (const std::size_t new_count = hashes[pair.new_index].count; new_count > 0) {
            report_already_remapped(report, pair, new_count);
            result.checksum_trigger = result.checksum_trigger || pair.checksum_trigger;
        }
    }

    // Rebuild the text once, with every rewritten line as "hash = {hash}".
    result.text.reserve(text.size() + 16);
    std::size_t copied = 0;
    for (const TableLine& line : lines) {
        const LineGroup& group = groups[hashes[line.hash].group];
        if (!group.rewritten) {
            continue;
        }
        result.text.append(text.substr(copied, line.begin - copied));
        result.text.append("hash = ");
        result.text.append(plan.texts[group.current]);
        copied = line.end;
    }
    result.text.append(text.substr(copied));
    return result;
}

std::string update_shapekey_checksum(std::string_view text, Report& report)
{
    std::string updated(text);
    set_checksum_line(updated, report);
    return updated;
}

std::string fix_hash_lines(std::string_view text, Report& report)
{
    HashRewrite rewrite = rewrite_hash_lines(text, report);
    if (rewrite.checksum_trigger) {
        set_checksum_line(rewrite.text, report);  // in place: a large text isn't copied once more
    }
    return std::move(rewrite.text);
}

}  // namespace modfix
