#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "build_settings.h"
#include "programmer/programmer_device.h"
#include "programmer/scripted_backend.h"

namespace quorvel::testing {

using Bytes = std::vector<std::uint8_t>;

// The meaningful part of a sent report: report id, marker, L and the L payload bytes.
inline Bytes framePart(const Bytes& report) {
    const std::size_t length =
        report.size() < 3 ? report.size() : std::min<std::size_t>(report.size(), 3 + report[2]);
    return Bytes(report.begin(), report.begin() + static_cast<std::ptrdiff_t>(length));
}

// The bytes followed by their XOR, as a G1 remote ends its replies.
inline Bytes withChecksum(Bytes bytes) {
    std::uint8_t check = 0;
    for (std::uint8_t b : bytes) {
        check ^= b;
    }
    bytes.push_back(check);
    return bytes;
}

inline ScriptedBackend::Device programmerDevice(std::string path = "/dev/hidraw0") {
    return {std::move(path), build::kProgrammerVendorId, build::kProgrammerProductId};
}

// A ProgrammerDevice whose port is open on one scripted programmer.
class ProgrammerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto backend = std::make_unique<ScriptedBackend>();
        script = backend.get();
        script->addDevice(programmerDevice());
        device = std::make_unique<ProgrammerDevice>(std::move(backend));
        ASSERT_EQ(device->port().open(build::kProgrammerProductId, build::kProgrammerProductId), 0u);
    }

    // Replaces the programmer with one whose reports have the given lengths.
    void reopen(HidReportLengths lengths) {
        script->unplug();
        ScriptedBackend::Device replacement = programmerDevice("/dev/hidraw1");
        replacement.lengths = lengths;
        script->addDevice(replacement);
        ASSERT_EQ(device->port().reconnect(build::kProgrammerProductId, build::kProgrammerProductId), 0u);
    }

    // The frames sent so far, each cut to its meaningful part.
    std::vector<Bytes> frames() const {
        std::vector<Bytes> result;
        for (const Bytes& report : script->sentReports()) {
            result.push_back(framePart(report));
        }
        return result;
    }

    void queue(std::uint8_t type, const Bytes& bytes) {
        script->queueReply(ScriptedBackend::reply(type, bytes));
    }
    void queueG2(std::initializer_list<std::uint8_t> bytes) {
        script->queueReply(ScriptedBackend::reply('b', bytes));
    }
    void queueG1(std::initializer_list<std::uint8_t> bytes) {
        script->queueReply(ScriptedBackend::reply('a', bytes));
    }

    ScriptedBackend* script = nullptr;
    std::unique_ptr<ProgrammerDevice> device;
};

}  // namespace quorvel::testing
