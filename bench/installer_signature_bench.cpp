// How long the shut-down's installer check takes, by installer size.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/installer_signature.h"

namespace {

namespace fs = std::filesystem;

// Times verifyInstaller over a signed file holding 1 MiB or 32 MiB of filler. SignedInstaller
// makes its own temporary directory, generates a key, writes setup.exe and signs it into
// signed.exe, all before the timed loop starts. The loop then only checks signed.exe against the
// public key, and the directory is removed with the fixture.
struct SignedInstaller {
    fs::path directory;
    fs::path file;
    quorvel::SigningPublicKey key{};

    explicit SignedInstaller(std::size_t size) {
        std::string pattern = (fs::temp_directory_path() / "quorvel-bench-XXXXXX").string();
        directory = ::mkdtemp(pattern.data());
        quorvel::generateSigningKey(directory / "key", key);
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i * 131 + (i >> 9));
        // The unnamed stream closes at the end of this statement, so signInstaller finds the whole
        // file on disk.
        std::ofstream(directory / "setup.exe", std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(size));
        file = directory / "signed.exe";
        quorvel::signInstaller(directory / "key", directory / "setup.exe", file);
    }
    ~SignedInstaller() {
        std::error_code error;
        fs::remove_all(directory, error);
    }
};

void BM_VerifyInstaller(benchmark::State& state) {
    const SignedInstaller installer(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const auto result = quorvel::verifyInstaller(installer.file, installer.key);
        if (result != quorvel::kSuccess)
            state.SkipWithError("refused");
        benchmark::DoNotOptimize(result);
    }
    // The rate counts the unsigned size, not what signing adds.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_VerifyInstaller)->Arg(1 << 20)->Arg(32 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
