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
// closed, and collects its exit status and both output streams. With `terminal` each output stream is a
// pseudo-terminal of its own (raw, so line ends stay as written) instead of a pipe.
QvlResult runProgram(const char* program, const std::vector<std::string>& args,
                     const std::vector<std::string>& environment = {}, bool terminal = false);

// runProgram of the built qvl.
QvlResult runQvl(const std::vector<std::string>& args, const std::vector<std::string>& environment = {},
                 bool terminal = false);

}  // namespace quorvel::testing
