/*
 * Turns a profile name or a JSON text into a SimulatorProfile, and a profile into remotes with
 * their factory contents. loadProfile() tries the built-in names, then reads a file and hands its
 * text to parseProfile(), which starts from a built-in profile and lets the JSON fields override
 * it. One FieldReader goes through the read functions and collects their failure; the caller's
 * profile is replaced only when all of them passed. The sequence has to be read last, because its
 * turns take the profile's factory codes and fault rates as their defaults.
 */
#include "simulator/simulator_profile.h"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "build_settings.h"
#include "core/file_input.h"
#include "core/json_text.h"
#include "simulator/simulator_errors.h"

namespace quorvel {

namespace {

using nlohmann::json;

constexpr ProgrammerIdentity kSimulatedProgrammer{0x0102, 0x0304, 0x0001002A};
constexpr std::uint16_t kFactoryBlockVersion = 1;

// Path separators are refused, and so is a leading dot, which rules out "..". The ranges are plain
// ASCII and do not depend on the locale.
bool validName(std::string_view name) {
    if (name.empty() || name.size() > 64 || name.front() == '.')
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '_' || c == '-';
    });
}

// Makes a valid name out of text such as a file's stem. A lone dot fails validName(), so dots are
// replaced too: "my remote.v2" becomes "my_remote_v2". Empty text becomes "_".
std::string safeName(std::string_view text) {
    std::string name(text.substr(0, 64));
    for (char& c : name)
        if (!validName(std::string_view(&c, 1)))
            c = '_';
    if (name.empty() || name.front() == '.')
        name.insert(name.begin(), '_');
    return name;
}

// Reads the fields of a profile object; the first problem is kept and reported.
class FieldReader {
  public:
    explicit FieldReader(std::string& detail) : detail_(detail) {}
    bool ok() const { return ok_; }
    // ok_ does not go back to true, so a caller can read several fields in a row and test ok()
    // once at the end.
    void fail(const std::string& text) {
        if (ok_)
            detail_ = text;
        ok_ = false;
    }

    // A JSON integer, or a string in decimal or 0x-hexadecimal; -1 stands for the largest value.
    template <typename T>
    void number(const json& object, const char* key, T& target, std::int64_t low, std::int64_t high) {
        // An absent key leaves the target as it is, which is how the values of the base profile
        // show through.
        if (!object.contains(key))
            return;
        const auto value = integer(object[key], key);
        if (!value)
            return;
        // The range is tested in 64 bits, before the cast can cut anything off. Where low is -1
        // and the target is a 32-bit unsigned field, -1 ends up as 0xFFFFFFFF; where low is 0, it
        // is refused.
        if (*value < low || *value > high)
            return fail(std::string(key) + " is out of range");
        target = static_cast<T>(*value);
    }

    void rate(const json& object, const char* key, double& target) {
        if (!object.contains(key))
            return;
        const json& v = object[key];
        // The type is tested first, because get<double>() throws on a text.
        if (!v.is_number() || v.get<double>() < 0 || v.get<double>() > 1)
            return fail(std::string(key) + " must be a number from 0 to 1");
        target = v.get<double>();
    }

    void flag(const json& object, const char* key, bool& target) {
        if (!object.contains(key))
            return;
        if (!object[key].is_boolean())
            return fail(std::string(key) + " must be true or false");
        target = object[key].get<bool>();
    }

    std::optional<std::int64_t> integer(const json& v, const std::string& key) {
        if (v.is_number_integer())
            return v.get<std::int64_t>();
        if (v.is_string()) {
            const std::string text = v.get<std::string>();
            // stoll throws on text without digits and on values beyond 64 bits; both end in the
            // common failure below.
            try {
                std::size_t used = 0;
                const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
                const std::int64_t value = std::stoll(hex ? text.substr(2) : text, &used, hex ? 16 : 10);
                // The whole text must have been used, so "12ab" is refused and not read as 12. For
                // "0x1F" stoll gets "1F" and uses 2 characters, which equals 4 - 2. A bare "0x" is
                // read as decimal, stops after the 0 and is refused.
                if (used == (hex ? text.size() - 2 : text.size()))
                    return value;
            } catch (const std::exception&) {
            }
        }
        fail(key + " must be an integer (a number, or a decimal or 0x text)");
        return std::nullopt;
    }

