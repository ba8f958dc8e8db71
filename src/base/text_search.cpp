#include "base/text_search.h"

#include <bit>
#include <cstring>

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

}  // namespace modfix
