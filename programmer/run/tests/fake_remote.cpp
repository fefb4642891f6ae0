/*
 * Plays the programmer and the remote behind it: the backend hands each sent report to receive,
 * which answers version queries itself and passes other payloads to the handler of the placed
 * family. G1 frames each stand alone, apart from the prepare that unlocks the block area. G2
 * exchanges span several payloads, so expect_ remembers what the next one means. Both families
 * work on the same memory, and their replies go through answer, where a test's fault can change
 * them.
 */
#include "programmer/run/tests/fake_remote.h"

#include <algorithm>

#include "build_settings.h"
#include "programmer/programmer_device.h"

namespace quorvel::testing {

namespace {

// G2 sends word addresses, high byte first, offset by 0x8000: bytes 0x88 0x00 mean (0x8800 -
// 0x8000) * 2 = 0x1000.
std::uint32_t byteAddress(std::uint8_t high, std::uint8_t low) {
    return ((static_cast<std::uint32_t>(high) << 8 | low) - 0x8000) * 2;
}

}  // namespace

// Rotates the sum left by one bit before adding each little-endian word, so the order of words
// matters. Bytes 01 80 02 00 give 0x8001, then 0x0003 + 0x0002 = 0x0005. A last odd byte is left
// out.
std::uint16_t rotateAddSum(std::span<const std::uint8_t> bytes) {
    std::uint16_t s = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        s = static_cast<std::uint16_t>((s << 1 | s >> 15) + (bytes[i] | bytes[i + 1] << 8));
    }
    return s;
}

FakeRemote::FakeRemote(ScriptedBackend& backend) : backend_(backend) {
    memory.fill(0xFF);
    // The responder holds this object's address, so the object must neither move nor die while the
    // backend can still call it.
    backend_.setResponder([this](std::span<const std::uint8_t> sent, ScriptedBackend&) { receive(sent); });
}

// The id a run should work out from the G2 identity fields. The defaults give 0x33440000 + 0x200 +
// 3 regions = 0x33440203. If bit 4 or 5 of the status is set, its two lowest bits are dropped:
// status 0x13 counts as 0x10 and gives 0x33440213.
std::uint32_t FakeRemote::g2RemoteId() const {
    std::uint32_t h = g2.statusHigh;
    if (h & 0x30) {
        h &= 0x3C;
    }
    return 0x33440000 + 256u * g2.identityByte + static_cast<std::uint32_t>(g2.starts.size()) + (h & 0x3F);
}

void FakeRemote::answer(std::uint8_t type, Bytes bytes) {
    Bytes report = ScriptedBackend::reply(type, bytes);
    // The fault gets the finished report, so it can damage the framing as well as the payload. The
    // report is queued whatever the fault leaves of it.
    if (fault_) {
        fault_(frames, report);
    }
    backend_.queueReply(std::move(report));
}

void FakeRemote::receive(std::span<const std::uint8_t> sent) {
    if (sent.size() < 3 || programmerSilent) {
        return;
    }
    // The programmer answers this itself, whichever remote is placed; the reply skips the fault
    // and does not count as a frame. The serial goes out high byte first.
    if (sent[1] == ProgrammerDevice::kVersionMarker) {
        backend_.queueReply(ScriptedBackend::reply(
            'B', {0x01, 0x02, 0x03, 0x04, static_cast<std::uint8_t>(serial_ >> 24),
                  static_cast<std::uint8_t>(serial_ >> 16), static_cast<std::uint8_t>(serial_ >> 8),
                  static_cast<std::uint8_t>(serial_)}));
        return;
    }
    // Counted before the frame is handled, so a fault sees the number of the frame it is
    // answering, starting at 1.
    ++frames;
    // The third byte gives the payload length, cut to the bytes that were really sent.
    const std::span<const std::uint8_t> payload =
        sent.subspan(3, std::min<std::size_t>(sent[2], sent.size() - 3));
    switch (family_) {
        case Family::none:
            answer('a', {});
            break;
        case Family::g1:
            g1Frame(payload);
            break;
        case Family::g2:
            g2Payload(payload);
            break;
    }
}

// Appends the XOR of the reply's bytes, so a whole reply XORs to 0: status 0 goes out as 2B 00 2B.
void FakeRemote::answerG1(Bytes bytes) {
    std::uint8_t check = 0;
    for (std::uint8_t b : bytes) {
        check ^= b;
    }
    bytes.push_back(check);
    answer('a', std::move(bytes));
}

void FakeRemote::answerG1Status(std::uint8_t status) {
    answerG1({0x2B, status});
}

