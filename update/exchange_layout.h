#pragma once

#include <cstddef>

#include "core/exchange_buffer.h"

namespace quorvel {

// Where the update exchange keeps its data in the ExchangeBuffer. The raw request stream is built high up;
// the HTTP request is assembled from offset 0 with its compressed part capped so that it ends before the raw
// request begins; the response is received from offset 0 over both.
inline constexpr std::size_t kRequestAreaOffset = 0xFFFF80;
inline constexpr std::size_t kHttpRequestOffset = 0;
inline constexpr std::size_t kMaxCompressedLength = 0xFFFC00;
// The largest raw request: the 92-byte frame around 16 MiB of log and its end word.
inline constexpr std::size_t kMaxRequestLength = 0x1000060;
inline constexpr std::size_t kMaxResponseLength = ExchangeBuffer::kSize;

static_assert(kRequestAreaOffset + kMaxRequestLength <= ExchangeBuffer::kSize);

}  // namespace quorvel
