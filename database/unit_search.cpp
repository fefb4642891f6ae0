#include "database/unit_search.h"

#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUORVEL_AVX2_SCAN 1
#include <immintrin.h>
#elif defined(__SSE2__)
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

// Checks the candidate places a step found (one mask bit per byte; the lowest bit of each lane says which
// lane) and returns the first that matches, or nullptr.
template <typename Unit>
const Unit* firstMatch(const Unit* p, std::uint32_t candidates, std::span<const Unit> needle) {
    if constexpr (sizeof(Unit) == 2)
        candidates &= 0x55555555u;
    // The first and last unit compared already are the whole of a needle of one or two units.
    if (needle.size() <= 2 && candidates != 0)
        return p + std::countr_zero(candidates) / sizeof(Unit);
    while (candidates != 0) {
        const Unit* place = p + std::countr_zero(candidates) / sizeof(Unit);
        if (matchesAt(place, needle))
            return place;
        candidates &= candidates - 1;
    }
    return nullptr;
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

template <typename Unit>
const Unit* findNarrow(const Unit* first, const Unit* last, std::span<const Unit> needle) {
    const std::size_t n = needle.size();
    constexpr std::size_t kLanes = sizeof(__m128i) / sizeof(Unit);
    const __m128i front = splat(needle.front());
    const __m128i back = splat(needle.back());
    const Unit* p = first;
    // Each step looks at kLanes places; the last unit of the last place must lie before `last`.
    for (; static_cast<std::size_t>(last - p) >= kLanes + n - 1; p += kLanes) {
        const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 1));
        const __m128i both = _mm_and_si128(equal(heads, front, Unit{}), equal(tails, back, Unit{}));
        const auto candidates = static_cast<std::uint32_t>(_mm_movemask_epi8(both));
        if (candidates != 0) {
            if (const Unit* found = firstMatch(p, candidates, needle))
                return found;
        }
    }
    return findOneByOne(p, last, needle);
}
#else
template <typename Unit>
const Unit* findNarrow(const Unit* first, const Unit* last, std::span<const Unit> needle) {
    return findOneByOne(first, last, needle);
}
#endif

#if defined(QUORVEL_AVX2_SCAN)
// As findNarrow, 32 bytes a step, two steps at a time so that a stretch without candidates costs one test
// per 64 bytes. (Written out in one function: the AVX2 values must not cross a call to code built without
// AVX2.)
template <typename Unit>
__attribute__((target("avx2"))) const Unit* findWide(const Unit* first, const Unit* last,
                                                     std::span<const Unit> needle) {
    const std::size_t n = needle.size();
    constexpr std::size_t kLanes = sizeof(__m256i) / sizeof(Unit);
    constexpr bool kBytes = sizeof(Unit) == 1;
    const __m256i front = kBytes ? _mm256_set1_epi8(static_cast<char>(needle.front()))
                                 : _mm256_set1_epi16(static_cast<short>(needle.front()));
    const __m256i back = kBytes ? _mm256_set1_epi8(static_cast<char>(needle.back()))
                                : _mm256_set1_epi16(static_cast<short>(needle.back()));
    const Unit* p = first;
    for (; static_cast<std::size_t>(last - p) >= 2 * kLanes + n - 1; p += 2 * kLanes) {
        const auto* at = reinterpret_cast<const __m256i*>(p);
        const auto* atTail = reinterpret_cast<const __m256i*>(p + n - 1);
        const __m256i heads0 = _mm256_loadu_si256(at);
        const __m256i heads1 = _mm256_loadu_si256(at + 1);
        const __m256i tails0 = _mm256_loadu_si256(atTail);
        const __m256i tails1 = _mm256_loadu_si256(atTail + 1);
        __m256i low;
        __m256i high;
        if constexpr (kBytes) {
            low = _mm256_and_si256(_mm256_cmpeq_epi8(heads0, front), _mm256_cmpeq_epi8(tails0, back));
            high = _mm256_and_si256(_mm256_cmpeq_epi8(heads1, front), _mm256_cmpeq_epi8(tails1, back));
        } else {
            low = _mm256_and_si256(_mm256_cmpeq_epi16(heads0, front), _mm256_cmpeq_epi16(tails0, back));
            high = _mm256_and_si256(_mm256_cmpeq_epi16(heads1, front), _mm256_cmpeq_epi16(tails1, back));
        }
        const __m256i any = _mm256_or_si256(low, high);
        if (_mm256_testz_si256(any, any))
            continue;
        if (const Unit* found = firstMatch(p, static_cast<std::uint32_t>(_mm256_movemask_epi8(low)), needle))
            return found;
        if (const Unit* found =
                firstMatch(p + kLanes, static_cast<std::uint32_t>(_mm256_movemask_epi8(high)), needle))
            return found;
    }
    return findNarrow(p, last, needle);
}

bool hasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

}  // namespace

UnitScan widestUnitScan() {
#if defined(QUORVEL_AVX2_SCAN)
    return hasAvx2() ? UnitScan::wide : UnitScan::narrow;
#else
    return UnitScan::narrow;
#endif
}

template <typename Unit>
const Unit* findUnits(const Unit* first, const Unit* last, std::span<const Unit> needle, UnitScan scan) {
    const std::size_t n = needle.size();
    if (n == 0 || static_cast<std::size_t>(last - first) < n)
        return last;
#if defined(QUORVEL_AVX2_SCAN)
    if (scan == UnitScan::wide && hasAvx2())
        return findWide(first, last, needle);
#else
    (void)scan;
#endif
    return findNarrow(first, last, needle);
}

template const char16_t* findUnits(const char16_t*, const char16_t*, std::span<const char16_t>, UnitScan);
template const std::uint8_t* findUnits(const std::uint8_t*, const std::uint8_t*,
                                       std::span<const std::uint8_t>, UnitScan);

}  // namespace quorvel
