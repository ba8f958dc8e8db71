/*
 * Checks find_hash_lines and fix_hash_lines against a slow reference on generated texts, then
 * fix_hash_lines alone on worked examples and on very long lines. In the reference, hash_line_end
 * alone decides what a hash line is; counting, replacing and the expected line positions all go
 * through it. reference_fix applies the table pairs in order and then handles the checksum line,
 * giving the text and messages to expect. TextMaker supplies the inputs, a mix of real hash lines,
 * near misses and loose fragments, and the flags in the comparison test show that each kind of
 * message came up.
 */
#include "fixes/hash_fix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "fixes/hash_maps.h"

#include "support/recording_report.h"

#include "support/white_space_list.h"

namespace modfix {
namespace {

// ---------------------------------------------------------------------------
// A deliberately plain reference: every pair of both tables runs over the
// whole text in turn, rewriting it before the next pair looks at it. It
// shares no code with the program besides the tables.

constexpr std::string_view checksum_key = "$\\DREXv1\\shapekey_checksum";
// This begins with checksum_key, and the reference compares a whole line with it to tell an
// up-to-date line from one to rewrite.
constexpr std::string_view checksum_line = "$\\DREXv1\\shapekey_checksum = 1876";

using testing::white_space_code_points;

// The length is in bytes, 1 to 4, so that skip_white_space can step over a whole character.
struct Decoded {
    char32_t code_point;
    std::size_t length;
};

// The character at `pos` of valid UTF-8.
Decoded decode_at(std::string_view text, std::size_t pos)
{
    // The step through unsigned char matters where char is signed: byte 0xC2 would otherwise be
    // extended to a huge value and fail the range checks below.
    const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[pos + i])); };
    const char32_t first = byte(0);
    if (first < 0x80) {
        return {first, 1};
    }
    // Two bytes: C2 A0 gives (0x02 << 6) | 0x20 = 0xA0, the no-break space.
    if (first < 0xE0) {
        return {((first & 0x1FU) << 6U) | (byte(1) & 0x3FU), 2};
    }
    // Three bytes: E3 80 80 gives 0x3 << 12 = 0x3000, the ideographic space.
    if (first < 0xF0) {
        return {((first & 0x0FU) << 12U) | ((byte(1) & 0x3FU) << 6U) | (byte(2) & 0x3FU), 3};
    }
    // Whatever is left is taken as four bytes long. Nothing checks the following bytes, so `pos`
    // has to be at the start of a complete character. The callers see to that: they begin at a
    // line's start, after "hash" or after "=".
    return {((first & 0x07U) << 18U) | ((byte(1) & 0x3FU) << 12U) | ((byte(2) & 0x3FU) << 6U) | (byte(3) & 0x3FU), 4};
}

// Returns the first position that holds no white space, or text.size() when there is none. The
// list alone decides what to skip; a line feed gets no special treatment here, which is how a hash
// line can run over a line break.
std::size_t skip_white_space(std::string_view text, std::size_t pos)
{
    while (pos < text.size()) {
        const Decoded next = decode_at(text, pos);
        if (std::find(white_space_code_points.begin(), white_space_code_points.end(), next.code_point)
            == white_space_code_points.end()) {
            break;
        }
        pos += next.length;
    }
    return pos;
}

// Changes ASCII letters only and, unlike std::tolower, does not depend on the locale. Bytes of
// longer UTF-8 characters pass through unchanged.
char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Knows lower-case digits only, so callers pass the character through lower() first.
bool is_hex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// The end of the hash line that begins at `pos`, when one does and holds
// `hash` (lower case; empty for any hash).
std::optional<std::size_t> hash_line_end(std::string_view text, std::size_t pos, std::string_view hash)
{
    // Only the start of the text or the byte after a line feed counts as a line start. An indented
    // "hash" fails here, and so does one right after a byte-order mark.
    if (pos != 0 && text[pos - 1] != '\n') {
        return std::nullopt;
    }
    // The size is checked for each letter, so a text that ends in "has" is turned down without a
    // read past its end.
    for (const char c : std::string_view("hash")) {
        if (pos >= text.size() || lower(text[pos]) != c) {
            return std::nullopt;
        }
        ++pos;
    }
    pos = skip_white_space(text, pos);
    if (pos >= text.size() || text[pos] != '=') {
        return std::nullopt;
    }
    pos = skip_white_space(text, pos + 1);
    // `pos` is at most text.size() here, because skip_white_space stops there, so the unsigned
    // subtraction can't wrap.
    if (text.size() - pos < 8) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < 8; ++i) {
        const char c = lower(text[pos + i]);
        // A hash that isn't empty needs eight lower-case digits, since hash[i] is read for each i
        // up to 7 and compared with the lowered character.
        if (!is_hex(c) || (!hash.empty() && c != hash[i])) {
            return std::nullopt;
        }
    }
    // What follows the eighth digit is not looked at. "hash = 83ced9f7ab" is therefore a hash line
    // that ends before "ab", and a rewrite leaves "ab" in place.
    return pos + 8;
}

