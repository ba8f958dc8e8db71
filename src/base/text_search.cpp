#include "base/text_search.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define MODFIX_TEXT_SEARCH_SSE2 1
#endif

namespace modfix {

std::size_t find_text(std::string_view text, std::string_view needle, std::size_t from)
{
#if defined(MODFIX_TEXT_SEARCH_SSE2)
    constexpr std::size_t block = 16;
    if (needle.size() >= 2 && from <= text.size() && text.size() - from >= needle.size() + block) {
        // Sixteen places at a time: a place is a candidate when it holds the
        // needle's first byte and the byte where the needle ends holds its
        // last one; only candidates are compared in full.
        const std::size_t last = needle.size() - 1;
        const char* data = text.data();
        const __m128i firsts = _mm_set1_epi8(needle.front());
        const __m128i lasts = _mm_set1_epi8(needle.back());
        std::size_t pos = from;
        for (; pos + last + block <= text.size(); pos += block) {
            const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
            const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos + last));
            auto candidates = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(starts, firsts), _mm_cmpeq_epi8(ends, lasts))));
            while (candidates != 0) {
                const std::size_t at = pos + static_cast<std::size_t>(std::countr_zero(candidates));
                if (std::memcmp(data + at + 1, needle.data() + 1, last - 1) == 0) {
                    return at;
                }
                candidates &= candidates - 1;
            }
        }
        return text.find(needle, pos);  // the places left, fewer than a block
    }
#endif
    return text.find(needle, from);
}

#if defined(MODFIX_TEXT_SEARCH_SSE2)

namespace {

// The first and last bytes of `Count` needles of two bytes or more, each
// repeated across a vector of sixteen.
template <std::size_t Count>
struct BlockNeedles {
    __m128i firsts[Count];
    __m128i lasts[Count];
    std::size_t ends_at[Count];  // where each needle's last byte stands

    // Needle i's candidates among the sixteen places at `at`: each byte set
    // where the place holds the needle's first byte and the place where the
    // needle would end its last one. `starts` holds the sixteen bytes at `at`.
    [[nodiscard]] __m128i candidates(std::size_t i, const char* at, __m128i starts) const
    {
        const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + ends_at[i]));
        return _mm_and_si128(_mm_cmpeq_epi8(starts, firsts[i]), _mm_cmpeq_epi8(ends, lasts[i]));
    }

    // Every needle's candidates at `at` in one vector, each needle's
    // comparisons unrolled, so that the vectors stay in registers.
    template <std::size_t... I>
    [[nodiscard]] __m128i any_candidates(const char* at, __m128i starts, std::index_sequence<I...> /*all*/) const
    {
        __m128i any = _mm_setzero_si128();
        ((any = _mm_or_si128(any, candidates(I, at, starts))), ...);
        return any;
    }
};

// held_texts() for `Count` needles of two bytes or more, with a text at
// least a block longer than the longest: as in find_text, each block is
// loaded once for all needles, and only a block with a candidate for some
// needle is looked at needle by needle. `from` is left at the first place not
// looked at for the needles that are not held.
template <std::size_t Count>
std::uint32_t held_in_blocks(std::string_view text, std::span<const std::string_view> needles, std::size_t longest,
                             std::size_t& from)
{
    constexpr std::size_t block = 16;
    constexpr std::uint32_t all = (std::uint32_t{1} << Count) - 1;
    const char* data = text.data();
    BlockNeedles<Count> blocks{};
    for (std::size_t i = 0; i < Count; ++i) {
        blocks.firsts[i] = _mm_set1_epi8(needles[i].front());
        blocks.lasts[i] = _mm_set1_epi8(needles[i].back());
        blocks.ends_at[i] = needles[i].size() - 1;
    }
    std::uint32_t held = 0;
    std::size_t pos = from;  // kept in a register, not in `from`
    for (; pos + longest + block <= text.size() + 1; pos += block) {
        const char* at = data + pos;
        const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        // Most blocks hold no candidate for any needle: one mask tells.
        if (_mm_movemask_epi8(blocks.any_candidates(at, starts, std::make_index_sequence<Count>{})) == 0) [[likely]] {
            continue;
        }
        for (std::size_t i = 0; i < Count; ++i) {
            if ((held & (std::uint32_t{1} << i)) != 0) {
                continue;
            }
            for (auto c = static_cast<unsigned>(_mm_movemask_epi8(blocks.candidates(i, at, starts))); c != 0;
                 c &= c - 1) {
                const std::size_t place = pos + static_cast<std::size_t>(std::countr_zero(c));
                if (std::memcmp(data + place + 1, needles[i].data() + 1, blocks.ends_at[i] - 1) == 0) {
                    held |= std::uint32_t{1} << i;
                    break;
                }
            }
        }
        if (held == all) {
            break;
        }
    }
    from = pos;
    return held;
}

using HeldInBlocks = std::uint32_t (*)(std::string_view, std::span<const std::string_view>, std::size_t, std::size_t&);

// held_in_blocks() by the count of needles, 1 to 4.
constexpr HeldInBlocks held_in_blocks_for[] = {nullptr, held_in_blocks<1>, held_in_blocks<2>, held_in_blocks<3>,
                                               held_in_blocks<4>};

}  // namespace

#endif

std::uint32_t held_texts(std::string_view text, std::span<const std::string_view> needles)
{
    if (needles.size() > 32) {
        throw std::invalid_argument("held_texts: more than 32 needles");
    }
    std::uint32_t held = 0;
    std::size_t from = 0;  // every place before it was looked at for every needle not held
#if defined(MODFIX_TEXT_SEARCH_SSE2)
    constexpr std::size_t block = 16;
    std::size_t longest = 0;
    bool in_blocks = true;
    for (const std::string_view needle : needles) {
        in_blocks = in_blocks && needle.size() >= 2;
        longest = std::max(longest, needle.size());
    }
    // Up to four needles at once; more are searched one by one below.
    if (in_blocks && !needles.empty() && needles.size() < std::size(held_in_blocks_for)
        && text.size() >= longest + block) {
        held = held_in_blocks_for[needles.size()](text, needles, longest, from);
    }
#endif
    for (std::size_t i = 0; i < needles.size(); ++i) {  // what is left: the places after the blocks, or every place
        if ((held & (std::uint32_t{1} << i)) == 0 && find_text(text, needles[i], from) != std::string_view::npos) {
            held |= std::uint32_t{1} << i;
        }
    }
    return held;
}

}  // namespace modfix
