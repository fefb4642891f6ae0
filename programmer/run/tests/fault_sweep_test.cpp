// Identification and programming runs of every simulated remote under seeded faults of the link: replies
// dropped, corrupted or late, the programmer pulled out and plugged in again, the remote placed late or taken
// away, a remote that holds other models, an update that delivers a damaged database before the run, and a
// file-size limit that every file written during the run meets. For every run: a success leaves the remote
// holding exactly the image the builder makes for the chosen models and nothing written outside it; a failure
// is followed by a clean run that succeeds; the event log holds every record whole; a damaged database never
// replaces db.dat nor the database in use; a write that meets the limit leaves no file behind. The seeds are
// fixed, so a failure repeats; each profile's figures are printed.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/atomic_file.h"
#include "core/exchange_buffer.h"
#include "core/file_input.h"
#include "core/tests/failing_file_output.h"
#include "core/tests/temp_directory.h"
#include "core/text_table.h"
#include "database/code_database.h"
#include "linker/remote_image.h"
#include "programmer/programmer_device.h"
#include "programmer/run/loop_run_host.h"
#include "programmer/run/panel_resources.h"
#include "programmer/run/remote_image_adapter.h"
#include "programmer/run/run_engine.h"
#include "simulator/sample_catalogue.h"
#include "simulator/sample_remotes.h"
#include "simulator/seeded_random.h"
#include "simulator/simulator_backend.h"
#include "simulator/simulator_profile.h"
#include "update/event_log.h"
#include "update/event_log_reader.h"
#include "update/response_applier.h"
#include "update/tagged_record_stream.h"

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

constexpr SampleCatalogueOptions kCatalogueOptions{.models = 1500, .seed = 7};
constexpr std::uint64_t kSeedsPerScenario = 25;
// No run of a good or a faulty link takes this long; one that does has hung.
constexpr milliseconds kRunLimit = 30min;
// How long a run is watched once its remote has been taken away for good, and how long the programmer stays
// away when it is pulled out.
constexpr milliseconds kRemoteGoneWatch = 30s;
constexpr milliseconds kMinimumUnplugged = 1s;
// One in this many event-log records meets a full disk.
constexpr std::uint64_t kLogFaultOneIn = 8;
// About the reports of the probing that begins every run.
constexpr std::uint64_t kProbingReports = 24;
constexpr std::uint32_t kLogTimeBase = 1700000000;

enum class Scenario {
    drops,
    corruption,
    lateReplies,
    unplug,
    lateRemote,
    remoteTakenAway,
    otherModels,
    damagedDatabase,
    fileSizeLimit
};

struct ScenarioInfo {
    Scenario scenario;
    const char* name;
};

constexpr ScenarioInfo kScenarios[] = {
    {Scenario::drops, "drops"},
    {Scenario::corruption, "corruption"},
    {Scenario::lateReplies, "late replies"},
    {Scenario::unplug, "unplug"},
    {Scenario::lateRemote, "late remote"},
    {Scenario::remoteTakenAway, "remote taken away"},
    {Scenario::otherModels, "other models"},
    {Scenario::damagedDatabase, "damaged database in an update"},
    {Scenario::fileSizeLimit, "file-size limit"},
};