std::size_t count_hash_lines(std::string_view text, std::string_view hash)
{
    std::size_t count = 0;
    // Going on byte by byte after a match can't count anything twice: past its "hash", a match
    // holds only white space, "=" and hex digits, so no other match can begin inside it.
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        if (hash_line_end(text, pos, hash)) {
            ++count;
        }
    }
    return count;
}

// Writes each matching line in the one form "hash = " plus the new hash, whatever its case and
// spacing were. White space inside the match is lost, line breaks included: "hash\n= 83ced9f7"
// becomes the single line "hash = 82aa82e1".
std::string replace_hash_lines(std::string_view text, std::string_view old_hash, std::string_view new_hash)
{
    std::string result;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // The line start is judged in the input, not in the result built so far, so a replacement
        // has no effect on later matches in the same pass.
        if (const std::optional<std::size_t> end = hash_line_end(text, pos, old_hash)) {
            result += "hash = ";
            result += new_hash;
            pos = *end;
        } else {
            result += text[pos];
            ++pos;
        }
    }
    return result;
}

std::vector<std::string> split_lines(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The loop includes pos == text.size() to keep the last piece, even an empty one. "a\n" gives
    // "a" and "", and joining them with line feeds restores the text exactly. An empty text gives
    // one empty line.
    for (std::size_t pos = 0; pos <= text.size(); ++pos) {
        if (pos == text.size() || text[pos] == '\n') {
            lines.emplace_back(text.substr(start, pos - start));
            start = pos + 1;
        }
    }
    return lines;
}

struct Outcome {
    std::string text;
    std::vector<std::string> messages;
};

// The order of tables and pairs is part of the result, because each pair works on the text the
// pairs before it left. 86b95122 becomes 00120eee under the first table and 86b95122 again under
// the second, with a message for each step.
Outcome reference_fix(std::string_view input)
{
    Outcome out{std::string(input), {}};
    bool trigger = false;
    for (const HashTable& table : {hash_maps.old_vs_new, hash_maps.old_vs_new13}) {
        for (const CharacterHashes& character : table) {
            for (const HashPair& pair : character.pairs) {
                // Messages for this one old hash carry a fixed list of names in place of the
                // table's character name.
                const std::string label =
                    pair.old_hash == "435d999a" ? "Quessa, ArvoLen, Emberil, Quessa" : std::string(character.character);
                // Only these two of the Tesmor pairs lead to the checksum step; other pairs for
                // the same character leave the checksum line alone.
                const bool calls_for_checksum =
                    character.character == "Tesmor" && (pair.old_hash == "affc2fc3" || pair.old_hash == "ead048c8");
                // The new hash is counted only when the old one is absent, so a pair gives at most
                // one message. A line rewritten by an earlier pair counts too: once 95caeb9c has
                // become 250c59b6, the pair fc40048f to 250c59b6 reports it as already remapped.
                if (const std::size_t count = count_hash_lines(out.text, pair.old_hash); count > 0) {
                    out.text = replace_hash_lines(out.text, pair.old_hash, pair.new_hash);
                    out.messages.push_back("Found " + std::string(pair.old_hash) + " (" + std::to_string(count)
                                           + " valid occurrences) ------> Match! to " + std::string(pair.new_hash)
                                           + " for " + label + "!");
                    // Once set, the trigger stays set through both tables. The branch for hashes
                    // already remapped sets it as well, so a text with new hashes still gets its
                    // checksum line updated.
                    trigger = trigger || calls_for_checksum;
                } else if (const std::size_t already = count_hash_lines(out.text, pair.new_hash); already > 0) {
                    out.messages.push_back("Found " + std::string(pair.new_hash) + " (" + std::to_string(already)
                                           + " valid occurrences) ------> Already remapped for " + label + "!");
                    trigger = trigger || calls_for_checksum;
                }
            }
        }
    }
    if (!trigger) {
        return out;
    }
    // The split comes after all pairs have run, since a replacement can join two lines into one.
    std::vector<std::string> lines = split_lines(out.text);
    // Only the start of the line matters for "begins with", so trimming the
    // front is enough.
    const auto checksum = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        // Only the beginning is compared, so a line that goes on with "_other = 3" right after the
        // key also counts as the checksum line. find_if stops at the first such line, and later
        // ones stay as they are.
        return std::string_view(line).substr(skip_white_space(line, 0)).starts_with(checksum_key);
    });
    if (checksum == lines.end()) {
        out.messages.emplace_back("Warning: shapekey_checksum line not found for Tesmor");
        return out;
    }
    // The comparison is exact. An indented line with the value 1876, or one with a comment after
    // it, is not up to date and gets rewritten.
    if (*checksum == checksum_line) {
        out.messages.emplace_back("shapekey_checksum for Tesmor already up to date");
        return out;
    }
    *checksum = checksum_line;
    out.messages.emplace_back("Updated shapekey_checksum for Tesmor");
    // The lines are copies, so clearing the text they came from does not affect them. Joining with
    // a line feed before every line but the first undoes split_lines and keeps the text's ending,
    // with or without a final line feed.
    out.text.clear();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out.text += (i == 0 ? "" : "\n") + lines[i];
    }
    return out;
}

