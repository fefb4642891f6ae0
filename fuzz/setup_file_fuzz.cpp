// Any bytes as a setup file: refused with the field named, or read; what is read is written and read back the
// same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "setup/setup_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    quorvel::RemoteSetup setup;
    std::string detail;
    if (quorvel::parseSetup(text, setup, detail) != quorvel::kSuccess) {
        if (detail.empty())
            __builtin_trap();
        return 0;
    }
    quorvel::RemoteSetup again;
    if (quorvel::parseSetup(quorvel::setupText(setup), again, detail) != quorvel::kSuccess ||
        again.codes() != setup.codes() || again.remoteId != setup.remoteId ||
        again.databaseDate != setup.databaseDate || again.keyCount != setup.keyCount)
        __builtin_trap();
    return 0;
}
