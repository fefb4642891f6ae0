#include "database/unit_search.h"

#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvel {

namespace {

template <typename Unit>
bool matchesAt(const Unit* place, std::span<const Unit> needle) {
    return std::memcmp(place, needle.data(), needle.size_bytes()) == 0;
}

template <typename Unit>
const Unit* findOneByOne(const Unit* first, const Unit* last, std::span<const Unit> needle) {
    const std::size_t n = needle.size();
    for (const Unit* p = first; static_cast<std::size_t>(last - p) >= n; ++p) {
        if (*p == needle.front() && p[n - 1] == needle.back() && matchesAt(p, needle))
            return p;
    }
    return last;
}

#if defined(__SSE2__)
__m128i splat(char16_t unit) {
    return _mm_set1_epi16(static_cast<short>(unit));
}
__m128i splat(std::uint8_t unit) {
    return _mm_set1_epi8(static_cast<char>(unit));
}
__m128i equal(__m128i a, __m128i b, char16_t) {
    return _mm_cmpeq_epi16(a, b);
}
__m128i equal(__m128i a, __m128i b, std::uint8_t) {
    return _mm_cmpeq_epi8(a, b);
}
#endif

}  // namespace

template <typename Unit>
const Unit* findUnits(const Unit* first, const Unit* last, std::span<const Unit> needle) {
    const std::size_t n = needle.size();
    if (n == 0 || static_cast<std::size_t>(last - first) < n)
        return last;
#if defined(__SSE2__)
    constexpr std::size_t kLanes = sizeof(__m128i) / sizeof(Unit);
    const __m128i front = splat(needle.front());
    const __m128i back = splat(needle.back());
    const Unit* p = first;
    // Each step looks at kLanes places; the last unit of the last place must lie before `last`.
    for (; static_cast<std::size_t>(last - p) >= kLanes + n - 1; p += kLanes) {
        const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 1));
        const __m128i both = _mm_and_si128(equal(heads, front, Unit{}), equal(tails, back, Unit{}));
        // One mask bit per byte: the lowest bit of each lane says which lane.
        unsigned candidates = static_cast<unsigned>(_mm_movemask_epi8(both));
        if constexpr (sizeof(Unit) == 2)
            candidates &= 0x5555u;
        while (candidates != 0) {
            const Unit* place = p + std::countr_zero(candidates) / sizeof(Unit);
            if (matchesAt(place, needle))
                return place;
            candidates &= candidates - 1;
        }
    }
    return findOneByOne(p, last, needle);
#else
    return findOneByOne(first, last, needle);
#endif
}

template const char16_t* findUnits(const char16_t*, const char16_t*, std::span<const char16_t>);
template const std::uint8_t* findUnits(const std::uint8_t*, const std::uint8_t*,
                                       std::span<const std::uint8_t>);

}  // namespace quorvel