// ---------------------------------------------------------------------------
// Generated texts.

std::vector<std::string_view> table_hashes()
{
    // Old and new hashes both go in, so that generated texts lead to matches as well as to hashes
    // already remapped.
    std::vector<std::string_view> hashes;
    for (const HashTable& table : {hash_maps.old_vs_new, hash_maps.old_vs_new13}) {
        for (const CharacterHashes& character : table) {
            for (const HashPair& pair : character.pairs) {
                hashes.push_back(pair.old_hash);
                hashes.push_back(pair.new_hash);
            }
        }
    }
    return hashes;
}

// Hashes whose pairs interact: round trips, the shared new hash, the
// checksum triggers and the relabelled pair.
constexpr std::array<std::string_view, 12> entangled_hashes{
    "86b95122", "00120eee", "e56f82b1", "e50849e0", "95caeb9c", "fc40048f",
    "250c59b6", "affc2fc3", "82d39ecb", "ead048c8", "068dd115", "435d999a",
};

// Each call to text() moves the random generator on, so the text of a given round depends on the
// seed and on all the texts made before it.
class TextMaker {
public:
    explicit TextMaker(std::uint32_t seed) : random_(seed), hashes_(table_hashes()) {}

    std::string text()
    {
        // A byte-order mark in front means that a hash line coming first no longer stands at a
        // line start.
        std::string result = chance(5) ? "\xEF\xBB\xBF" : "";
        const std::size_t lines = 1 + below(10);
        for (std::size_t i = 0; i < lines; ++i) {
            result += (i == 0 ? "" : "\n") + line();
        }
        if (chance(60)) {
            result += '\n';
        }
        return result;
    }

private:
    // Gives 0 to bound - 1. The bound must not be zero, as the remainder would be undefined.
    std::size_t below(std::size_t bound) { return random_() % bound; }
    bool chance(std::size_t percent) { return below(100) < percent; }

    // Each entry is equally likely, so the lists below repeat an entry to make it more frequent:
    // "=" fills four of the six places in `equals`.
    template <std::size_t N>
    std::string pick(const std::array<std::string_view, N>& choices)
    {
        return std::string(choices[below(N)]);
    }

