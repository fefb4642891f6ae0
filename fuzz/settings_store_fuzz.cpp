// Any bytes as the settings file: loading never fails and every loaded value obeys the program's rules.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The process id keeps fuzzers running in parallel from overwriting each other's file; within
    // one process every run uses the same path.
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("quorvel-settings-fuzz-" + std::to_string(::getpid()) + ".json");
    // The stream is a temporary, so it is closed and its bytes are flushed at the end of this
    // statement, before the store reads the file.
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const quorvel::SettingsStore store(file);
    quorvel::Settings settings;
    // Fixed proxy settings keep the outcome independent of the machine that runs the fuzzer.
    settings.load(store, [] { return quorvel::SystemProxySettings{1, u"proxy.example:3128"}; });
    std::error_code error;
    std::filesystem::remove(file, error);  // libFuzzer ends without running destructors
    if (settings.language < 0 || settings.language >= quorvel::Settings::kLanguageCount)
        __builtin_trap();
    if (settings.maxResult > quorvel::Settings::kMaxResultCap)
        __builtin_trap();
    if (settings.ignoreSet.size() > quorvel::Settings::kIgnoreSetLimit)
        __builtin_trap();
    if (settings.proxyServer.size() > quorvel::Settings::kProxyServerLimit)
        __builtin_trap();
    // substr shortens its result instead of throwing when the set has under three characters, so a
    // set that is too short traps here as well.
    if (settings.ignoreSet.substr(0, 3) != u" -.")
        __builtin_trap();
    return 0;
}
