// Any bytes as an upload of the update service: as the part's gzip stream and as the inflated request. An
// accepted request's log lies inside the stream, within the frame, and decodes into records that tile it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "build_settings.h"
#include "server/check_request.h"
#include "update/event_log.h"
#include "update/event_log_reader.h"

namespace {

void check(std::span<const std::uint8_t> stream) {
    quorvel::server::CheckRequest request;
    if (quorvel::server::parseCheckRequest(stream, quorvel::build::kClientIdentity,
                                           quorvel::build::kClientCode, request) != 0)
        return;
    if (request.log.data() != stream.data() + 88 || request.log.size() + 96 != stream.size())
        __builtin_trap();
    std::size_t covered = 0;
    for (const auto& record : quorvel::decodeEventLog(request.log)) {
        if (record.offset != covered)
            __builtin_trap();
        covered += record.cutOff ? request.log.size() - record.offset : quorvel::recordSize(record.tag);
    }
    if (covered != request.log.size())
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    check(bytes);
    // A small limit keeps each run quick; the bound is the same code as the service's.
    constexpr std::size_t kLimit = 1 << 20;
    std::vector<std::uint8_t> inflated;
    if (quorvel::server::gunzipBounded(bytes, kLimit, inflated)) {
        if (inflated.size() > kLimit)
            __builtin_trap();
        check(inflated);
    } else if (!inflated.empty()) {
        __builtin_trap();
    }
    return 0;
}
