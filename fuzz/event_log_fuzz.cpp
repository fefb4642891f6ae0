// Any bytes as "log.dat": the records found tile the bytes from the start, and only the last may be cut off.
#include <cstddef>
#include <cstdint>
#include <span>

#include "update/event_log.h"
#include "update/event_log_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto records = quorvel::decodeEventLog(std::span(data, size));
    std::size_t offset = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& record = records[i];
        const bool last = i + 1 == records.size();
        const std::size_t remaining = size - offset;
        const bool fits = remaining >= 4 && remaining >= quorvel::recordSize(record.tag);
        if (record.offset != offset || record.cutOff == fits || (record.cutOff && !last))
            __builtin_trap();
        if (record.codes.size() > 8)
            __builtin_trap();
        offset += quorvel::recordSize(record.tag);
    }
    if (records.empty() ? size != 0 : (!records.back().cutOff && offset != size))
        __builtin_trap();
    return 0;
}