// While it lives, every file the process writes meets a limit of one byte, as under `ulimit -f`; the
// writers see EFBIG, since the program ignores SIGXFSZ.
class FileSizeLimit {
  public:
    FileSizeLimit() {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limited = saved_;
        limited.rlim_cur = 1;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
};

// The sweep writes hundreds of dumps; they need not reach the disk.
class UnflushedOutput : public FileOutput {
  public:
    int sync(int) const override { return 0; }
    void syncDirectory(const std::filesystem::path&) const override {}
};

// What a remote keeps when it is taken from one programmer to another.
struct RemoteState {
    RemoteMemory memory{};
    std::uint32_t savedWord = 0;
};

// A stretch of remote memory the builder fills, and how much of memory around it a run may write.
struct ExpectedRegion {
    std::uint32_t start = 0;
    std::vector<std::uint8_t> bytes;
    std::uint32_t written = 0;  // from start: G1 writes whole 16-byte frames
};

struct ExpectedImage {
    std::vector<ExpectedRegion> regions;
    std::vector<std::uint8_t> dump;  // G1: the user region
};

// How a run ended, as its owner was told.
struct Outcome {
    enum class End { identified, finished, abandoned };
    End end = End::abandoned;
    ErrorCode e = kSuccess;
    RemoteIdentity identity{};
    RunDeviceCodes codes{};
};

struct Figures {
    int runs = 0;
    int successes = 0;
    std::map<ErrorCode, int> failures;
    int abandoned = 0;            // the remote was taken away for good and the run kept probing
    int waitedForProgrammer = 0;  // pulled out, the run waited showing "Programmer not connected"
    int cleanReruns = 0;
    int wrongImages = 0;
    int wrongIdentifications = 0;
    int logRecordsSkipped = 0;
    int damagedDatabasesRefused = 0;

    std::string text() const {
        std::string line =
            std::to_string(runs) + " runs, " + std::to_string(successes) + " successes, failures:";
        if (failures.empty())
            line += " none";
        for (const auto& [code, count] : failures) {
            char code16[16];
            std::snprintf(code16, sizeof code16, "0x%X", code);
            line += std::string(" ") + code16 + " x" + std::to_string(count);
        }
        return line + ", " + std::to_string(abandoned) + " abandoned with the remote gone, " +
               std::to_string(waitedForProgrammer) + " waits for the programmer, " +
               std::to_string(cleanReruns) + " clean reruns, " + std::to_string(logRecordsSkipped) +
               " log records skipped on a full disk or at the file-size limit, " +
               std::to_string(damagedDatabasesRefused) + " damaged databases refused, " +
               std::to_string(wrongImages) + " wrong images, " + std::to_string(wrongIdentifications) +
               " wrong identifications";
    }
};

// The event-log record the owner expects to find.
struct ExpectedRecord {
    LogRecordKind kind;
    std::uint32_t time;
    std::vector<std::uint32_t> words;
    std::vector<std::uint32_t> codes;
};

// Told how runs end, as the main window is, and writing the event log as it does; some records meet a
// full disk and are skipped.
class LoggingOwner : public RunOwner, public ProgrammerLog {
  public:
    LoggingOwner(EventLog& log, const RunDeviceCodes& models, const VirtualClock& clock, Figures& figures)
        : log_(log), models_(models), clock_(clock), figures_(figures), random_(0x10C) {}

    void onRemoteIdentified(std::uint32_t id0, std::uint32_t id1, std::uint32_t remoteId, std::uint32_t id3,
                            const RunDeviceCodes& codes) override {
        outcome = Outcome{Outcome::End::identified, kSuccess, {id0, id1, remoteId, id3}, codes};
        write(LogRecordKind::identify, {0, id0, id1, remoteId, id3}, codes,
              [&] { log_.identify(0, outcome->identity, logCodes(codes)); });
    }
    void onRunFinished(ErrorCode e, std::uint32_t id0, std::uint32_t id1, std::uint32_t remoteId,
                       std::uint32_t id3) override {
        outcome = Outcome{Outcome::End::finished, e, {id0, id1, remoteId, id3}, {}};
        if (mode == RunMode::programming) {
            write(LogRecordKind::programming, {e, id0, id1, remoteId, id3}, models_,
                  [&] { log_.programming(e, outcome->identity, logCodes(models_)); });
        }
    }
    void programmerSeen(std::uint32_t versionHigh, std::uint32_t versionLow, std::uint32_t serial) override {
        write(LogRecordKind::programmer, {versionHigh, versionLow, serial}, {},
              [&] { log_.programmer(versionHigh, versionLow, serial); });
    }

    std::uint32_t logTime() const { return kLogTimeBase + static_cast<std::uint32_t>(clock_.now() / 1s); }

    RunMode mode = RunMode::identification;
    // Every record meets the file-size limit now.
    bool limited = false;
    std::optional<Outcome> outcome;
    std::vector<ExpectedRecord> expected;

