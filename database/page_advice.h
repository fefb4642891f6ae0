#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace quorvel {

// Below this a buffer gains nothing from large pages.
inline constexpr std::size_t kHugePageBytes = 2 * 1024 * 1024;

// Tables and lookups are written once at load and then read at random: backed by 2 MiB pages, a load takes
// a few hundred page faults instead of tens of thousands, and the reads miss the TLB far less. Only advice
// on the whole pages inside the buffer; where it is not taken the memory works as before.
inline void adviseHugePages(void* buffer, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (!buffer || bytes < kHugePageBytes)
        return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(buffer) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(buffer) + bytes) / page * page;
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)buffer, (void)bytes;
#endif
}

// Memory about to be written whole (a table a stream inflates into, a lookup laid out): its pages taken at
// once, in one call, rather than one fault at a time as the writing reaches them, which on 4 KiB pages costs
// about twice as long. Only advice: where the kernel does not know it (before Linux 5.14) the writing faults
// the pages in as before.
inline void populateForWriting(void* buffer, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    if (!buffer || bytes == 0)
        return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(buffer) / page * page;
    const auto end = reinterpret_cast<std::uintptr_t>(buffer) + bytes;
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)buffer, (void)bytes;
#endif
}

}  // namespace quorvel
