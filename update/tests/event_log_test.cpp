/*
 * Checks the event log from both sides: the bytes its records put into log.dat, and what the
 * reader makes of such bytes. The fixture ties a log to a temporary directory and a fixed clock,
 * so whole files can be compared word for word. Other tests put failing outputs, a file-size limit
 * and unusable paths in the way and expect whole records or no log at all.
 */
#include "update/event_log.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <vector>

#include "core/tests/failing_file_output.h"
#include "core/tests/temp_directory.h"
#include "update/event_log_reader.h"

namespace quorvel {
namespace {

using testing::readFile;
using testing::TempDirectory;
using testing::writeFile;

constexpr std::uint32_t kTime = 0x658A1B2C;

// Lays each value out low byte first, so 0x47FE0010 becomes 10 00 FE 47 in the expected file.
std::vector<std::uint8_t> words(std::initializer_list<std::uint32_t> values) {
    std::vector<std::uint8_t> bytes;
    for (const std::uint32_t value : values) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    return bytes;
}

std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

class EventLogTest : public ::testing::Test {
  protected:
    std::vector<std::uint8_t> fileBytes() const { return bytesOf(readFile(directory / "log.dat")); }

    TempDirectory directory;
    // Members are built in declaration order, so directory has to stay above log, whose path comes
    // from it.
    EventLog log{directory / "log.dat", [] { return kTime; }};
};

// The low 16 bits of a tag count the bytes behind it: identify has 14 words after its tag, 56
// bytes or 0x38. A code of -1 is written as 0xFFFFFFFF.
TEST_F(EventLogTest, EveryRecordHasItsExactBytes) {
    const RemoteIdentity identity = {7, 5, 0x33440124, 0xFFFFFFFF};
    const DeviceCodes codes = {11, -1, 13, 14, 15, 16, 17, 0x7FFFFFFF};
    struct Case {
        const char* name;
        std::function<void(EventLog&)> write;
        std::vector<std::uint8_t> expected;
    };
    const std::vector<Case> cases = {
        {"start", [](EventLog& l) { l.start(42, kLogProgramVersion, 0x20261218); },
         words({0x47FE0010, kTime, 42, 0x05010002, 0x20261218})},
        {"exit", [](EventLog& l) { l.exit(3, 1, 2); }, words({0x1ED20010, kTime, 3, 1, 2})},
        {"programmer", [](EventLog& l) { l.programmer(0x0102, 0x0304, 987654); },
         words({0x5E3F0010, kTime, 0x0102, 0x0304, 987654})},
        {"identify", [&](EventLog& l) { l.identify(0xFFFFFFFF, identity, codes); },
         words({0x22320038, kTime, 0xFFFFFFFF, 7, 5, 0x33440124, 0xFFFFFFFF, 11, 0xFFFFFFFF, 13, 14, 15, 16,
                17, 0x7FFFFFFF})},
        {"programming", [&](EventLog& l) { l.programming(0x130005, identity, codes); },
         words({0x311C0038, kTime, 0x130005, 7, 5, 0x33440124, 0xFFFFFFFF, 11, 0xFFFFFFFF, 13, 14, 15, 16, 17,
                0x7FFFFFFF})},
        {"update error", [](EventLog& l) { l.updateError(0x6274D); }, words({0x37C10008, kTime, 0x6274D})},
        {"delete", [](EventLog& l) { l.deleteLog(42, 0x10); }, words({0x7645000C, kTime, 42, 0x10})},
    };
    std::vector<std::uint8_t> all;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one log, which appends, so the file is removed to leave just the record
        // under test.
        std::filesystem::remove(log.file());
        c.write(log);
        EXPECT_EQ(fileBytes(), c.expected);
        // Puts the tag together again from its four bytes; recordSize has to count the tag too,
        // giving 20 for 0x47FE0010.
        EXPECT_EQ(c.expected.size(),
                  recordSize(static_cast<std::uint32_t>(c.expected[0] | c.expected[1] << 8 |
                                                        c.expected[2] << 16 | c.expected[3] << 24)));
    }
}

TEST_F(EventLogTest, RecordsFollowEachOtherWithNothingBetween) {
    // Seven bytes put the next record at an odd offset, which would reveal padding to a word
    // boundary.
    writeFile(log.file(), "earlier");
    log.exit(1, 2, 3);
    log.updateError(5);
    std::vector<std::uint8_t> expected = bytesOf("earlier");
    for (const auto& part : {words({kExitRecord, kTime, 1, 2, 3}), words({kUpdateErrorRecord, kTime, 5})}) {
        expected.insert(expected.end(), part.begin(), part.end());
    }
    EXPECT_EQ(fileBytes(), expected);
}

TEST_F(EventLogTest, ReadForUploadAppendsTheEndTag) {
    // The 0xEE filling shows how far the call writes: a 20-byte record and the 4-byte end tag use
    // 24 bytes, so byte 24 must be untouched.
    std::vector<std::uint8_t> destination(kLogUploadBufferSize, 0xEE);
    EXPECT_EQ(log.readForUpload(destination), 4u);
    EXPECT_EQ(std::vector(destination.begin(), destination.begin() + 4), words({0x7E440000}));

    log.start(1, kLogProgramVersion, 2);
    ASSERT_EQ(log.readForUpload(destination), 24u);
    EXPECT_EQ(std::vector(destination.begin(), destination.begin() + 24), [] {
        auto expected = words({kStartRecord, kTime, 1, kLogProgramVersion, 2});
        const auto end = words({kLogEndTag});
        expected.insert(expected.end(), end.begin(), end.end());
        return expected;
    }());
    EXPECT_EQ(destination[24], 0xEE);

    // A small destination takes what fits before the end tag.
    std::vector<std::uint8_t> small(10);
    // Ten bytes hold six of the log and the four of the tag; three bytes cannot hold the tag, so
    // nothing is reported.
    EXPECT_EQ(log.readForUpload(small), 10u);
    EXPECT_EQ(std::vector(small.begin() + 6, small.end()), words({kLogEndTag}));
    std::vector<std::uint8_t> tiny(3);
    EXPECT_EQ(log.readForUpload(tiny), 0u);
}

TEST_F(EventLogTest, LargeLogIsUploadedWithItsFirstSixteenMebibytes) {
    std::string big(kLogUploadLimit + 100, '\0');
    // Since 7 is odd, the pattern passes through all 256 byte values before it repeats, so a copy
    // shifted by a few bytes does not match.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    writeFile(log.file(), big);
    std::vector<std::uint8_t> destination(kLogUploadBufferSize);
    ASSERT_EQ(log.readForUpload(destination), kLogUploadBufferSize);
    EXPECT_TRUE(std::equal(destination.begin(), destination.begin() + kLogUploadLimit, big.begin(),
                           [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
    EXPECT_EQ(std::vector(destination.end() - 4, destination.end()), words({kLogEndTag}));

    // Deleting does not depend on the log fitting the upload: the oversized file also shrinks to
    // one 16-byte record.
    log.deleteLog(9, 1);
    EXPECT_EQ(fileBytes(), words({kLogDeletedRecord, kTime, 9, 1}));
}

TEST_F(EventLogTest, DeleteLeavesOneDeletedRecord) {
    log.start(1, 2, 3);
    log.exit(0, 0, 0);
    log.deleteLog(77, 0xFFFFFFFF);
    EXPECT_EQ(fileBytes(), words({kLogDeletedRecord, kTime, 77, 0xFFFFFFFF}));
    std::filesystem::remove(log.file());
    log.deleteLog(78, 0);  // a missing file is no error
    EXPECT_EQ(fileBytes(), words({kLogDeletedRecord, kTime, 78, 0}));
}

TEST(EventLog, UnwritableLogIsSkippedSilently) {
    TempDirectory directory;
    // A missing parent directory, a directory in the log's place and an empty path: three ways in
    // which the file cannot be opened for writing.
    const std::filesystem::path cases[] = {directory / "missing" / "log.dat", directory.path(), {}};
    for (const auto& file : cases) {
        EventLog log(file);
        log.start(1, 2, 3);
        log.deleteLog(1, 2);
        std::vector<std::uint8_t> destination(16);
        EXPECT_EQ(log.readForUpload(destination), 4u);
    }
    EXPECT_FALSE(std::filesystem::exists(directory / "missing"));
    EXPECT_TRUE(std::filesystem::is_directory(directory.path()));  // not taken for the log and deleted
}

// A record that does not fit (here under a file-size limit, as on a full disk) is not left half written.
TEST_F(EventLogTest, RecordCutShortIsTakenBack) {
    log.start(1, 2, 3);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Exceeding the limit raises SIGXFSZ, which by default ends the process; ignored, it leaves
    // the write to fail with an error.
    const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // The first record takes 20 bytes and identify needs 60, so 30 of them still fit before the
    // limit stops the write. Just the soft limit is lowered, which lets the process raise it again
    // afterwards.
    limited.rlim_cur = 50;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    log.identify(0, {}, {});
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(fileBytes(), words({kStartRecord, kTime, 1, 2, 3}));
}

TEST_F(EventLogTest, FailingWriteIsSkippedAndLeavesTheLogWhole) {
    log.start(1, 2, 3);
    const std::vector<std::uint8_t> before = fileBytes();
    const int failures = testing::failEachWriteCall([&](const testing::FailingFileOutput& output) {
        // Written anew for every round, because a round without a fault appends a record and a
        // faulted one ends with an exit record.
        writeFile(log.file(), std::string(before.begin(), before.end()));
        log.setOutput(output);
        log.identify(0, {1, 2, 3, 4}, {5, 6, 7, 8, -1, -1, -1, -1});
        // Back to the real output, so that the fault hits identify and not the exit record below.
        log.setOutput(FileOutput::system());
        if (!output.met())
            return;
        EXPECT_EQ(fileBytes(), before);
        EXPECT_EQ(testing::directoryNames(directory.path()), std::vector<std::string>{"log.dat"});
        // The next record is written whole behind the last good one.
        log.exit(1, 0, 0);
        const auto records = decodeEventLog(fileBytes());
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[1].kind, LogRecordKind::exit);
        EXPECT_FALSE(records[1].cutOff);
    });
    EXPECT_EQ(failures, 3);  // one write per record, failed once under each fault
}

// The first record failing leaves no log at all, not an empty one; a log already there keeps its bytes.
TEST_F(EventLogTest, FailedFirstRecordLeavesNoFile) {
    const int failures = testing::failEachWriteCall([&](const testing::FailingFileOutput& output) {
        std::filesystem::remove(log.file());
        log.setOutput(output);
        log.start(1, 2, 3);
        log.setOutput(FileOutput::system());
        if (output.met()) {
            EXPECT_TRUE(testing::directoryNames(directory.path()).empty());
        }
    });
    EXPECT_EQ(failures, 3);
    // A log that was there already, even an empty one, is not the writer's to remove.
    writeFile(log.file(), "");
    const testing::FailingFileOutput full(testing::WriteFault::noSpace, 0);
    log.setOutput(full);
    log.start(1, 2, 3);
    log.setOutput(FileOutput::system());
    EXPECT_EQ(testing::directoryNames(directory.path()), std::vector<std::string>{"log.dat"});
    EXPECT_TRUE(fileBytes().empty());
}

TEST(EventLogReader, DecodesKnownUnknownAndCutOffRecords) {
    std::vector<std::uint8_t> bytes;
    const auto add = [&](const std::vector<std::uint8_t>& part) {
        bytes.insert(bytes.end(), part.begin(), part.end());
    };
    // The fifteen words take 60 bytes, which puts the next record at offset 60. Behind the tag
    // come the time, five words and eight codes.
    add(words({kProgrammingRecord, 100, 0, 1, 2, 3, 4, 10, 11, 12, 13, 14, 15, 16, 17}));
    add(words({0x12340008, 101, 0xAB}));  // unknown tag, skipped by its length
    // The length is 0, so the record is its tag alone: it starts at 60 + 12 = 72 and has no time.
    add(words({0x12340000}));             // unknown and too short for a time
    // The exit tag announces 16 bytes but 8 follow; what is there is still returned, as one word.
    add(words({kExitRecord, 102, 1}));    // cut off
    const auto records = decodeEventLog(bytes);
    ASSERT_EQ(records.size(), 4u);

    EXPECT_EQ(records[0].kind, LogRecordKind::programming);
    EXPECT_EQ(records[0].time, 100u);
    EXPECT_EQ(records[0].words, (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(records[0].codes, (std::vector<std::uint32_t>{10, 11, 12, 13, 14, 15, 16, 17}));
    EXPECT_FALSE(records[0].cutOff);

    EXPECT_EQ(records[1].kind, LogRecordKind::unknown);
    EXPECT_EQ(records[1].offset, 60u);
    EXPECT_EQ(records[1].words, (std::vector<std::uint32_t>{0xAB}));
    EXPECT_EQ(records[2].time, std::nullopt);
    EXPECT_EQ(records[2].offset, 72u);

    EXPECT_EQ(records[3].kind, LogRecordKind::exit);
    EXPECT_TRUE(records[3].cutOff);
    EXPECT_EQ(records[3].words, (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(logRecordKindName(records[3].kind), "exit");

    // Two bytes are less than a tag and still give one cut-off record, whereas no bytes give none.
    const std::vector<std::uint8_t> stub = {0x10, 0x00};
    const auto partial = decodeEventLog(stub);
    ASSERT_EQ(partial.size(), 1u);
    EXPECT_TRUE(partial[0].cutOff);
    EXPECT_TRUE(decodeEventLog({}).empty());
}

}  // namespace
}  // namespace quorvel
