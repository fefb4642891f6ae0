#pragma once

namespace quorvel {

// Asks for the memory at `address` ahead of its use; a hint, and nothing where the compiler has no way to
// give it. Call it where a result is made: GCC takes a function that does nothing but prefetch for one
// without effect and drops the calls to it.
inline void prefetch(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

}  // namespace quorvel