  private:
    static DeviceCodes logCodes(const RunDeviceCodes& codes) {
        DeviceCodes result{};
        std::transform(codes.begin(), codes.end(), result.begin(),
                       [](std::uint32_t code) { return static_cast<std::int32_t>(code); });
        return result;
    }

    template <typename Write>
    void write(LogRecordKind kind, std::vector<std::uint32_t> words, std::span<const std::uint32_t> codes,
               Write record) {
        const FailingFileOutput fullDisk(WriteFault::shortWrite, 0);
        const bool diskFull = random_.next() % kLogFaultOneIn == 0;
        if (diskFull || limited) {
            if (!limited)
                log_.setOutput(fullDisk);
            ++figures_.logRecordsSkipped;
        } else {
            expected.push_back({kind, logTime(), std::move(words), {codes.begin(), codes.end()}});
        }
        record();
        log_.setOutput(FileOutput::system());
    }

    EventLog& log_;
    const RunDeviceCodes& models_;
    const VirtualClock& clock_;
    Figures& figures_;
    SeededRandom random_;
};

class FaultSweep : public ::testing::TestWithParam<std::string> {
  protected:
    static void SetUpTestSuite() {
        ignoreFileSizeSignal();
        catalogue_ = new Catalogue(makeSampleCatalogue(kCatalogueOptions));
        file_ = new TempDirectory;
        std::string detail;
        ASSERT_EQ(writeSampleCatalogue(kCatalogueOptions, (*file_ / "db.dat").string(), detail), kSuccess)
            << detail;
        database_ = new CodeDatabase;
        ASSERT_EQ(database_->load((*file_ / "db.dat").string()), kSuccess);
    }
    static void TearDownTestSuite() {
        delete database_;
        delete file_;
        delete catalogue_;
    }

    FaultSweep() {
        EXPECT_TRUE(builtInProfile(GetParam(), profile_));
        model_ = findSampleRemote(GetParam());
        log_.setClock([this] { return owner_.logTime(); });
        const std::uint32_t family =
            model_->family == RemoteFamily::g1 ? kSampleFamilyKeyG1 : kSampleFamilyKeyG2;
        for (const CatalogueModel& m : catalogue_->models) {
            if (std::any_of(catalogue_->codes.begin(), catalogue_->codes.end(),
                            [&](const CatalogueCode& c) { return c.code == m.code && c.family == family; })) {
                supported_.push_back(m.id);
            }
        }
    }

    // A programmer with a remote in front of it, and a run engine on it.
    struct Link {
        Link(FaultSweep& sweep, const SimulatorFaults& faults, const RemoteState& state)
            : host(sweep.clock_) {
            SimulatorProfile profile = sweep.profile_;
            profile.faults = faults;
            auto backend = std::make_unique<SimulatorBackend>(profile);
            simulator = backend.get();
            simulator->remote().memory() = state.memory;
            simulator->remote().restoreSavedWord(state.savedWord);
            device = std::make_unique<ProgrammerDevice>(std::move(backend));
            RunContext context{*device,           sweep.builder_, sweep.models_,
                               sweep.lastSerial_, &sweep.owner_,  sweep.directory_ / "qvl.bin"};
            context.dumpOutput = &sweep.unflushed_;
            engine = std::make_unique<RunEngine>(host, context);
        }
        RemoteState state() const { return {simulator->remote().memory(), simulator->remote().savedWord()}; }

        SimulatorBackend* simulator = nullptr;
        std::unique_ptr<ProgrammerDevice> device;
        LoopRunHost host;
        std::unique_ptr<RunEngine> engine;
    };