void FakeRemote::g1Frame(std::span<const std::uint8_t> p) {
    const std::uint8_t op = p[0];
    // Arguments start at p[2], and their words are sent high byte first, unlike the words in
    // memory.
    const auto word = [&](std::size_t i) { return static_cast<std::uint32_t>(p[i] << 8 | p[i + 1]); };
    switch (op) {
        case 0x05:
            ++probes;
            answerG1Status(0);
            return;
        case 0x51: {
            ++infoReads;
            const auto le16 = [&](std::uint32_t a) { return memory[a] | memory[a + 1] << 8; };
            // The versions come from memory, so a rewritten block changes what the next info read
            // reports. They are stored low byte first but sent high byte first, while the two ids
            // below go out low byte first.
            const std::uint32_t id0 = le16(g1.baseVersionAddress);
            const std::uint32_t id1 = le16(g1.commonVersionAddress);
            Bytes info{0x57, static_cast<std::uint8_t>(id0 >> 8), static_cast<std::uint8_t>(id0),
                       static_cast<std::uint8_t>(id1 >> 8), static_cast<std::uint8_t>(id1)};
            for (std::uint32_t v : {g1.remoteId, g1.id3}) {
                for (int k = 0; k < 4; ++k) {
                    info.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
                }
            }
            answerG1(info);
            return;
        }
        case 0xAF: {
            Bytes codes{0x78};
            // Each read covers 8 bytes, so index 4 starts at codesAddress + 0x20.
            const std::uint32_t from = g1.codesAddress + 8u * p[2];
            codes.insert(codes.end(), memory.begin() + from, memory.begin() + from + 8);
            answerG1(codes);
            return;
        }
        case 0x32:
            ++prepares;
            // A wrong guard also cancels an earlier prepare, so block writes are refused again.
            prepared_ = std::equal(p.begin() + 2, p.begin() + 6, std::begin(build::kG1WriteGuard));
            prepared_ ? answerG1Status(0) : answerG1({0x82, 0x01});
            return;
        case 0x88: {
            const std::uint32_t address = word(2);
            if (!prepared_ && address < g1.userStart) {
                answerG1({0x82, 0x02});
                return;
            }
            ++g1Writes;
            const int stuck = stuckAddress;
            // The stuck byte is put back after the copy and the write is still acknowledged; the
            // host can notice only when it verifies.
            const std::uint8_t kept = stuck >= 0 ? memory[static_cast<std::size_t>(stuck)] : 0;
            std::copy_n(p.begin() + 4, 16, memory.begin() + address);
            if (stuck >= 0) {
                memory[static_cast<std::size_t>(stuck)] = kept;
            }
            answerG1Status(0);
            return;
        }
        case 0x4E: {
            const std::uint32_t address = word(2);
            const std::uint32_t length = word(4);
            // The host sends the sum it expects and the remote compares it with its own memory; a
            // mismatch is answered with status 0x15.
            const std::uint16_t sum = rotateAddSum(std::span(memory).subspan(address, length));
            answerG1Status(sum == word(6) ? 0 : 0x15);
            return;
        }
        case 0xE4:
            ++g1Ends;
            // Writes below userStart need a new prepare after this.
            prepared_ = false;
            answerG1Status(0);
            return;
        default:
            answerG1({0x82, 0x04});
    }
}