  private:
    std::string& detail_;
    bool ok_ = true;
};

void readFaults(const json& f, SimulatorFaults& faults, FieldReader& in) {
    if (!f.is_object())
        return in.fail("faults must be an object");
    in.rate(f, "dropRate", faults.dropRate);
    in.rate(f, "corruptRate", faults.corruptRate);
    in.number(f, "absentFor", faults.absentFor, 0, 0xFFFFFFFF);
    // The two fields that allow -1 here are signed and keep it as -1, their "never".
    in.number(f, "absentFrom", faults.absentFrom, -1, 0xFFFFFFFF);
    in.number(f, "unplugAfter", faults.unplugAfter, -1, 0xFFFFFFFF);
    in.flag(f, "silent", faults.silent);
    in.rate(f, "lateRate", faults.lateRate);
    // The reader works in signed 64 bits, so the upper half of the unsigned seed cannot be given.
    in.number(f, "seed", faults.seed, 0, INT64_MAX);
}

void readCodes(const json& object, RemoteCodes& codes, FieldReader& in) {
    if (!object.contains("codes"))
        return;
    const json& list = object["codes"];
    if (!list.is_array() || list.size() > codes.size())
        return in.fail("codes must be a list of up to 8 model ids");
    // A list replaces all eight codes and not just the first few: [5] gives 5 and seven empty
    // keys. Without a "codes" entry the codes stay as the caller set them.
    codes.fill(kNoCode);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto value = in.integer(list[i], "codes");
        if (!value)
            return;
        if (*value < -1 || *value > 0xFFFFFFFF)
            return in.fail("codes holds a value out of range");
        // -1 becomes 0xFFFFFFFF, which is kNoCode, so [5, -1, 6] leaves the second key empty.
        codes[i] = static_cast<std::uint32_t>(*value);
    }
}

// Remotes in turn: {"frames": N, ...} is a remote in front for N frames (without frames: for good, so only
// the last), {"away": N} the frames with none in front.
void readSequence(const json& list, SimulatorProfile& profile, FieldReader& in) {
    if (!list.is_array() || list.empty())
        return in.fail("sequence must be a list of remotes and gaps");
    // The number of the first frame of the next entry. Two frames, away 2, two frames and then a
    // remote without frames give the turns 0 to before 2, 4 to before 6, and 6 to UINT64_MAX.
    std::uint64_t cursor = 0;
    for (std::size_t i = 0; i < list.size() && in.ok(); ++i) {
        const json& entry = list[i];
        const std::string at = "sequence[" + std::to_string(i) + "]";
        if (!entry.is_object())
            return in.fail(at + " must be an object");
        // This applies to gaps as well. It also keeps anything from being added to cursor once it
        // stands at UINT64_MAX, which would wrap it round.
        if (!profile.sequence.empty() && profile.sequence.back().until == UINT64_MAX)
            return in.fail(at + " follows a remote that stays (one without frames)");
        if (entry.contains("away")) {
            std::uint32_t away = 0;
            in.number(entry, "away", away, 0, 0xFFFFFFFF);
            if (entry.size() != 1)
                in.fail(at + ": a gap holds only \"away\"");
            cursor += away;
            continue;
        }
        RemoteTurn turn{cursor, UINT64_MAX, profile.faults.dropRate, profile.faults.corruptRate,
                        profile.factoryCodes};
        if (entry.contains("frames")) {
            std::uint32_t frames = 0;
            // A refused count leaves frames at 0 and the turn is still added, but the loop then
            // stops and readProfile() discards the result.
            in.number(entry, "frames", frames, 1, 0xFFFFFFFF);
            turn.until = cursor + frames;
        }
        in.rate(entry, "dropRate", turn.dropRate);
        in.rate(entry, "corruptRate", turn.corruptRate);
        readCodes(entry, turn.factoryCodes, in);
        cursor = turn.until;
        profile.sequence.push_back(turn);
    }
    // A list of gaps alone gets this far. It cannot be let through, since an empty sequence means
    // a single remote that stays in front.
    if (in.ok() && profile.sequence.empty())
        in.fail("sequence holds no remote");
}