    // Runs until the run reports; brings a pulled-out programmer back after a while, and gives up on a run
    // whose remote was taken away for good.
    Outcome run(Link& link, RunMode mode, milliseconds unplugged = kMinimumUnplugged) {
        owner_.mode = mode;
        owner_.outcome.reset();
        const milliseconds deadline = clock_.now() + kRunLimit;
        const SimulatorFaults& faults = link.simulator->profile().faults;
        std::optional<milliseconds> unpluggedAt;
        std::optional<milliseconds> goneAt;
        link.engine->start(mode, false, &owner_);
        const auto end = link.host.run(*link.engine, [&] {
            if (link.simulator->unplugged()) {
                if (!unpluggedAt) {
                    unpluggedAt = clock_.now();
                } else if (clock_.now() - *unpluggedAt >= unplugged) {
                    // A programmer that goes away sends the run back to the connection, where it waits.
                    EXPECT_EQ(link.host.display().status, (StatusLine{false, panel::kTextNotConnected}));
                    ++figures_.waitedForProgrammer;
                    link.simulator->plugIn();
                }
            }
            if (faults.absentFrom >= 0 && link.simulator->programmer().remoteFrames() >=
                                              static_cast<std::uint64_t>(faults.absentFrom)) {
                goneAt = goneAt.value_or(clock_.now());
                if (clock_.now() - *goneAt >= kRemoteGoneWatch)
                    return true;
            }
            return clock_.now() >= deadline;
        });
        if (end == LoopRunHost::LoopEnd::stopped) {
            EXPECT_TRUE(goneAt.has_value()) << "a run neither ended nor lost its remote";
            link.engine->hide();
            return Outcome{};
        }
        EXPECT_TRUE(owner_.outcome.has_value());
        return owner_.outcome.value_or(Outcome{});
    }

    RemoteState factoryState() const {
        const auto remote = makeFactoryRemote(profile_);
        return {remote->memory(), remote->savedWord()};
    }

    // Models for the keys and the image they make; choices the builder refuses are drawn again.
    ExpectedImage chooseModels(SeededRandom& random) {
        std::optional<ExpectedImage> expected;
        while (!expected) {
            models_ = pickModels(random);
            expected = expectedImage();
        }
        return *expected;
    }

    // The image the builder makes for the chosen models on this remote, built apart from any run.
    std::optional<ExpectedImage> expectedImage() {
        TextTable texts;
        RemoteImage image(*database_, texts);
        RemoteImageAdapter builder(image, *database_);
        ExpectedImage expected;
        const auto region = [&](std::uint32_t start, std::uint32_t endExclusive, std::uint32_t frame) {
            const auto bytes = builder.bytesAt(start);
            const std::uint32_t length = endExclusive - start;
            expected.regions.push_back(
                {start, {bytes.begin(), bytes.begin() + length}, (length + frame - 1) / frame * frame});
        };
        if (model_->family == RemoteFamily::g1) {
            RunBlockLoad base;
            RunBlockLoad common;
            std::uint32_t first = 0;
            std::uint32_t last = 0;
            EXPECT_EQ(builder.loadBlock(RunBlock::base, model_->remoteId, base), kSuccess);
            for (std::size_t r = 0; r < 2; ++r) {
                if (base.starts[r] != 0 || r == 0)
                    region(base.starts[r], base.ends[r] + 1, 16);
            }
            EXPECT_EQ(builder.loadBlock(RunBlock::common, model_->remoteId, common), kSuccess);
            region(common.starts[0], common.ends[0] + 1, 16);
            if (builder.buildLinkedImage(model_->remoteId, models_, first, last) != kSuccess)
                return std::nullopt;
            region(first, last + 1, 16);
            expected.dump = expected.regions.back().bytes;
        } else {
            std::array<std::uint32_t, kRunDeviceKeys> starts{};
            std::copy(model_->g2.regionStarts.begin(), model_->g2.regionStarts.end(), starts.begin());
            RunDirectImage direct;
            if (builder.buildDirectImage(model_->remoteId, models_, starts, direct) != kSuccess)
                return std::nullopt;
            for (std::size_t r = 0; r < kRunDeviceKeys; ++r) {
                if (starts[r] != 0 && direct.ends[r] != 0)
                    region(starts[r], direct.ends[r], 1);
            }
        }
        return expected;
    }

    // Up to the remote's key count of models the family can take, on keys chosen by the seed.
    RunDeviceCodes pickModels(SeededRandom& random) const {
        RunDeviceCodes models;
        models.fill(kNoCode);
        const std::uint64_t count = 1 + random.next() % model_->keyCount;
        for (std::uint64_t i = 0; i < count; ++i)
            models[random.next() % model_->keyCount] = supported_[random.next() % supported_.size()];
        return models;
    }

