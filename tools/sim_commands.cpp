/*
 * Inspects and resets the contents of simulated remotes, which live in one state file per profile.
 * A subcommand's callback runs its handler and stores the exit status in ctx. Resetting and
 * showing both turn the user's choice into profile names, load the profile and build the state
 * file's path from the loaded name, so they act on the same file. Listing the built-in models
 * touches no state file. ctx.json decides whether a handler prints a single JSON document or plain
 * text.
 */
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "simulator/backend_selection.h"
#include "simulator/simulator_backend.h"
#include "simulator/simulator_errors.h"
#include "tools/commands.h"
#include "tools/terminal_text.h"

namespace quorvel::cli {

namespace {

// An empty profile means that no argument was given; profilesMeant then falls back to the
// environment.
struct SimOptions {
    std::string profile;
};

// Gives null for a variable that is not set. It is also handed to simulatorStateDirectory as the
// way to look variables up.
const char* environment(const char* name) {
    return std::getenv(name);
}

// The profiles a command is about: the one named, else the one QUORVEL_SIMULATOR names, else (when
// `allWhenNone`) every built-in one.
std::vector<std::string> profilesMeant(const SimOptions& options, bool allWhenNone) {
    if (!options.profile.empty())
        return {options.profile};
    // A variable set to nothing counts as unset: the pointer is then not null, but it points at
    // the terminating zero.
    if (const char* named = environment(kSimulatorVariable); named && *named)
        return {named};
    // With allWhenNone false, each path returns exactly one name, which is why show can take
    // front() without a check.
    return allWhenNone ? builtInProfileNames() : std::vector<std::string>{"g1"};
}

// The detail goes to standard error even with --json, so it never mixes with a JSON document on
// standard output.
int reportProfileError(CliContext& ctx, ErrorCode error, const std::string& detail) {
    if (!detail.empty())
        std::cerr << fileText(detail, std::cerr) << "\n";
    return reportError(ctx, error);
}

std::filesystem::path stateDirectory() {
    return simulatorStateDirectory(environment);
}

int reset(CliContext& ctx, const SimOptions& options) {
    auto results = nlohmann::json::array();
    // The first profile that fails ends the command. Those before it stay reset, and with --json
    // their entries are not printed.
    for (const std::string& name : profilesMeant(options, true)) {
        SimulatorProfile profile;
        std::string detail;
        if (const ErrorCode error = loadProfile(name, profile, detail))
            return reportProfileError(ctx, error, detail);
        // The path uses the loaded profile's name and not the argument, since the argument may
        // itself be the path of a profile file.
        const RemoteStateFile file(stateDirectory() / (profile.name + ".state"));
        std::error_code ignored;
        // This has to be asked before remove(), after which the answer would be lost. The
        // error_code overload does not throw; a check that fails counts as no file.
        const bool existed = std::filesystem::exists(file.path(), ignored);
        if (const ErrorCode error = file.remove())
            return reportProfileError(ctx, error, file.path().string());
        results.push_back(
            {{"profile", profile.name}, {"stateFile", file.path().string()}, {"removed", existed}});
        if (!ctx.json)
            std::cout << "The simulated remote " << fileText(profile.name, std::cout)
                      << " has its factory contents again"
                      << (existed ? " (removed " + file.path().string() + ")" : "") << "\n";
    }
    if (ctx.json)
        printJson({{"reset", results}});
    return kExitOk;
}

// Writes kNoCode as -1 and other codes as they are, so a 501 followed by kNoCode becomes [501,
// -1].
nlohmann::json codesJson(const RemoteCodes& codes) {
    auto list = nlohmann::json::array();
    for (std::uint32_t code : codes)
        list.push_back(code == kNoCode ? nlohmann::json(-1) : nlohmann::json(code));
    return list;
}

int show(CliContext& ctx, const SimOptions& options) {
    const std::string name = profilesMeant(options, false).front();
    SimulatorProfile profile;
    std::string detail;
    if (const ErrorCode error = loadProfile(name, profile, detail))
        return reportProfileError(ctx, error, detail);
    const RemoteStateFile file(stateDirectory() / (profile.name + ".state"));
    std::unique_ptr<SimulatorBackend> simulator;
    // A state file that cannot be opened stops the command here, before anything is printed, and
    // the message points to the reset that clears it.
    if (const ErrorCode error = SimulatorBackend::open(profile, file, simulator))
        return reportProfileError(ctx, error,
                                  file.path().string() + " is damaged; qvl sim reset starts it afresh");
    std::error_code ignored;
    // The state is gathered as JSON in either mode, and the text below reads its values back from
    // it, so both forms agree.
    nlohmann::json state{{"profile", profile.name},
                         {"family", profile.family == RemoteFamily::g1 ? "G1" : "G2"},
                         {"stateFile", file.path().string()},
                         {"saved", std::filesystem::exists(file.path(), ignored)},
                         {"codes", codesJson(simulator->remote().codes())}};
    // The accessor of the other family gives null. Both branches must set remoteId, id0 and id1,
    // because the text output reads them whatever the family; id3 and statusWord appear in JSON
    // alone.
    if (const G1Remote* g1 = simulator->g1()) {
        state["remoteId"] = g1->setup().remoteId;
        state["id0"] = g1->baseVersion();
        state["id1"] = g1->commonVersion();
        state["id3"] = g1->setup().id3;
    } else if (const G2Remote* g2 = simulator->g2()) {
        state["remoteId"] = g2->remoteId();
        state["id0"] = g2->setup().id0;
        state["id1"] = g2->setup().id1;
        state["statusWord"] = g2->statusWord();
    }
    if (ctx.json) {
        printJson(state);
        return kExitOk;
    }
    // Streaming a JSON string would print its quotes, so the family is taken out with get; id0 and
    // id1 can be streamed directly as numbers.
    std::cout << "Profile " << fileText(profile.name, std::cout) << " (" << state["family"].get<std::string>()
              << "), remote id 0x" << hex(state["remoteId"].get<std::uint32_t>()) << ", id0 " << state["id0"]
              << ", id1 " << state["id1"] << "\nDevice codes:";
    for (const auto& code : state["codes"])
        std::cout << " " << code;
    std::cout << "\nState: " << file.path().string() << (state["saved"].get<bool>() ? "" : " (not saved yet)")
              << "\n";
    return kExitOk;
}

// Text rows are written as the loop goes, with tabs between the columns, while the JSON list is
// printed once at the end.
int listProfiles(CliContext& ctx) {
    auto list = nlohmann::json::array();
    for (const auto& model : sampleRemoteModels()) {
        list.push_back({{"profile", model.profile},
                        {"family", model.family == RemoteFamily::g1 ? "G1" : "G2"},
                        {"name", model.name},
                        {"remoteId", model.remoteId},
                        {"keyCount", model.keyCount}});
        if (!ctx.json)
            std::cout << model.profile << "\t" << (model.family == RemoteFamily::g1 ? "G1" : "G2") << "\t0x"
                      << hex(model.remoteId) << "\t" << model.keyCount << " keys\t"
                      << fileText(model.name, std::cout) << "\n";
    }
    if (ctx.json)
        printJson({{"profiles", list}});
    return kExitOk;
}

}  // namespace

void addSimCommands(CLI::App& app, CliContext& ctx) {
    auto* sim = app.add_subcommand("sim", "The simulated programmer and remotes (QUORVEL_SIMULATOR)");
    // Exactly one subcommand is needed, so a bare `qvl sim` is a usage error.
    sim->require_subcommand(1);
    // The callbacks run during parsing, after this function has returned. They hold the options by
    // shared pointer to keep them alive, while ctx is held by reference and must outlive app.
    auto options = std::make_shared<SimOptions>();

    auto* resetCommand = sim->add_subcommand("reset", "Give a simulated remote its factory contents again");
    resetCommand->add_option(
        "profile", options->profile,
        "Built-in profile or profile file (default: QUORVEL_SIMULATOR, else every built-in one)");
    resetCommand->callback([&ctx, options] { ctx.status = reset(ctx, *options); });

    auto* showCommand = sim->add_subcommand("show", "What a simulated remote holds");
    showCommand->add_option("profile", options->profile,
                            "Built-in profile or profile file (default: QUORVEL_SIMULATOR, else g1)");
    showCommand->callback([&ctx, options] { ctx.status = show(ctx, *options); });

    auto* profiles =
        sim->add_subcommand("profiles", "The built-in profiles and the remote models they stand for");
    profiles->callback([&ctx] { ctx.status = listProfiles(ctx); });
}

}  // namespace quorvel::cli