void FakeRemote::g2Payload(std::span<const std::uint8_t> p) {
    switch (expect_) {
        // Only in this state is a single byte a command; elsewhere the same byte is an argument or
        // data.
        case Expect::command:
            if (p.size() == 1) {
                g2Command(p[0]);
            } else {
                probes += p[0] == 0x05;
                answer('b', {0xAA});  // a G1 frame: the beacon of a G2 remote
            }
            return;
        case Expect::extended:
            // Set back first, so a subcommand with no further payload, or an unknown one, leaves
            // the remote ready for a command; the branches that need more set their own state.
            expect_ = Expect::command;
            if (p[0] == 5) {
                const std::uint16_t status = static_cast<std::uint16_t>(g2.emptyMarks | g2.statusHigh << 8);
                answer('b', {5, static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(status >> 8)});
            } else if (p[0] == 1) {
                answer('b', {1});
                expect_ = Expect::memoryBlock;
            } else if (p[0] == 7) {
                // A refused finish gets no reply at all, so the host has to time out, and it is
                // not counted.
                if (refuseFinishes > 0) {
                    --refuseFinishes;
                    return;
                }
                ++g2Finishes;
                answer('b', {7});
            } else if (p[0] == 2) {
                answer('b', {2, 0x07, 0x10});
                handshake_ = 0x13;
                expect_ = Expect::finishByte;
            }
            return;
        case Expect::memoryBlock: {
            expect_ = Expect::command;
            const std::uint32_t address = byteAddress(p[0], p[1]);
            if (address + 14 > memory.size()) {
                answer('b', {});
                return;
            }
            answer('b', Bytes(memory.begin() + address, memory.begin() + address + 14));
            return;
        }
        case Expect::selectMask:
            expect_ = Expect::command;
            answer('b', {p[0], 0});
            return;
        case Expect::verifyBlock: {
            expect_ = Expect::command;
            const std::uint32_t address = byteAddress(p[0], p[1]);
            // The count is in words, less one: 0x00 0x1F means (31 + 1) * 2 = 64 bytes.
            const std::uint32_t length = ((p[2] << 8 | p[3]) + 1u) * 2;
            if (address + length > memory.size()) {
                answer('b', {});
                return;
            }
            answer('b', {complementSum(std::span(memory).subspan(address, length))});
            return;
        }
        case Expect::writeHeader:
            writeAddress_ = byteAddress(p[0], p[1]);
            writeRemaining_ = p[2];
            g2BlockLengths.push_back(p[2]);
            // The block's checksum starts with the header bytes and carries on through the data,
            // so a wrong address or length also shows in the sum returned at the end.
            writeSum_ = complementSum(std::array<std::uint8_t, 4>{p[3], p[0], p[1], p[2]});
            expect_ = writeRemaining_ ? Expect::writeData : Expect::command;
            if (!writeRemaining_) {
                answer('b', {writeSum_});
            }
            return;
        case Expect::writeData:
            // A block that would run past the memory is dropped without an answer, and the remote
            // waits for a new command.
            if (writeAddress_ + p.size() > memory.size()) {
                expect_ = Expect::command;
                return;
            }
            std::copy(p.begin(), p.end(), memory.begin() + writeAddress_);
            writeAddress_ += static_cast<std::uint32_t>(p.size());
            writeSum_ = complementSum(p, writeSum_);
            // Data may arrive in several payloads, and the sum is answered only after the last.
            // The min keeps a payload longer than the rest of the block from wrapping the count
            // below zero.
            writeRemaining_ -= std::min<std::uint32_t>(writeRemaining_, static_cast<std::uint32_t>(p.size()));
            if (!writeRemaining_) {
                expect_ = Expect::command;
                // The data is already in memory here; only the confirmation is missing, so a host
                // that repeats the block writes the same bytes again.
                if (withheldBlockSums > 0) {
                    --withheldBlockSums;
                    return;
                }
                answer('b', {writeSum_});
            }
            return;
        case Expect::finishByte:
            expect_ = Expect::command;
            // The byte is echoed either way, but only the expected one counts as a finish.
            if (p[0] == handshake_) {
                ++g2Finishes;
            }
            answer('b', {p[0]});
            return;
    }
}

void FakeRemote::g2Command(std::uint8_t command) {
    if (command >= 0xC0) {
        ++pings;
        answer('b', {0xAA});
        return;
    }
    switch (command) {
        case 6:
            answer('b', {6, g2.identityByte, g2.id0, g2.id1});
            return;
        case 4:
            answer('b', {4, static_cast<std::uint8_t>(g2.starts.size())});
            return;
        case 5: {
            Bytes starts{5};
            // Starts are sent as word addresses, low byte first and without the 0x8000 offset:
            // 0x1400 becomes 0x0A00, sent as 00 0A.
            for (std::uint32_t s : g2.starts) {
                starts.push_back(static_cast<std::uint8_t>(s / 2));
                starts.push_back(static_cast<std::uint8_t>(s / 2 >> 8));
            }
            answer('b', starts);
            return;
        }
        case 8:
            // Sent in words as one byte: a block size of 64 goes out as 32.
            answer('b', {8, static_cast<std::uint8_t>(g2.blockSize / 2)});
            return;
        case 3:
            answer('b', {3, 0, 0x10});
            return;
        case 9:
            expect_ = Expect::extended;
            answer('b', {9});
            return;
        case 7:
            // A refused select gets an empty reply and the state stays at command, so the host
            // must send the select again before its mask.
            if (refuseSelects > 0) {
                --refuseSelects;
                answer('b', {});
                return;
            }
            expect_ = Expect::selectMask;
            answer('b', {7});
            return;
        case 1:
            expect_ = Expect::writeHeader;
            answer('b', {1});
            return;
        case 2:
            expect_ = Expect::verifyBlock;
            answer('b', {2});
            return;
        case 10:
            answer('b', {10});
            return;
        default:
            answer('b', {});
    }
}

}  // namespace quorvel::testing