    // Nothing outside the image's regions was written; a programmed remote holds every region exactly.
    void checkMemory(const RemoteState& before, const RemoteState& after, const ExpectedImage& expected,
                     bool programmed, bool dumpWritten = true) {
        std::vector<bool> inside(kRemoteMemorySize, false);
        for (const ExpectedRegion& r : expected.regions) {
            std::fill_n(inside.begin() + r.start,
                        std::min<std::size_t>(r.written, kRemoteMemorySize - r.start), true);
        }
        bool right = true;
        for (std::size_t a = 0; a < kRemoteMemorySize; ++a)
            right = right && (inside[a] || before.memory[a] == after.memory[a]);
        EXPECT_TRUE(right) << "written outside the image's regions";
        if (programmed) {
            for (const ExpectedRegion& r : expected.regions) {
                const bool holds = std::equal(r.bytes.begin(), r.bytes.end(), after.memory.begin() + r.start);
                right = right && holds;
                EXPECT_TRUE(holds) << "region at 0x" << std::hex << r.start;
            }
            if (!expected.dump.empty() && dumpWritten) {
                EXPECT_EQ(readFile(directory_ / "qvl.bin"),
                          std::string(expected.dump.begin(), expected.dump.end()));
            }
        }
        if (!right)
            ++figures_.wrongImages;
    }

    // An identification tells the remote's identity and the codes it holds for its keys.
    void checkIdentified(const Outcome& outcome, const SimulatedRemote& remote) {
        const RemoteCodes held = remote.codes();
        const bool right = outcome.identity[2] == model_->remoteId &&
                           std::equal(held.begin(), held.begin() + model_->keyCount, outcome.codes.begin());
        EXPECT_TRUE(right) << "identified 0x" << std::hex << outcome.identity[2] << " with codes "
                           << ::testing::PrintToString(outcome.codes) << ", the remote holds "
                           << ::testing::PrintToString(held);
        if (!right)
            ++figures_.wrongIdentifications;
    }

    void count(const Outcome& outcome) {
        ++figures_.runs;
        if (outcome.end == Outcome::End::abandoned) {
            ++figures_.abandoned;
        } else if (outcome.e == kSuccess) {
            ++figures_.successes;
        } else {
            ++figures_.failures[outcome.e];
        }
    }

    // The run that follows a failed one on a good link, as the user would try again.
    Outcome cleanRun(RemoteState& state, RunMode mode) {
        Link link(*this, {}, state);
        ++figures_.cleanReruns;
        const Outcome outcome = run(link, mode);
        state = link.state();
        return outcome;
    }

    void programCleanly(RemoteState& state, const ExpectedImage& expected) {
        const RemoteState before = state;
        const Outcome outcome = cleanRun(state, RunMode::programming);
        EXPECT_EQ(outcome.end, Outcome::End::finished);
        EXPECT_EQ(outcome.e, kSuccess) << std::hex << outcome.e;
        checkMemory(before, state, expected, true);
    }

    SimulatorFaults faultsFor(Scenario scenario, SeededRandom& random, std::uint64_t seed) const {
        SimulatorFaults faults;
        faults.seed = seed;
        const double rate = 0.01 * static_cast<double>(1 + random.next() % 15);
        switch (scenario) {
            case Scenario::drops:
                faults.dropRate = rate;
                break;
            case Scenario::corruption:
                faults.corruptRate = rate;
                break;
            case Scenario::lateReplies:
                faults.lateRate = rate;
                break;
            case Scenario::unplug:
                // Every other time while the run is still probing, where the run waits for it.
                faults.unplugAfter = static_cast<std::int64_t>(
                    random.next() % (seed % 2 == 0 ? kProbingReports : cleanReports_));
                break;
            case Scenario::lateRemote:
                faults.absentFor = static_cast<std::uint32_t>(random.next() % 2000);
                break;
            case Scenario::remoteTakenAway:
                faults.absentFrom = static_cast<std::int64_t>(random.next() % cleanFrames_);
                break;
            case Scenario::otherModels:
                faults.dropRate = rate / 2;
                faults.corruptRate = rate / 2;
                break;
            case Scenario::damagedDatabase:
                break;
            case Scenario::fileSizeLimit:
                faults.dropRate = rate;
                break;
        }
        return faults;
    }

