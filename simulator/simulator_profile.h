#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_code.h"
#include "simulator/g1_remote.h"
#include "simulator/g2_remote.h"

namespace quorvel {

struct ProgrammerIdentity {
    std::uint16_t versionHigh = 0;
    std::uint16_t versionLow = 0;
    std::uint32_t serial = 0;
};

// Faults of the link, drawn from a seeded sequence so that a run repeats exactly.
struct SimulatorFaults {
    double dropRate = 0;            // share of remote replies the programmer does not hear
    double corruptRate = 0;         // share of remote replies with one byte changed on the way
    std::uint32_t absentFor = 0;    // frames to the remote before it is in front of the programmer
    std::int64_t absentFrom = -1;   // from this frame to the remote on, it is gone (-1: never)
    std::int64_t unplugAfter = -1;  // output reports the programmer takes before it disappears (-1: never)
    bool silent = false;            // the programmer takes reports and never answers
    double lateRate = 0;            // share of replies that come only after the read waiting for them gave up
    std::uint64_t seed = 1;
};

// One remote of a sequence put in front of the programmer in turn, as remotes are at a bench: a fresh remote
// of the profile's model, in front for the frames to the remote from `from` to before `until`, with its own
// factory codes and link faults.
struct RemoteTurn {
    std::uint64_t from = 0;
    std::uint64_t until = UINT64_MAX;
    double dropRate = 0;
    double corruptRate = 0;
    RemoteCodes factoryCodes{kNoCode, kNoCode, kNoCode, kNoCode, kNoCode, kNoCode, kNoCode, kNoCode};
};

struct SimulatorProfile {
    std::string name;  // names the state file; letters, digits, '.', '_' and '-'
    RemoteFamily family = RemoteFamily::g1;
    ProgrammerIdentity programmer;
    G1RemoteSetup g1;
    std::uint16_t factoryBaseVersion = 0;
    std::uint16_t factoryCommonVersion = 0;
    G2RemoteSetup g2;
    RemoteCodes factoryCodes{kNoCode, kNoCode, kNoCode, kNoCode, kNoCode, kNoCode, kNoCode, kNoCode};
    SimulatorFaults faults;
    // Empty: the one remote above stays in front.
    std::vector<RemoteTurn> sequence;
};

// The built-in profiles, one per remote model of the sample catalogue, named as the models' profiles.
std::vector<std::string> builtInProfileNames();
bool builtInProfile(std::string_view name, SimulatorProfile& profile);

// A built-in name, or the path of a JSON profile file (documented in docs/simulator.md). `detail` says
// what is wrong when the result is not 0.
ErrorCode loadProfile(std::string_view nameOrPath, SimulatorProfile& profile, std::string& detail);
// The JSON text of a profile file; `defaultName` names it when the text does not.
ErrorCode parseProfile(std::string_view jsonText, std::string_view defaultName, SimulatorProfile& profile,
                       std::string& detail);

// A remote with the profile's factory contents.
std::unique_ptr<SimulatedRemote> makeFactoryRemote(const SimulatorProfile& profile);
// The remotes of the profile's sequence, each with its factory contents.
std::vector<RemoteVisit> makeRemoteVisits(const SimulatorProfile& profile);

}  // namespace quorvel