    // Expects lower-case input: it only turns letters to upper case, each with an even chance, and
    // leaves digits alone.
    std::string random_case(std::string_view text)
    {
        std::string result(text);
        for (char& c : result) {
            if (c >= 'a' && c <= 'z' && chance(50)) {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
        return result;
    }

    std::string hash()
    {
        // Half of the hashes come from the tables and three in ten from the entangled ones, which
        // would otherwise rarely meet in one text. The rest are eight random digits.
        const std::size_t kind = below(10);
        if (kind < 5) {
            return random_case(hashes_[below(hashes_.size())]);
        }
        if (kind < 8) {
            return random_case(pick(entangled_hashes));
        }
        std::string digits;
        for (int i = 0; i < 8; ++i) {
            // The literal holds 22 characters, so below(22) never picks its terminating null.
            digits += "0123456789abcdefABCDEF"[below(22)];
        }
        return digits;
    }

    // Joins up to two picks, either of which may be empty. Line feeds among the choices spread a
    // hash line over several lines, and the zero width space spoils it.
    std::string white_space()
    {
        static constexpr std::array<std::string_view, 14> choices{
            "",
            "",
            " ",
            "  ",
            "\t",
            "\n",
            "\x0B",
            "\n\n",
            " \n ",
            "\xC2\xA0",
            "\xE3\x80\x80",
            "\xE2\x80\xAF",
            "\xC2\x85",
            "\xE2\x80\x8B",  // last: not white space
        };
        std::string result;
        const std::size_t count = below(3);
        for (std::size_t i = 0; i < count; ++i) {
            result += pick(choices);
        }
        return result;
    }

    // Builds lines that are mostly valid, with one departure or more mixed in at times: an indent,
    // a misspelt word, a wrong sign or a digit too few.
    std::string hash_line()
    {
        static constexpr std::array<std::string_view, 8> words{"hash", "hash", "HASH", "HaSh",
                                                               "hAsH", "hash", "hsh",  "hashes"};
        static constexpr std::array<std::string_view, 4> indents{" ", "\t", "   ", "\xE3\x80\x80"};
        static constexpr std::array<std::string_view, 6> equals{"=", "=", "=", "=", "==", ":"};
        // The last tail starts another hash line and leaves it without digits, so the search has
        // to cope with whatever comes next, or with the end of the text.
        static constexpr std::array<std::string_view, 7> tails{"ab",       "0", "  ; was here", " ",
                                                               "\xC2\xA0", "g", "\nhash = "};
        std::string line = chance(15) ? pick(indents) : "";
        line += pick(words) + white_space() + pick(equals) + white_space();
        // Seven digits are not always too few: the tail "ab" or "0" can supply the eighth.
        line += chance(5) ? hash().substr(0, 7) : hash();
        if (chance(30)) {
            line += pick(tails);
        }
        return line;
    }

    std::string line()
    {
        // " = 1876" without an indent gives exactly the up-to-date line. The other values come
        // close to it or differ in spacing, length or what follows, and so call for a rewrite.
        static constexpr std::array<std::string_view, 8> checksum_values{
            " = 5", " = 1876", "=1876", " = 1876 ; kept", "", " = 12\t", "_other = 3", " = 18",
        };
        static constexpr std::array<std::string_view, 4> checksum_indents{"", "", "  ", "\t\xC2\xA0"};
        static constexpr std::array<std::string_view, 16> fragments{
            "hash",
            "HaSh",
            " ",
            "\t",
            "\n",
            "=",
            "\xC2\xA0",
            "\xE3\x80\x80",
            "; comment ",
            "[TextureOverrideBody]",
            "x",
            "7",
            "ab",
            "$\\DREXv1\\shapekey_checksum = 5",
            "filename = Textures/a.dds",
            "\xEF\xBB\xBF",
        };
        // Five in ten are hash lines, two are checksum lines, two are loose fragments that may
        // happen to form either, and one is empty.
        const std::size_t kind = below(10);
        if (kind < 5) {
            return hash_line();
        }
        if (kind < 7) {
            return pick(checksum_indents) + std::string(checksum_key) + pick(checksum_values);
        }
        if (kind < 9) {
            std::string soup;
            const std::size_t count = 1 + below(6);
            for (std::size_t i = 0; i < count; ++i) {
                soup += chance(20) ? hash() : pick(fragments);
            }
            return soup;
        }
        return "";
    }

    std::mt19937 random_;
    std::vector<std::string_view> hashes_;
};

// The text with bytes outside printable ASCII written as \xNN, for failure
// reports.
std::string visible(std::string_view text)
{
    std::string result;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped too, as \x5C, so that a "\x" in the output can only be an
        // escape. Line feeds become \x0A, which keeps a failing input on one line.
        if (byte >= 0x20 && byte < 0x7F && c != '\\') {
            result += c;
        } else {
            static constexpr std::string_view digits = "0123456789ABCDEF";
            result += "\\x";
            // The upper four bits give the first digit and the lower four the second: byte 0xC2 is
            // written as \xC2. The byte is unsigned, so the index stays within 0 to 15.
            result += digits[byte >> 4U];
            result += digits[byte & 0x0FU];
        }
    }
    return result;
}

TEST(HashFix, MatchesPairByPairRewritingOnGeneratedTexts)
{
    TextMaker maker(20240611U);
    bool saw_match = false;
    bool saw_already = false;
    bool saw_updated = false;
    bool saw_up_to_date = false;
    bool saw_missing = false;
    for (int round = 0; round < 3000; ++round) {
        const std::string input = maker.text();
        SCOPED_TRACE("round " + std::to_string(round) + ": \"" + visible(input) + "\"");

        std::vector<HashLine> expected_lines;
        for (std::size_t pos = 0; pos < input.size(); ++pos) {
            // The empty hash accepts any eight digits, so hashes that are in neither table are
            // expected here as well.
            if (const std::optional<std::size_t> end = hash_line_end(input, pos, {})) {
                std::uint32_t value = 0;
                for (std::size_t i = *end - 8; i < *end; ++i) {
                    const char c = lower(input[i]);
                    // Each digit shifts the value by four bits, so 83ced9f7 grows from 0x8 to 0x83
                    // to 0x83c and so on. Eight digits fill the 32 bits exactly and none is lost.
                    value = (value << 4U) | static_cast<std::uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
                }
                expected_lines.push_back({pos, *end, value});
            }
        }
        const std::vector<HashLine> lines = find_hash_lines(input);
        // This has to stop the test on a mismatch, because the loop below indexes both lists by
        // the length of one.
        ASSERT_EQ(lines.size(), expected_lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            ASSERT_EQ(lines[i].begin, expected_lines[i].begin) << "line " << i;
            ASSERT_EQ(lines[i].end, expected_lines[i].end) << "line " << i;
            ASSERT_EQ(lines[i].value, expected_lines[i].value) << "line " << i;
        }

        const Outcome expected = reference_fix(input);
        // A new report for each round keeps the messages of earlier rounds out of the comparison,
        // which checks their order as well as their wording.
        testing::RecordingReport report;
        const std::string text = fix_hash_lines(input, report);
        ASSERT_EQ(visible(text), visible(expected.text));
        ASSERT_EQ(report.lines, expected.messages);

        for (const std::string& message : expected.messages) {
            saw_match = saw_match || message.find("Match!") != std::string::npos;
            saw_already = saw_already || message.find("Already remapped") != std::string::npos;
            saw_updated = saw_updated || message == "Updated shapekey_checksum for Tesmor";
            saw_up_to_date = saw_up_to_date || message == "shapekey_checksum for Tesmor already up to date";
            saw_missing = saw_missing || message == "Warning: shapekey_checksum line not found for Tesmor";
        }
    }
    // The generator has to reach every outcome for the comparison to mean
    // anything.
    EXPECT_TRUE(saw_match);
    EXPECT_TRUE(saw_already);
    EXPECT_TRUE(saw_updated);
    EXPECT_TRUE(saw_up_to_date);
    EXPECT_TRUE(saw_missing);
}

// ---------------------------------------------------------------------------
// Worked examples.

struct Example {
    std::string_view name;
    std::string_view input;
    std::string_view text;
    std::vector<std::string> messages;
};

TEST(HashFix, WorkedExamples)
{
    // Some literals are split after an escape because \x takes in every hex digit that follows:
    // "\x83" directly before "83ced9f7" would be read as one oversized number.
    const std::vector<Example> examples = {
        {"any case at a line start",
         "[A]\nHASH=83CED9F7\n",
         "[A]\nhash = 82aa82e1\n",
         {"Found 83ced9f7 (1 valid occurrences) ------> Match! to 82aa82e1 for Lurenne!"}},
        {"indented line is no hash line", "   hash = 83ced9f7\n", "   hash = 83ced9f7\n", {}},
        {"hash after other text on the line", "x hash = 83ced9f7\n", "x hash = 83ced9f7\n", {}},
        {"trailing characters stay",
         "hash = 83ced9f7ab ; body\n",
         "hash = 82aa82e1ab ; body\n",
         {"Found 83ced9f7 (1 valid occurrences) ------> Match! to 82aa82e1 for Lurenne!"}},
        {"white space over a line break",
         "hash\n= 83ced9f7\nrun = x\n",
         "hash = 82aa82e1\nrun = x\n",
         {"Found 83ced9f7 (1 valid occurrences) ------> Match! to 82aa82e1 for Lurenne!"}},
        {"non-ASCII white space",
         "hash\xC2\xA0=\xE3\x80\x80\xE2\x80\x83"
         "83ced9f7\n",
         "hash = 82aa82e1\n",
         {"Found 83ced9f7 (1 valid occurrences) ------> Match! to 82aa82e1 for Lurenne!"}},
        {"zero width space is no white space",
         "hash =\xE2\x80\x8B"
         "83ced9f7\n",
         "hash =\xE2\x80\x8B"
         "83ced9f7\n",
         {}},
        {"every line counted",
         "hash = 83ced9f7\nHash = 83CED9F7\n   hash = 83ced9f7\n",
         "hash = 82aa82e1\nhash = 82aa82e1\n   hash = 83ced9f7\n",
         {"Found 83ced9f7 (2 valid occurrences) ------> Match! to 82aa82e1 for Lurenne!"}},
        {"no line start before a byte-order mark",
         "\xEF\xBB\xBFhash = 83ced9f7\nhash = 83ced9f7",
         "\xEF\xBB\xBFhash = 83ced9f7\nhash = 82aa82e1",
         {"Found 83ced9f7 (1 valid occurrences) ------> Match! to 82aa82e1 for Lurenne!"}},
        {"round trip through both tables",
         "Hash=86B95122\n",
         "hash = 86b95122\n",
         {"Found 86b95122 (1 valid occurrences) ------> Match! to 00120eee for Quessa!",
          "Found 00120eee (1 valid occurrences) ------> Match! to 86b95122 for Quessa!"}},
        {"already remapped, then back",
         "hash = 00120eee\n",
         "hash = 86b95122\n",
         {"Found 00120eee (1 valid occurrences) ------> Already remapped for Quessa!",
          "Found 00120eee (1 valid occurrences) ------> Match! to 86b95122 for Quessa!"}},
        {"two old hashes onto one new hash",
         "hash = 95caeb9c\nhash = fc40048f\n",
         "hash = 250c59b6\nhash = 250c59b6\n",
         {"Found 95caeb9c (1 valid occurrences) ------> Match! to 250c59b6 for ArvoLen!",
          "Found fc40048f (1 valid occurrences) ------> Match! to 250c59b6 for ArvoLen!"}},
        {"a rewritten line counts as already remapped",
         "hash = 95caeb9c\n",
         "hash = 250c59b6\n",
         {"Found 95caeb9c (1 valid occurrences) ------> Match! to 250c59b6 for ArvoLen!",
          "Found 250c59b6 (1 valid occurrences) ------> Already remapped for ArvoLen!"}},
        {"relabelled pair, match",
         "hash = 435d999a\n",
         "hash = aeb47e33\n",
         {"Found 435d999a (1 valid occurrences) ------> Match! to aeb47e33 for Quessa, ArvoLen, Emberil, Quessa!"}},
        {"relabelled pair, already remapped",
         "hash = aeb47e33\n",
         "hash = aeb47e33\n",
         {"Found aeb47e33 (1 valid occurrences) ------> Already remapped for Quessa, ArvoLen, Emberil, Quessa!"}},
        {"already remapped Tesmor updates the checksum",
         "hash = 82d39ecb\nhash = 82D39ECB\n$\\DREXv1\\shapekey_checksum = 5\n",
         "hash = 82d39ecb\nhash = 82D39ECB\n$\\DREXv1\\shapekey_checksum = 1876\n",
         {"Found 82d39ecb (2 valid occurrences) ------> Already remapped for Tesmor!",
          "Updated shapekey_checksum for Tesmor"}},
        {"a Tesmor pair that doesn't touch the checksum",
         "hash = 80f8caf9\n$\\DREXv1\\shapekey_checksum = 5\n",
         "hash = e9f8341f\n$\\DREXv1\\shapekey_checksum = 5\n",
         {"Found 80f8caf9 (1 valid occurrences) ------> Match! to e9f8341f for Tesmor!"}},
        {"only the first checksum line",
         "hash = affc2fc3\n$\\DREXv1\\shapekey_checksum = 5\n$\\DREXv1\\shapekey_checksum = 6\n",
         "hash = 82d39ecb\n$\\DREXv1\\shapekey_checksum = 1876\n$\\DREXv1\\shapekey_checksum = 6\n",
         {"Found affc2fc3 (1 valid occurrences) ------> Match! to 82d39ecb for Tesmor!",
          "Updated shapekey_checksum for Tesmor"}},
        {"indented checksum line with a comment",
         "hash = ead048c8\n\t  $\\DREXv1\\shapekey_checksum = 12 ; old\nx",
         "hash = 068dd115\n$\\DREXv1\\shapekey_checksum = 1876\nx",
         {"Found ead048c8 (1 valid occurrences) ------> Match! to 068dd115 for Tesmor!",
          "Updated shapekey_checksum for Tesmor"}},
        {"indented up-to-date checksum line is rewritten",
         "hash = affc2fc3\n  $\\DREXv1\\shapekey_checksum = 1876",
         "hash = 82d39ecb\n$\\DREXv1\\shapekey_checksum = 1876",
         {"Found affc2fc3 (1 valid occurrences) ------> Match! to 82d39ecb for Tesmor!",
          "Updated shapekey_checksum for Tesmor"}},
        {"checksum already up to date",
         "$\\DREXv1\\shapekey_checksum = 1876\nhash = affc2fc3\n",
         "$\\DREXv1\\shapekey_checksum = 1876\nhash = 82d39ecb\n",
         {"Found affc2fc3 (1 valid occurrences) ------> Match! to 82d39ecb for Tesmor!",
          "shapekey_checksum for Tesmor already up to date"}},
        {"checksum line missing",
         "hash = affc2fc3\n; $\\DREXv1\\shapekey_checksum = 5\n",
         "hash = 82d39ecb\n; $\\DREXv1\\shapekey_checksum = 5\n",
         {"Found affc2fc3 (1 valid occurrences) ------> Match! to 82d39ecb for Tesmor!",
          "Warning: shapekey_checksum line not found for Tesmor"}},
    };
    for (const Example& example : examples) {
        SCOPED_TRACE(example.name);
        testing::RecordingReport report;
        EXPECT_EQ(fix_hash_lines(example.input, report), example.text);
        EXPECT_EQ(report.lines, example.messages);
    }
}

// Lines are judged by their start alone, so the many keys further along the long line must not be
// taken for the checksum line, nor keep the real one after it from being found.
TEST(HashFix, ChecksumLineSearchOverALongLineFullOfKeys)
{
    // A 2 MB line that holds the key many times, never at its start.
    std::string long_line = "; notes";
    while (long_line.size() < 2 * 1024 * 1024) {
        long_line += " x=" + std::string(checksum_key);
    }
    // This hash belongs to a pair that calls for the checksum step; without it the checksum lines
    // would not be searched for at all.
    const std::string trigger = "hash = affc2fc3\n";
    const struct {
        const char* name;
        std::string input;
        std::string text;
        std::string last_message;
    } cases[] = {
        {"the line after the long one is rewritten", trigger + long_line + "\n  " + std::string(checksum_key) + "=5\n",
         "hash = 82d39ecb\n" + long_line + "\n" + std::string(checksum_line) + "\n",
         "Updated shapekey_checksum for Tesmor"},
        {"a long line that is itself the checksum line", trigger + "\t" + std::string(checksum_key) + long_line,
         "hash = 82d39ecb\n" + std::string(checksum_line), "Updated shapekey_checksum for Tesmor"},
        {"the long line last, without a line feed", trigger + long_line, "hash = 82d39ecb\n" + long_line,
         "Warning: shapekey_checksum line not found for Tesmor"},
        {"long lines only", trigger + long_line + "\n" + long_line + "\n",
         "hash = 82d39ecb\n" + long_line + "\n" + long_line + "\n",
         "Warning: shapekey_checksum line not found for Tesmor"},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        testing::RecordingReport report;
        const std::string fixed = fix_hash_lines(example.input, report);
        EXPECT_TRUE(fixed == example.text);  // not EXPECT_EQ: a failure would print megabytes
        // back() on an empty list is undefined, so an empty report has to end the test here.
        ASSERT_FALSE(report.lines.empty());
        // The message about the hash itself comes first; the last one tells how the checksum
        // search ended.
        EXPECT_EQ(report.lines.back(), example.last_message);
    }
}

}  // namespace
}  // namespace modfix
