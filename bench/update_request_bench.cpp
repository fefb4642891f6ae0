// Building and compressing the largest update request (a 16 MiB event log) against `gzip -6` of the same
// bytes in the same run; the ratio of the two real times is the figure to watch.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/exchange_buffer.h"
#include "update/event_log.h"
#include "update/exchange_layout.h"
#include "update/request_builder.h"
#include "update/tagged_record_stream.h"
#include "update/update_connection.h"

namespace {

namespace fs = std::filesystem;
using quorvel::writeWord;

// Takes everything sent; the connect event is given by hand.
class NullSocket : public quorvel::UpdateSocket {
  public:
    // Only remembers whom to tell; the connection counts as made when connect() is called. The
    // events object is borrowed and must outlive that call.
    int open(const std::string&, std::uint16_t, quorvel::UpdateSocketEvents& events) override {
        events_ = &events;
        return 0;
    }
    // Accepts the full length at once, so the sender never has to resume a partly sent piece.
    quorvel::SocketResult send(const std::uint8_t*, std::size_t length) override {
        sent += length;
        return {length, 0};
    }
    // No answer ever arrives, so an exchange gets no further than its sent request.
    quorvel::SocketResult receive(std::uint8_t*, std::size_t) override {
        return {0, quorvel::kSocketWouldBlock};
    }
    void close() override {}
    // Needs an earlier open(), which sets events_; before that the pointer is null.
    void connect() { events_->onConnected(0); }

    // Adds up over sends until the benchmark sets it back to 0 before each exchange.
    std::size_t sent = 0;

  private:
    quorvel::UpdateSocketEvents* events_ = nullptr;
};

class Notified : public quorvel::UpdateNotifySink {
  public:
    void updateNotify(int kind, std::uint32_t) override { last = kind; }
    int last = 0;
};

// A log of the largest uploaded size made of the records a busy installation writes: runs with their
// programmers, identifications and programming runs, times rising, codes from a seeded generator.
struct LargestLog {
    fs::path directory;
    fs::path file;

