/*
 * Finds the first occurrence of a needle by comparing two of its units with many places at once
 * and checking in full only the places where both agree. The entry point settles the trivial cases
 * and picks the widest loop allowed. The 32-byte loop leaves its tail to the 16-byte one, which
 * leaves its own to a plain loop. All of them go through the places in ascending order, so the
 * width never changes the answer.
 */
#include "database/unit_search.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The AVX2 functions carry their own target attribute, so the file builds without AVX2 switched
// on, and a check at run time decides whether they are called.
#define QUORVEL_AVX2_SCAN 1
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvel {

namespace {

// Short needles, the usual ones, are compared here rather than by a call.
constexpr std::size_t kShortNeedle = 8;

template <typename Unit>
bool matchesAt(const Unit* place, std::span<const Unit> needle) {
    if (needle.size() > kShortNeedle)
        return std::memcmp(place, needle.data(), needle.size_bytes()) == 0;
    for (std::size_t i = 0; i < needle.size(); ++i) {
        if (place[i] != needle[i])
            return false;
    }
    return true;
}

template <typename Unit>
const Unit* findOneByOne(const Unit* first, const Unit* last, std::span<const Unit> needle) {
    const std::size_t n = needle.size();
    // Stops when fewer than n units are left, so the comparison never reads past `last`. The
    // needle must not be empty, because front() is read.
    for (const Unit* p = first; static_cast<std::size_t>(last - p) >= n; ++p) {
        if (*p == needle.front() && matchesAt(p, needle))
            return p;
    }
    return last;
}

// Checks the candidate places a step found (one mask bit per byte; the lowest bit of each lane says which
// lane) and returns the first that matches, or nullptr.
template <typename Unit>
const Unit* firstMatch(const Unit* p, std::uint32_t candidates, std::span<const Unit> needle) {
    // The mask has one bit per byte, so a matching 16-bit lane sets two. Keeping the even bits
    // leaves one per lane: 0x00C0 becomes 0x0040, whose 6 trailing zeros divided by 2 give lane 3.
    if constexpr (sizeof(Unit) == 2)
        candidates &= 0x55555555u;
    while (candidates != 0) {
        const Unit* place = p + std::countr_zero(candidates) / sizeof(Unit);
        // With a single unit both probes are that unit, so the mask alone proves the match.
        if (needle.size() == 1 || matchesAt(place, needle))
            return place;
        // Clears the lowest set bit, which moves on to the next candidate in ascending order.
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
// The unnamed last parameter only selects the lane width by its type; its value is not used.
__m128i equal(__m128i a, __m128i b, char16_t) {
    return _mm_cmpeq_epi16(a, b);
}
__m128i equal(__m128i a, __m128i b, std::uint8_t) {
    return _mm_cmpeq_epi8(a, b);
}

template <typename Unit>
const Unit* findNarrow(const Unit* first, const Unit* last, std::span<const Unit> needle,
                       NeedleProbes probes) {
    const std::size_t n = needle.size();
    constexpr std::size_t kLanes = sizeof(__m128i) / sizeof(Unit);
    const __m128i one = splat(needle[probes.first]);
    const __m128i two = splat(needle[probes.second]);
    const Unit* p = first;
    // Each step looks at kLanes places; the last unit of the last place must lie before `last`.
    for (; static_cast<std::size_t>(last - p) >= kLanes + n - 1; p += kLanes) {
        const __m128i ones = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + probes.first));
        const __m128i twos = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + probes.second));
        const __m128i both = _mm_and_si128(equal(ones, one, Unit{}), equal(twos, two, Unit{}));
        const auto candidates = static_cast<std::uint32_t>(_mm_movemask_epi8(both));
        if (candidates != 0) {
            if (const Unit* found = firstMatch(p, candidates, needle))
                return found;
        }
    }
    // Up to kLanes + n - 2 units remain, which can still hold whole matches, so they are searched
    // place by place.
    return findOneByOne(p, last, needle);
}
#else
template <typename Unit>
const Unit* findNarrow(const Unit* first, const Unit* last, std::span<const Unit> needle, NeedleProbes) {
    return findOneByOne(first, last, needle);
}
#endif

