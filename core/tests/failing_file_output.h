#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "core/file_output.h"

namespace quorvel::testing {

enum class WriteFault {
    noSpace,     // every call fails with ENOSPC
    ioError,     // every call fails with EIO
    shortWrite,  // the first write takes half its bytes, then the disk is full
};

inline const char* writeFaultName(WriteFault fault) {
    switch (fault) {
        case WriteFault::noSpace:
            return "no space";
        case WriteFault::ioError:
            return "I/O error";
        case WriteFault::shortWrite:
            return "short write";
    }
    return "";
}

inline constexpr WriteFault kWriteFaults[] = {WriteFault::noSpace, WriteFault::ioError,
                                              WriteFault::shortWrite};

// The system's calls until the `firstFailing`-th call (writes and syncs counted together from 0), then the
// fault from that call on. A test raises firstFailing from 0 until a writer gets through without meeting
// the fault, and so fails each of its calls in turn.
class FailingFileOutput : public FileOutput {
  public:
    FailingFileOutput(WriteFault fault, int firstFailing) : fault_(fault), firstFailing_(firstFailing) {}

    ssize_t write(int fd, const void* bytes, std::size_t size) const override {
        if (calls_++ < firstFailing_)
            return FileOutput::write(fd, bytes, size);
        met_ = true;
        if (fault_ == WriteFault::shortWrite && !shortened_ && size > 1) {
            shortened_ = true;
            return FileOutput::write(fd, bytes, size / 2);
        }
        return fail();
    }

    int sync(int fd) const override {
        if (calls_++ < firstFailing_)
            return FileOutput::sync(fd);
        met_ = true;
        return static_cast<int>(fail());
    }

    // Whether any call met the fault.
    bool met() const { return met_; }

  private:
    ssize_t fail() const {
        errno = fault_ == WriteFault::ioError ? EIO : ENOSPC;
        return -1;
    }

    WriteFault fault_;
    int firstFailing_;
    mutable int calls_ = 0;
    mutable bool met_ = false;
    mutable bool shortened_ = false;
};

// Calls `attempt` with a FailingFileOutput for every fault at every call the writer makes: the n-th attempt
// of a fault fails the writer's calls from the n-th on, until an attempt gets through without meeting it.
// `attempt` sets up what it needs before writing and checks what it finds after, telling the two outcomes
// apart by met(). Returns the number of attempts that met a fault.
template <typename Attempt>
int failEachWriteCall(Attempt attempt) {
    constexpr int kCallLimit = 64;
    int failures = 0;
    for (const WriteFault fault : kWriteFaults) {
        for (int call = 0; call < kCallLimit; ++call) {
            SCOPED_TRACE(std::string(writeFaultName(fault)) + " from call " + std::to_string(call));
            const FailingFileOutput output(fault, call);
            attempt(output);
            if (!output.met())
                break;
            ++failures;
        }
    }
    return failures;
}

// The names in a directory, so that a test can see that no temporary file was left behind.
inline std::vector<std::string> directoryNames(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace quorvel::testing
