#pragma once

#include <gtest/gtest.h>

#include <string>

namespace quorvel::server::testing {

// Names the instances of a test run on each engine after the engine.
inline std::string engineName(const ::testing::TestParamInfo<std::string>& info) {
    return info.param;
}

}  // namespace quorvel::server::testing
