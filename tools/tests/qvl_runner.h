#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quorvel::testing {

struct QvlResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program with the given arguments (and extra environment entries "NAME=value"), standard input
// closed, and collects its exit status and both output streams.
QvlResult runProgram(const char* program, const std::vector<std::string>& args,
                     const std::vector<std::string>& environment = {});

// Runs the built qvl program with the given arguments (and extra environment entries "NAME=value"),
// standard input closed, and collects its exit status and both output streams.
QvlResult runQvl(const std::vector<std::string>& args, const std::vector<std::string>& environment = {});

}  // namespace quorvel::testing