#if defined(QUORVEL_AVX2_SCAN)
template <typename Unit>
__attribute__((target("avx2"), always_inline)) inline __m256i equalAt(const Unit* at, __m256i unit) {
    const __m256i loaded = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    if constexpr (sizeof(Unit) == 1) {
        return _mm256_cmpeq_epi8(loaded, unit);
    } else {
        return _mm256_cmpeq_epi16(loaded, unit);
    }
}

// As findNarrow, 32 bytes a step, two steps at a time so that a stretch without candidates costs one test
// per 64 bytes.
template <typename Unit>
__attribute__((target("avx2"))) const Unit* findWide(const Unit* first, const Unit* last,
                                                     std::span<const Unit> needle, NeedleProbes probes) {
    const std::size_t n = needle.size();
    constexpr std::size_t kLanes = sizeof(__m256i) / sizeof(Unit);
    __m256i one;
    __m256i two;
    if constexpr (sizeof(Unit) == 1) {
        one = _mm256_set1_epi8(static_cast<char>(needle[probes.first]));
        two = _mm256_set1_epi8(static_cast<char>(needle[probes.second]));
    } else {
        one = _mm256_set1_epi16(static_cast<short>(needle[probes.first]));
        two = _mm256_set1_epi16(static_cast<short>(needle[probes.second]));
    }
    const Unit* p = first;
    // The inner loop skips blocks without candidates; the outer one checks the block it stopped at
    // and then resumes behind it.
    while (static_cast<std::size_t>(last - p) >= 2 * kLanes + n - 1) {
        // Nothing is called in this loop, so the compared units stay in registers.
        __m256i low;
        __m256i high;
        bool any = false;
        for (; static_cast<std::size_t>(last - p) >= 2 * kLanes + n - 1; p += 2 * kLanes) {
            low = _mm256_and_si256(equalAt(p + probes.first, one), equalAt(p + probes.second, two));
            high = _mm256_and_si256(equalAt(p + kLanes + probes.first, one),
                                    equalAt(p + kLanes + probes.second, two));
            const __m256i either = _mm256_or_si256(low, high);
            // testz gives 1 when all bits are zero, so this branch is taken if either half has a
            // candidate.
            if (!_mm256_testz_si256(either, either)) {
                any = true;
                break;
            }
        }
        // The inner loop ran out of units, so `low` and `high` hold nothing left to check.
        if (!any)
            break;
        // The lower half goes first because its places come earlier; the other order could return
        // a later match.
        if (const Unit* found = firstMatch(p, static_cast<std::uint32_t>(_mm256_movemask_epi8(low)), needle))
            return found;
        if (const Unit* found =
                firstMatch(p + kLanes, static_cast<std::uint32_t>(_mm256_movemask_epi8(high)), needle))
            return found;
        // All candidates in both halves were false, so the whole block is passed over.
        p += 2 * kLanes;
    }
    return findNarrow(p, last, needle, probes);
}

bool hasAvx2() {
    // The processor is asked once; later calls reuse the answer, and initialising a local static
    // is thread-safe.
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
const Unit* findUnits(const Unit* first, const Unit* last, std::span<const Unit> needle, NeedleProbes probes,
                      UnitScan scan) {
    const std::size_t n = needle.size();
    // An empty needle has to stop here, because the loops below compute n - 1 and read the first
    // unit. `first` must not lie after `last`.
    if (n == 0 || static_cast<std::size_t>(last - first) < n)
        return last;
#if defined(QUORVEL_AVX2_SCAN)
    // The processor is checked again even if the caller asks for wide, because AVX2 instructions
    // would end the program where they are not supported.
    if (scan == UnitScan::wide && hasAvx2())
        return findWide(first, last, needle, probes);
#else
    (void)scan;
#endif
    return findNarrow(first, last, needle, probes);
}

template const char16_t* findUnits(const char16_t*, const char16_t*, std::span<const char16_t>, NeedleProbes,
                                   UnitScan);
template const std::uint8_t* findUnits(const std::uint8_t*, const std::uint8_t*,
                                       std::span<const std::uint8_t>, NeedleProbes, UnitScan);

}  // namespace quorvel
