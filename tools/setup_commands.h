#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>

#include "tools/cli_support.h"
#include "tools/station_session.h"

namespace quorvel::cli {

// qvl program --setup FILE [--repeat [--count N]] [--any-remote]
struct SetupProgramOptions {
    std::string file;
    bool repeat = false;
    bool anyRemote = false;
    std::uint32_t count = 0;
};

// Adds --setup and the options that go with it to `qvl program`; returns the --setup option.
CLI::Option* addSetupProgramOptions(CLI::App& command, SetupProgramOptions& options);
int programSetup(CliContext& ctx, const StationOptions& station, const SetupProgramOptions& options);

}  // namespace quorvel::cli