    // One remote from the factory (or programmed with other models first), identified and programmed on a
    // faulty link, run again cleanly where a run failed, and identified once more on a good link.
    void sweep(Scenario scenario, std::uint64_t seed) {
        SeededRandom random(seed * 0x100 + static_cast<std::uint64_t>(scenario));
        RemoteState state = factoryState();
        if (scenario == Scenario::otherModels)
            programCleanly(state, chooseModels(random));
        const ExpectedImage expected = chooseModels(random);

        Link link(*this, faultsFor(scenario, random, seed), state);
        const Outcome identified = run(link, RunMode::identification);
        count(identified);
        if (identified.end == Outcome::End::identified)
            checkIdentified(identified, link.simulator->remote());

        if (scenario == Scenario::damagedDatabase)
            receiveDamagedDatabase(random);

        const RemoteState before = link.state();
        const bool limited = scenario == Scenario::fileSizeLimit;
        if (limited)
            std::filesystem::remove(directory_ / "qvl.bin");
        Outcome programmed;
        {
            std::optional<FileSizeLimit> limit;
            if (limited)
                limit.emplace();
            owner_.limited = limited;
            programmed = run(link, RunMode::programming);
            owner_.limited = false;
        }
        count(programmed);
        state = link.state();
        checkMemory(before, state, expected,
                    programmed.end == Outcome::End::finished && programmed.e == kSuccess, !limited);
        if (limited) {
            // The dump met the limit: neither it nor its temporary file is there.
            EXPECT_EQ(testing::directoryNames(directory_.path()), std::vector<std::string>{"log.dat"});
        }
        if (programmed.end != Outcome::End::finished || programmed.e != kSuccess)
            programCleanly(state, expected);

        Link good(*this, {}, state);
        const Outcome again = run(good, RunMode::identification);
        ASSERT_EQ(again.end, Outcome::End::identified);
        checkIdentified(again, good.simulator->remote());
        for (std::size_t k = 0; k < model_->keyCount; ++k)
            EXPECT_EQ(again.codes[k], models_[k]) << "key " << k + 1;
    }

    // An update delivers db.dat damaged as the seed says: cut short, a byte of its header or directory
    // changed, or bytes of another kind. It is refused; db.dat stays byte for byte, and the database in use
    // is the one that was loaded (the run that follows builds the image from it).
    void receiveDamagedDatabase(SeededRandom& random) {
        const std::filesystem::path databasePath = *file_ / "db.dat";
        std::string original;
        ASSERT_EQ(readWholeFile(databasePath, original), FileRead::read);
        std::vector<std::uint8_t> payload(original.begin(), original.end());
        const std::size_t tables = kHeaderSize + std::size_t{database_->tableCount()} * kDirectoryEntrySize;
        switch (random.next() % 3) {
            case 0:
                payload.resize(1 + random.next() % (payload.size() - 1));
                break;
            case 1:
                payload[random.next() % tables] ^= static_cast<std::uint8_t>(1 + random.next() % 255);
                break;
            default:
                payload.resize(1 + random.next() % 4096);
                for (std::uint8_t& byte : payload)
                    byte = static_cast<std::uint8_t>(random.next());
                break;
        }
        std::vector<std::uint8_t> body(8);
        writeWord(body.data(), kFileTag | kDatabaseFileId);
        writeWord(body.data() + 4, static_cast<std::uint32_t>(payload.size()));
        body.insert(body.end(), payload.begin(), payload.end());

        const std::uint32_t date = database_->databaseDate();
        Settings settings;
        bool installerReceived = false;
        bool databaseReceived = false;
        const FileLocations locations{file_->path(), file_->path(), databasePath, log_.file(),
                                      *file_ / "setup.exe"};
        UpdateEnvironment update{
            settings,
            [](const Settings&) {},
            log_,
            exchange_,
            texts_,
            locations,
            [date] { return date; },
            [](const std::filesystem::path& file) { return database_->load(file.string()); },
            [](const std::filesystem::path&) { return false; },
            installerReceived,
            databaseReceived};
        ResponseApplier applier(update);
        applier.apply(body);
        EXPECT_NE(applier.databaseError(), kSuccess);
        EXPECT_FALSE(databaseReceived);
        std::string after;
        EXPECT_EQ(readWholeFile(databasePath, after), FileRead::read);
        EXPECT_TRUE(after == original) << "db.dat changed";
        EXPECT_EQ(database_->databaseDate(), date);
        EXPECT_EQ(testing::directoryNames(file_->path()), std::vector<std::string>{"db.dat"});
        ++figures_.damagedDatabasesRefused;
    }

