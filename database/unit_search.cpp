#include "database/unit_search.h"

#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvel {

namespace {

bool matchesAt(const char16_t* place, std::u16string_view needle) {
    return std::memcmp(place, needle.data(), needle.size() * sizeof(char16_t)) == 0;
}

const char16_t* findOneByOne(const char16_t* first, const char16_t* last, std::u16string_view needle) {
    const std::size_t n = needle.size();
    for (const char16_t* p = first; static_cast<std::size_t>(last - p) >= n; ++p) {
        if (*p == needle.front() && p[n - 1] == needle.back() && matchesAt(p, needle))
            return p;
    }
    return last;
}

}  // namespace

const char16_t* findUnits(const char16_t* first, const char16_t* last, std::u16string_view needle) {
    const std::size_t n = needle.size();
    if (n == 0 || static_cast<std::size_t>(last - first) < n)
        return last;
#if defined(__SSE2__)
    constexpr std::size_t kLanes = 8;
    const __m128i front = _mm_set1_epi16(static_cast<short>(needle.front()));
    const __m128i back = _mm_set1_epi16(static_cast<short>(needle.back()));
    const char16_t* p = first;
    // Each step looks at kLanes places; the last unit of the last place must lie before `last`.
    for (; static_cast<std::size_t>(last - p) >= kLanes + n - 1; p += kLanes) {
        const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 1));
        const __m128i both = _mm_and_si128(_mm_cmpeq_epi16(heads, front), _mm_cmpeq_epi16(tails, back));
        // Two mask bits per lane; the lower one of each pair says which lane.
        unsigned candidates = static_cast<unsigned>(_mm_movemask_epi8(both)) & 0x5555u;
        while (candidates != 0) {
            const int lane = std::countr_zero(candidates) / 2;
            if (matchesAt(p + lane, needle))
                return p + lane;
            candidates &= candidates - 1;
        }
    }
    return findOneByOne(p, last, needle);
#else
    return findOneByOne(first, last, needle);
#endif
}

}  // namespace quorvel