void readG1(const json& p, SimulatorProfile& profile, FieldReader& in) {
    in.number(p, "remoteId", profile.g1.remoteId, -1, 0xFFFFFFFF);
    in.number(p, "id3", profile.g1.id3, -1, 0xFFFFFFFF);
    auto& map = profile.g1.map;
    // 0x7FFE is the last address at which two bytes still fit into the 0x8000 bytes of memory.
    in.number(p, "baseStart", map.baseStart, 0, 0x7FFE);
    in.number(p, "commonStart", map.commonStart, 0, 0x7FFE);
    // The highest start leaves room for two bytes and all the code fields before the end of
    // memory.
    in.number(p, "userStart", map.userStart, 0, 0x8000 - 2 - kG1CodeFields * kG1CodeFieldSize);
    if (p.contains("factory")) {
        // Only the block versions are particular to G1; the codes in the same object are read by
        // readProfile() for both families.
        const json& f = p["factory"];
        in.number(f, "baseVersion", profile.factoryBaseVersion, 0, 0xFFFF);
        in.number(f, "commonVersion", profile.factoryCommonVersion, 0, 0xFFFF);
    }
}

void readG2(const json& p, SimulatorProfile& profile, FieldReader& in) {
    auto& setup = profile.g2;
    in.number(p, "id0", setup.id0, 0, 0xFF);
    in.number(p, "id1", setup.id1, 0, 0xFF);
    in.number(p, "identityByte", setup.map.identityByte, 0, 0xFF);
    in.number(p, "statusHigh", setup.map.statusHigh, 0, 0xFF);
    in.number(p, "blockSize", setup.map.blockSize, 2, 510);
    in.number(p, "extraStart", setup.map.extraStart, 0, 0x7FFE);
    if (p.contains("regionStarts")) {
        const json& list = p["regionStarts"];
        if (!list.is_array() || list.empty() || list.size() > 8)
            return in.fail("regionStarts must be a list of 1 to 8 addresses");
        // The list replaces the base's regions as a whole, so a profile that wants one more region
        // has to state them all.
        setup.map.regionStarts.clear();
        for (const json& entry : list) {
            const auto value = in.integer(entry, "regionStarts");
            if (!value)
                return;
            if (*value < 0 || *value > 0x7FFE || *value % 2 != 0)
                return in.fail("regionStarts holds an address that is odd or outside memory");
            setup.map.regionStarts.push_back(static_cast<std::uint32_t>(*value));
        }
    }
    if (p.contains("pingReply")) {
        const json& v = p["pingReply"];
        // The JSON value is compared as it is, without a type check: a number is unequal to both
        // texts and is refused.
        if (v != "beacon" && v != "echo")
            return in.fail("pingReply must be \"beacon\" or \"echo\"");
        setup.echoPing = v == "echo";
    }
    // number() tests the range only. Testing here, after the fields are read, also covers values
    // taken over from the base.
    if (setup.map.blockSize % 2 != 0 || setup.map.extraStart % 2 != 0)
        in.fail("blockSize and extraStart must be even");
    // The id of a G2 remote follows from its setup and is not stored in the profile, so a stated
    // one serves as a cross-check. It comes last because the remote has to be built from the final
    // map.
    if (p.contains("remoteId")) {
        std::uint32_t stated = 0;
        in.number(p, "remoteId", stated, 0, 0xFFFFFFFF);
        const G2Remote remote(setup);
        if (in.ok() && stated != remote.remoteId()) {
            std::ostringstream text;
            text << std::hex << "remoteId 0x" << stated
                 << " does not follow from identityByte, the region count "
                 << "and statusHigh (they give 0x" << remote.remoteId() << ")";
            in.fail(text.str());
        }
    }
}

}  // namespace