    // The reports and remote frames of a clean identification and programming run, to place faults in.
    void measureCleanRuns() {
        SeededRandom random(1);
        chooseModels(random);
        Link link(*this, {}, factoryState());
        run(link, RunMode::identification);
        run(link, RunMode::programming);
        cleanReports_ = std::max<std::uint64_t>(link.simulator->reportsTaken(), 1);
        cleanFrames_ = std::max<std::uint64_t>(link.simulator->programmer().remoteFrames(), 1);
    }

    // Every record the owner wrote stands whole in the log, in order, and nothing else does.
    void checkLog() {
        const std::string bytes = readFile(log_.file());
        const auto records =
            decodeEventLog(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ASSERT_EQ(records.size(), owner_.expected.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            const LogRecord& record = records[i];
            const ExpectedRecord& expected = owner_.expected[i];
            EXPECT_FALSE(record.cutOff) << i;
            EXPECT_EQ(record.kind, expected.kind) << i;
            EXPECT_EQ(record.time, expected.time) << i;
            EXPECT_EQ(record.words, expected.words) << i;
            EXPECT_EQ(record.codes, expected.codes) << i;
        }
    }

    static Catalogue* catalogue_;
    static TempDirectory* file_;
    static CodeDatabase* database_;

    SimulatorProfile profile_;
    const SampleRemoteModel* model_ = nullptr;
    std::vector<std::uint32_t> supported_;
    TempDirectory directory_;
    VirtualClock clock_;
    Figures figures_;
    RunDeviceCodes models_{};
    std::uint32_t lastSerial_ = 0;
    EventLog log_{directory_ / "log.dat"};
    LoggingOwner owner_{log_, models_, clock_, figures_};
    TextTable texts_;
    RemoteImage image_{*database_, texts_};
    RemoteImageAdapter builder_{image_, *database_};
    UnflushedOutput unflushed_;
    ExchangeBuffer exchange_;
    std::uint64_t cleanReports_ = 1;
    std::uint64_t cleanFrames_ = 1;
};

Catalogue* FaultSweep::catalogue_ = nullptr;
TempDirectory* FaultSweep::file_ = nullptr;
CodeDatabase* FaultSweep::database_ = nullptr;

TEST_P(FaultSweep, EveryRunEndsWithTheImageOrIsMendedByACleanRun) {
    measureCleanRuns();
    owner_.expected.clear();
    std::filesystem::remove(log_.file());
    figures_ = Figures{};
    for (const ScenarioInfo& info : kScenarios) {
        for (std::uint64_t seed = 1; seed <= kSeedsPerScenario; ++seed) {
            SCOPED_TRACE(std::string(info.name) + ", seed " + std::to_string(seed));
            sweep(info.scenario, seed);
            if (HasFatalFailure())
                return;
        }
    }
    checkLog();
    EXPECT_EQ(figures_.wrongImages, 0);
    EXPECT_EQ(figures_.wrongIdentifications, 0);
    std::printf("%s: %s\n", GetParam().c_str(), figures_.text().c_str());
}

INSTANTIATE_TEST_SUITE_P(Profiles, FaultSweep, ::testing::ValuesIn(builtInProfileNames()),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
}  // namespace quorvel::testing
