#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

#include "database/catalogue.h"
#include "database/database_writer.h"

namespace quorvel::bench {

inline constexpr std::size_t kBenchBrands = 3000;
inline constexpr std::size_t kBenchModels = 300000;

// A catalogue shaped like a real one: brands with aliases, model names of letters, digits, blanks, dashes
// and dots, sixteen device types, a few thousand codes. The same seed gives the same catalogue.
inline Catalogue generateCatalogue(std::uint32_t seed = 20261218, std::size_t brandCount = kBenchBrands,
                                   std::size_t modelCount = kBenchModels) {
    std::mt19937 random(seed);
    auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    auto letters = [&](std::size_t n) {
        std::u16string text;
        for (std::size_t i = 0; i < n; ++i)
            text.push_back(static_cast<char16_t>(u'A' + pick(26)));
        return text;
    };
    auto digits = [&](std::size_t n) {
        std::u16string text;
        for (std::size_t i = 0; i < n; ++i)
            text.push_back(static_cast<char16_t>(u'0' + pick(10)));
        return text;
    };
    Catalogue c;
    c.date = 1766000000;
    for (std::uint32_t i = 0; i < 16; ++i)
        c.deviceTypes.push_back({1u << i, u"TYPE " + letters(3)});
    for (std::size_t b = 0; b < brandCount; ++b) {
        CatalogueBrand brand{static_cast<std::uint32_t>(1000 + b), std::nullopt, letters(4 + pick(6))};
        if (b > 0 && pick(10) == 0)
            brand.main = static_cast<std::uint32_t>(1000 + pick(static_cast<std::uint32_t>(b)));
        c.brands.push_back(std::move(brand));
    }
    static constexpr char16_t kSeparators[] = {u' ', u'-', u'.', u'/'};
    c.models.reserve(modelCount);
    for (std::size_t m = 0; m < modelCount; ++m) {
        std::u16string name = letters(1 + pick(3)) + kSeparators[pick(4)] + digits(2 + pick(4));
        if (pick(3) == 0)
            name += kSeparators[pick(3)] + letters(1);
        c.models.push_back({static_cast<std::uint32_t>(10 + 3 * m),
                            static_cast<std::uint32_t>(1000 + pick(brandCount)), 1u << pick(16),
                            1 + pick(4000), std::move(name), pick(4) == 0 ? pick(900) + 1 : 0});
    }
    for (std::uint32_t code = 1; code <= 4000; ++code) {
        c.codes.push_back({code, 1, {100 + code % 50, 0, 0, 0}, 5000 + code % 200, pick(5) == 0 ? code : 0});
    }
    c.remotes.push_back({0x11220001, 1, 0, u"BENCH REMOTE", {u"TV", u"SAT"}, 1, 2, 3, 0, 0});
    return c;
}

// Writes the generated catalogue once per process and returns the file's path.
inline const std::string& benchDatabasePath() {
    static const std::string path = [] {
        const auto file = std::filesystem::temp_directory_path() /
                          ("quorvel_bench_db_" + std::to_string(::getpid()) + ".dat");
        std::string detail;
        if (DatabaseWriter().write(generateCatalogue(), file.string(), detail) != kSuccess)
            std::abort();
        return file.string();
    }();
    return path;
}

}  // namespace quorvel::bench