std::vector<std::string> builtInProfileNames() {
    std::vector<std::string> names;
    for (const auto& model : sampleRemoteModels())
        names.emplace_back(model.profile);
    return names;
}

bool builtInProfile(std::string_view name, SimulatorProfile& profile) {
    const auto models = sampleRemoteModels();
    const auto it =
        std::find_if(models.begin(), models.end(), [&](const auto& m) { return m.profile == name; });
    if (it == models.end())
        return false;
    const SampleRemoteModel& model = *it;
    // Nothing of the caller's earlier profile survives a match, while an unknown name has returned
    // above and left it alone.
    profile = SimulatorProfile{};
    profile.name = std::string(name);
    profile.family = model.family;
    profile.programmer = kSimulatedProgrammer;
    if (model.family == RemoteFamily::g1) {
        profile.g1.remoteId = model.remoteId;
        // The position in the whole catalogue makes the id differ from model to model: the third
        // entry gets 0x00A10002. Reordering the catalogue therefore changes these ids.
        profile.g1.id3 = 0x00A10000u + static_cast<std::uint32_t>(it - models.begin());
        profile.g1.map = model.g1;
        // std::copy does not look at the size of its target, so the setup's writeGuard must be at
        // least as long as the build's.
        std::copy(std::begin(build::kG1WriteGuard), std::end(build::kG1WriteGuard),
                  profile.g1.writeGuard.begin());
        // Older blocks than the catalogue's, so that the first programming run brings them up to date.
        profile.factoryBaseVersion = kFactoryBlockVersion;
        profile.factoryCommonVersion = kFactoryBlockVersion;
    } else {
        profile.g2.id0 = static_cast<std::uint8_t>(model.version0);
        profile.g2.id1 = static_cast<std::uint8_t>(model.version1);
        profile.g2.map = model.g2;
        // Tied to the profile's name and not to a field of the catalogue, so renaming that model
        // means changing this line too.
        profile.g2.echoPing = model.profile == "g2-special";
    }
    return true;
}

namespace {

ErrorCode readProfile(const json& p, std::string_view defaultName, SimulatorProfile& profile,
                      std::string& detail) {
    if (!p.is_object()) {
        detail = "the profile is not a JSON object";
        return kSimProfileInvalid;
    }
    // A profile starts from its base, or from the first built-in profile of its family.
    const json family = p.contains("family") ? p["family"] : json();
    // json() is null, so a missing family and an explicit null are treated alike. A value of
    // another type is unequal to both texts and is refused.
    if (!family.is_null() && family != "G1" && family != "G2") {
        detail = "family must be \"G1\" or \"G2\"";
        return kSimProfileInvalid;
    }
    std::string base;
    if (p.contains("base")) {
        base = p["base"].is_string() ? p["base"].get<std::string>() : "";
    } else if (!family.is_null()) {
        base = family == "G1" ? "g1" : "g2";
    } else {
        detail = "a profile without base needs a family";
        return kSimProfileInvalid;
    }
    SimulatorProfile result;
    if (!builtInProfile(base, result)) {
        detail = "base must name a built-in profile";
        return kSimProfileInvalid;
    }
    // A stated family wins over that of the base. With {"base": "g1", "family": "G2"} the G2 setup
    // is not filled from the catalogue and starts from its defaults.
    if (!family.is_null())
        result.family = family == "G1" ? RemoteFamily::g1 : RemoteFamily::g2;
    // The default name is made to fit, whereas a name stated in the text is refused when it does
    // not.
    result.name = safeName(defaultName);
    FieldReader in(detail);
    if (p.contains("name")) {
        if (!p["name"].is_string() || !validName(p["name"].get<std::string>()))
            in.fail("name may hold only letters, digits, '.', '_' and '-' and must not start with '.'");
        else
            result.name = p["name"].get<std::string>();
    }
    if (p.contains("programmer")) {
        const json& prog = p["programmer"];
        in.number(prog, "versionHigh", result.programmer.versionHigh, 0, 0xFFFF);
        in.number(prog, "versionLow", result.programmer.versionLow, 0, 0xFFFF);
        in.number(prog, "serial", result.programmer.serial, 0, 0xFFFFFFFF);
    }
    if (in.ok()) {
        if (result.family == RemoteFamily::g1)
            readG1(p, result, in);
        else
            readG2(p, result, in);
    }
    // Regions can be missing when the family was switched away from a G1 base and the text gave
    // none.
    if (in.ok() && result.family == RemoteFamily::g2 && result.g2.map.regionStarts.empty())
        in.fail("a G2 profile needs regionStarts");
    if (in.ok() && p.contains("factory"))
        readCodes(p["factory"], result.factoryCodes, in);
    if (in.ok() && p.contains("faults"))
        readFaults(p["faults"], result.faults, in);
    if (in.ok() && p.contains("sequence"))
        readSequence(p["sequence"], result, in);
    if (!in.ok())
        return kSimProfileInvalid;
    profile = std::move(result);
    return kSuccess;
}

}  // namespace