    LargestLog() {
        // mkdtemp replaces the X's in place, so the pattern has to be a writable string and not a
        // literal.
        std::string pattern = (fs::temp_directory_path() / "quorvel-bench-XXXXXX").string();
        directory = ::mkdtemp(pattern.data());
        file = directory / "log.dat";
        std::vector<std::uint8_t> bytes;
        bytes.reserve(quorvel::kLogUploadLimit + 64);
        // The fixed seed gives the same log in every run, so times and compressed sizes stay
        // comparable between runs.
        std::mt19937 random(20261218);
        std::uint32_t time = 1700000000;
        // Appends one record: the tag, the time, then the given words, four bytes each. The
        // record's size comes from the tag and not from the words, so 8 + 4 * words must not
        // exceed recordSize(tag), or the last writes run past the end of the vector. Thirteen
        // words, for example, need 60 bytes.
        const auto record = [&](std::uint32_t tag, std::initializer_list<std::uint32_t> words) {
            const std::size_t at = bytes.size();
            bytes.resize(at + quorvel::recordSize(tag));
            writeWord(bytes.data() + at, tag);
            // Moves the shared clock on by 0 to 599, so times never fall, though two neighbouring
            // records can carry the same one.
            writeWord(bytes.data() + at + 4, time += random() % 600);
            std::size_t pos = at + 8;
            for (const std::uint32_t word : words) {
                writeWord(bytes.data() + pos, word);
                pos += 4;
            }
        };
        // The size is checked once per round, so the log ends at the limit or past it by less than
        // one round of start, programmer, four pairs and exit.
        while (bytes.size() < quorvel::kLogUploadLimit) {
            record(quorvel::kStartRecord, {4711, quorvel::kLogProgramVersion, 1765000000});
            record(quorvel::kProgrammerRecord, {1, 3, static_cast<std::uint32_t>(10000 + random() % 50)});
            for (int run = 0; run < 4; ++run) {
                // One of 40 remotes, 0x33440000 to 0x33440027, so identifiers recur through the
                // log and give the compressor repeats to find.
                const std::uint32_t remote = 0x33440000 + random() % 40;
                // About a third of the codes become 0xFFFFFFFF and the others lie below 250000.
                // The same eight go into both records of the pair.
                std::vector<std::uint32_t> codes(8);
                for (auto& code : codes)
                    code = random() % 3 == 0 ? 0xFFFFFFFF : random() % 250000;
                record(quorvel::kIdentifyRecord, {0, 7, 5, remote, 0xFFFFFFFF, codes[0], codes[1], codes[2],
                                                  codes[3], codes[4], codes[5], codes[6], codes[7]});
                // The first word is nonzero in about one record of five, so the log holds both
                // kinds.
                record(quorvel::kProgrammingRecord,
                       {random() % 5 == 0 ? 0x130004u : 0u, 7, 5, remote, 0xFFFFFFFF, codes[0], codes[1],
                        codes[2], codes[3], codes[4], codes[5], codes[6], codes[7]});
            }
            record(quorvel::kExitRecord, {4, 1, 3});
        }
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before anything opens it.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~LargestLog() {
        // With an error code, remove_all reports a failure there instead of throwing out of the
        // destructor.
        std::error_code error;
        fs::remove_all(directory, error);
    }
};

// Built on the first call and then shared, so both benchmarks read the same log. The directory
// goes when the program exits normally.
const LargestLog& largestLog() {
    static const LargestLog log;
    return log;
}

// One buffer for both benchmarks; each built request overwrites the one before it.
quorvel::ExchangeBuffer& exchangeBuffer() {
    static quorvel::ExchangeBuffer buffer;
    return buffer;
}

// Writes the request straight into the shared buffer at kRequestAreaOffset and returns its length.
// Callers read the bytes from that same offset, before the next build. The builder gets the space
// from there to the end of the buffer as its limit.
std::size_t buildRequest(const quorvel::EventLog& log) {
    std::uint8_t* area = exchangeBuffer().data() + quorvel::kRequestAreaOffset;
    quorvel::RequestBuilder builder({area, quorvel::ExchangeBuffer::kSize - quorvel::kRequestAreaOffset});
    quorvel::buildUpdateRequest(builder, {0x6A1F4C27, 0x3E91D05B, 0x05010002, 1765000000, 4711, 12, 0}, log);
    return builder.length();
}

void BM_BuildAndCompressLargestRequest(benchmark::State& state) {
    const quorvel::EventLog log(largestLog().file);
    NullSocket socket;
    Notified sink;
    quorvel::UpdateConnection connection(socket, exchangeBuffer());
    std::size_t requestLength = 0;
    for (auto _ : state) {
        // Rebuilt in each iteration because building is part of what is measured, along with
        // compressing and sending.
        requestLength = buildRequest(log);
        socket.sent = 0;
        connection.start(&sink, u"update.example/Prod/Check.php",
                         exchangeBuffer().data() + quorvel::kRequestAreaOffset, requestLength, {});
        // Must follow start(), through which the socket gets the events object. The check below
        // relies on the whole request having been sent by the time this returns.
        socket.connect();
        if (sink.last != quorvel::kNotifyRequestSent)
            state.SkipWithError("the request was not sent");
        benchmark::DoNotOptimize(socket.sent);
    }
    state.counters["requestBytes"] = static_cast<double>(requestLength);
    // The count of the last iteration alone, as it is reset in each one. Compare it with gzipBytes
    // of the other benchmark.
    state.counters["postedBytes"] = static_cast<double>(socket.sent);
    // Counts the bytes before compression, as the gzip benchmark does, so the two throughputs
    // share one basis.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * requestLength));
}
BENCHMARK(BM_BuildAndCompressLargestRequest)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_Gzip6SameBytes(benchmark::State& state) {
    const quorvel::EventLog log(largestLog().file);
    // Built once outside the loop: only gzip is timed here, on the same request bytes the other
    // benchmark builds.
    const std::size_t requestLength = buildRequest(log);
    const fs::path raw = largestLog().directory / "request.bin";
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(exchangeBuffer().data() + quorvel::kRequestAreaOffset),
               static_cast<std::streamsize>(requestLength));
    // With -c gzip leaves request.bin in place for the next iteration, and the redirection
    // overwrites the previous result. The time also includes starting the shell and gzip and the
    // file reads and writes.
    const std::string command = "gzip -6 -c '" + raw.string() + "' > '" + (raw.string() + ".gz") + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("gzip failed");
    }
    state.counters["gzipBytes"] = static_cast<double>(fs::file_size(raw.string() + ".gz"));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * requestLength));
}
// Real time is needed because gzip works in a child process, whose processor time is not counted
// as this thread's.
BENCHMARK(BM_Gzip6SameBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