ErrorCode parseProfile(std::string_view jsonText, std::string_view defaultName, SimulatorProfile& profile,
                       std::string& detail) {
    json p;
    JsonFault fault;
    if (!parseJsonText(jsonText, p, fault)) {
        detail = "not valid JSON: " + fault.text();
        return kSimProfileInvalid;
    }
    // The JSON library throws when a value has an unexpected type; here that becomes an ordinary
    // error code with a detail.
    try {
        return readProfile(p, defaultName, profile, detail);
    } catch (const json::exception& error) {
        detail = error.what();
        return kSimProfileInvalid;
    }
}

ErrorCode loadProfile(std::string_view nameOrPath, SimulatorProfile& profile, std::string& detail) {
    // Built-in names win over files: a file called "g1" in the working directory has to be given
    // as "./g1".
    if (builtInProfile(nameOrPath, profile))
        return kSuccess;
    const std::filesystem::path path(nameOrPath);
    std::error_code error;
    // This overload does not throw, so a path that cannot be examined is reported as unknown, just
    // like a directory.
    if (!std::filesystem::is_regular_file(path, error)) {
        detail = "no built-in profile or profile file named \"" + std::string(nameOrPath) + "\"";
        return kSimProfileUnknown;
    }
    std::string text;
    if (readWholeFile(path, text) != FileRead::read) {
        detail = "cannot read " + path.string();
        return kSimProfileUnreadable;
    }
    // The stem loses only the last extension: "bench.v2.json" gives "bench.v2", which becomes
    // "bench_v2" unless the text states a name.
    const ErrorCode result = parseProfile(text, path.stem().string(), profile, detail);
    if (result != kSuccess)
        detail = path.string() + ": " + detail;
    return result;
}

// Reads only the setup of the profile's own family; the other one may hold mere defaults. The
// caller owns the remote.
std::unique_ptr<SimulatedRemote> makeFactoryRemote(const SimulatorProfile& profile) {
    if (profile.family == RemoteFamily::g1) {
        auto remote = std::make_unique<G1Remote>(profile.g1);
        remote->setFactoryContents(profile.factoryBaseVersion, profile.factoryCommonVersion,
                                   profile.factoryCodes);
        return remote;
    }
    auto remote = std::make_unique<G2Remote>(profile.g2);
    remote->setFactoryContents(profile.factoryCodes);
    return remote;
}

std::vector<RemoteVisit> makeRemoteVisits(const SimulatorProfile& profile) {
    std::vector<RemoteVisit> visits;
    // A working copy in which only the codes change from turn to turn, so the remotes share model,
    // setup and block versions.
    SimulatorProfile one = profile;
    for (const RemoteTurn& turn : profile.sequence) {
        one.factoryCodes = turn.factoryCodes;
        // The fault rates go into the visit and not into the remote; those in `one` are still the
        // profile's own and play no part here.
        visits.push_back({makeFactoryRemote(one), turn.from, turn.until, turn.dropRate, turn.corruptRate});
    }
    return visits;
}

}  // namespace quorvel
