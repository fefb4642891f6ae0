/*
 * Builds a made-up catalogue from seeded random sequences. Brands and codes come first, because
 * models pick from both; remotes with their blocks follow, then the transmit modules, and last the
 * layouts and direct codes. Records and modules meet only through ids computed from the same
 * bases, so a changed id formula must change on both sides. Each draw advances its sequence, so
 * adding or reordering draws alters what comes after them.
 */
#include "simulator/sample_catalogue.h"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

#include "build_settings.h"
#include "core/utf.h"
#include "database/database_writer.h"
#include "simulator/sample_modules.h"
#include "simulator/sample_remotes.h"

namespace quorvel {

namespace {

// The position matters: entry t gets the id 1u << t, and codes and models use t as the type's
// index. TV is 1, VCR 2, DVD 4.
constexpr std::array<std::string_view, 14> kDeviceTypes{
    "TV",        "VCR",      "DVD",          "Satellite", "Cable box",   "Amplifier", "CD player",
    "Projector", "Soundbar", "Media player", "Blu-ray",   "Set-top box", "Tuner",     "Air conditioner"};

// Syllables and endings that make up brand names; none of them a word, so the names are made up.
constexpr std::array<std::string_view, 36> kSyllables{
    "bra", "dul", "fen", "gor", "hax", "jil", "kev", "lum", "mor", "nix", "pav",  "quo",
    "rud", "sel", "tav", "vex", "wim", "yor", "zen", "cal", "dro", "fil", "gra",  "hul",
    "tir", "ko",  "lan", "mev", "nor", "bel", "pru", "ral", "sim", "tok", "vand", "vor"};
constexpr std::array<std::string_view, 20> kEndings{"ova", "ira", "eon", "ino",  "ara", "ium", "elle",
                                                    "ok",  "yn",  "ast", "ondo", "ilo", "avi", "esk",
                                                    "orn", "umi", "ada", "ent",  "ial", "oro"};

constexpr std::array<std::string_view, 6> kKeyLabels{"TV", "SAT", "DVD", "AUX", "AUDIO", "CABLE"};

// A bound of 0 yields 0 without a draw, so the sequence does not advance.
std::uint32_t below(SeededRandom& random, std::uint32_t bound) {
    return bound == 0 ? 0 : static_cast<std::uint32_t>(random.next() % bound);
}

// Brand names are stored in capitals: the search compares them with the typed text made upper case.
std::string upperCase(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Unique made-up names: a syllable and an ending, now and then with a second syllable between them.
std::vector<std::string> brandNames(std::size_t count, SeededRandom& random) {
    std::set<std::string> seen;
    std::vector<std::string> names;
    // Repeats are thrown away and drawn again, so count must stay well below the supply: at most
    // 36 * 20 short names and 36 * 35 * 20 longer ones, 25,920 in all. Beyond that the loop would
    // not end.
    while (names.size() < count) {
        const std::size_t first = below(random, kSyllables.size());
        std::string name(kSyllables[first]);
        if (below(random, 4) == 0) {
            const std::size_t second = below(random, kSyllables.size());
            if (second == first)
                continue;
            name += kSyllables[second];
        }
        name += kEndings[below(random, kEndings.size())];
        if (!seen.insert(name).second)
            continue;
        names.push_back(upperCase(name));
    }
    return names;
}

// Joins the brand's first letter, a random letter, a space or hyphen, the series number and
// sometimes a letter from A to H, as in "BK-123C" for BRAOVA. The brand must not be empty.
std::u16string modelName(const std::string& brand, std::uint32_t series, SeededRandom& random) {
    std::string name;
    name += brand[0];
    name += static_cast<char>('A' + below(random, 26));
    name += below(random, 3) == 0 ? " " : "-";
    name += std::to_string(series);
    if (below(random, 3) == 0)
        name += static_cast<char>('A' + below(random, 8));
    return fromUtf8(name);
}

Picture newsPicture(std::uint32_t width, std::uint32_t height, std::uint8_t tint) {
    Picture picture{width, height, {}};
    // Rows are padded to a multiple of four bytes: 281 pixels take 843 bytes and a stride of 844,
    // while 280 pixels take 840 and need no padding.
    const std::uint32_t stride = (width * 3 + 3) / 4 * 4;
    picture.pixels.assign(std::size_t{stride} * height, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &picture.pixels[std::size_t{y} * stride + 3 * x];
            // Diagonal bands 12 pixels wide, since x + y is constant along a diagonal.
            const bool stripe = ((x + y) / 12) % 2 == 0;
            p[0] = static_cast<std::uint8_t>(255 * x / width);     // blue
            p[1] = static_cast<std::uint8_t>(stripe ? tint : 40);  // green
            p[2] = static_cast<std::uint8_t>(255 * y / height);    // red
        }
    }
    return picture;
}

// A code before it is split into catalogue records, one for each family whose flag is set.
struct SampleCode {
    std::uint32_t number = 0;
    std::uint32_t type = 0;
    std::uint32_t layout = 0;  // index of the layout within the type
    bool g1 = true;
    bool g2 = true;
};

}  // namespace

Catalogue makeSampleCatalogue(const SampleCatalogueOptions& requested) {
    SampleCatalogueOptions options = requested;
    options.models = std::min(options.models, kSampleMaxModels);
    // Separate sequences per part, so that changing the model count keeps brands, codes and modules.
    SeededRandom brandRandom(options.seed * 0x100000001B3ull + 1);
    SeededRandom codeRandom(options.seed * 0x100000001B3ull + 2);
    SeededRandom modelRandom(options.seed * 0x100000001B3ull + 3);
    SeededRandom moduleRandom(options.seed * 0x100000001B3ull + 4);

    Catalogue catalogue;
    catalogue.date = kSampleDate;

    for (std::size_t t = 0; t < kDeviceTypes.size(); ++t)
        catalogue.deviceTypes.push_back({1u << t, fromUtf8(kDeviceTypes[t])});

    // Brands: main brands 1 to 300; about a quarter have one or two aliases.
    const std::vector<std::string> names = brandNames(kSampleBrands * 3 / 2, brandRandom);
    for (std::uint32_t b = 0; b < kSampleBrands; ++b)
        catalogue.brands.push_back({b + 1, std::nullopt, fromUtf8(names[b])});
    std::uint32_t aliasName = kSampleBrands;
    for (std::uint32_t b = 0; b < kSampleBrands && aliasName < names.size(); ++b) {
        if (below(brandRandom, 4) != 0)
            continue;
        const std::uint32_t aliases = 1 + below(brandRandom, 2);
        for (std::uint32_t a = 0; a < aliases && aliasName < names.size(); ++a) {
            const auto id = static_cast<std::uint32_t>(catalogue.brands.size() + 1);
            catalogue.brands.push_back({id, b + 1, fromUtf8(names[aliasName++])});
        }
    }

    // Codes: each belongs to one device type and one of that type's layouts.
    const std::uint32_t typeCount = static_cast<std::uint32_t>(kDeviceTypes.size());
    // At least ten codes per type, 140 in all; a larger catalogue has one per eight models, so
    // 2,000 models give 250.
    const std::uint32_t codeCount = std::max<std::uint32_t>(typeCount * 10, options.models / 8);
    std::vector<SampleCode> codes;
    std::vector<std::vector<std::uint32_t>> codesOfType(typeCount);
    std::uint32_t number = kSampleFirstCode;
    for (std::uint32_t c = 0; c < codeCount; ++c) {
        SampleCode code;
        // Steps of 1 to 3 leave gaps but keep the numbers rising, so no two codes share one.
        number += 1 + below(codeRandom, 3);
        code.number = number;
        // Dealing the types out in turn gives each at least ten codes, so the pools that models
        // pick from are never empty.
        code.type = c % typeCount;
        code.layout = below(codeRandom, kSampleLayoutsPerType);
        // One code in fifty exists for one family only, G1 and G2 in turn.
        if (c % 50 == 25)
            (c % 100 == 25 ? code.g2 : code.g1) = false;
        // Taken before push_back, while the size is still the index this code will get.
        codesOfType[code.type].push_back(static_cast<std::uint32_t>(codes.size()));
        codes.push_back(code);
    }

    const auto remotes = sampleRemoteModels();
    const auto layoutId = [](std::uint32_t type, std::uint32_t layout) {
        // Each type has 16 ids to itself, so type 2 with layout 3 is the base plus 35. More than
        // 16 layouts per type would run into the next type's ids.
        return kSampleLayoutBase + type * 16 + layout;
    };
    // Used for the code records and again for the layout modules, so that a layout and the codes
    // that name it agree on which transmit slots are filled.
    const auto transmitUse = [](std::uint32_t layout) { return static_cast<TransmitUse>(layout % 3); };
    for (const SampleCode& code : codes) {
        CatalogueCode record;
        record.code = code.number;
        record.layoutBase = layoutId(code.type, code.layout);
        record.transmit[0] = kSampleTransmitBase + below(codeRandom, kSampleTransmitModules);
        const TransmitUse use = transmitUse(code.layout);
        if (use != TransmitUse::first) {
            std::uint32_t second = kSampleTransmitBase + below(codeRandom, kSampleTransmitModules);
            // A clash with the first module moves on to the next one, wrapping from the last to
            // the first, so the two differ as long as there is more than one module.
            if (second == record.transmit[0])
                second = kSampleTransmitBase + (second - kSampleTransmitBase + 1) % kSampleTransmitModules;
            record.transmit[use == TransmitUse::firstTwo ? 1 : 2] = second;
        }
        record.keyDoc = below(codeRandom, 7) == 0 ? 700 + code.number : 0;
        // Everything random is drawn before this point, so a code in both families gets two
        // records that differ only in the family.
        if (code.g1) {
            record.family = kSampleFamilyKeyG1;
            catalogue.codes.push_back(record);
        }
        if (code.g2) {
            record.family = kSampleFamilyKeyG2;
            catalogue.codes.push_back(record);
        }
    }

    // Models: brands weighted towards the first ones; each brand keeps a house code per type.
    std::vector<std::uint32_t> seriesOfBrand(kSampleBrands, 100);
    for (std::uint32_t m = 0; m < options.models; ++m) {
        // The top 53 bits become a fraction from 0 up to but not including 1, which keeps the
        // brand index in range. Squaring favours low indexes: 0.5 becomes 0.25, so half the models
        // fall to the first quarter of the brands.
        const double u = static_cast<double>(modelRandom.next() >> 11) * 0x1.0p-53;
        const auto brand = static_cast<std::uint32_t>(u * u * kSampleBrands);
        // A brand makes four types, and now and then one of any other.
        const std::uint32_t type = below(modelRandom, 5) == 0
                                       ? below(modelRandom, typeCount)
                                       : (brand * 7 + below(modelRandom, 4) * 3) % typeCount;
        const auto& pool = codesOfType[type];
        // Fixed by brand and type alone, so a brand's models of one type tend to share a code.
        // Brand index 2 and type 3 with a pool of ten give 65 % 10 = 5.
        const std::uint32_t house = (brand * 31 + type) % static_cast<std::uint32_t>(pool.size());
        // Seven models in ten take the house code; the others draw from the whole pool and may
        // still land on it.
        const std::uint32_t pick =
            below(modelRandom, 10) < 7 ? house : below(modelRandom, static_cast<std::uint32_t>(pool.size()));
        std::uint32_t& series = seriesOfBrand[brand];
        series += 1 + below(modelRandom, 40);
        CatalogueModel model;
        model.id = kSampleFirstModelId + m;
        model.brand = brand + 1;
        model.types = 1u << type;
        model.code = codes[pool[pick]].number;
        model.name = modelName(names[brand], series, modelRandom);
        model.keyDoc = below(modelRandom, 25) == 0 ? 5000 + m : 0;
        catalogue.models.push_back(std::move(model));
    }

    // Remote models and their modules.
    for (std::size_t r = 0; r < remotes.size(); ++r) {
        const SampleRemoteModel& remote = remotes[r];
        CatalogueRemote record;
        record.remoteId = remote.remoteId;
        record.layoutOffset = remote.layoutOffset;
        record.name = fromUtf8(remote.name);
        // A two-key remote is labelled TV and AUX, not TV and SAT. The key count must not exceed
        // the six labels.
        for (std::uint32_t k = 0; k < remote.keyCount; ++k)
            record.keys.push_back(fromUtf8(remote.keyCount == 2 && k == 1 ? "AUX" : kKeyLabels[k]));
        record.sharedLayout = remote.sharedLayout ? 1 : 0;
        if (remote.family == RemoteFamily::g1) {
            // The position among all remotes, G2 ones included, so the ids may have gaps but stay
            // distinct within each base.
            const auto index = static_cast<std::uint32_t>(r);
            record.family = kSampleFamilyKeyG1;
            record.baseBlock = kSampleBaseBlockBase + index;
            record.commonBlock = kSampleCommonBlockBase + index;
            record.commonModule = kSampleCommonModuleBase + index;
            // These three modules draw from one sequence, so swapping them would change their
            // contents.
            catalogue.firstModules.push_back({record.commonModule, sampleCommonModule(remote, moduleRandom)});
            catalogue.firstModules.push_back({record.baseBlock, sampleBlock(remote, true, moduleRandom)});
            catalogue.firstModules.push_back({record.commonBlock, sampleBlock(remote, false, moduleRandom)});
        } else {
            record.family = kSampleFamilyKeyG2;
        }
        catalogue.remotes.push_back(std::move(record));
    }
    // One module for each id that the code records can name in their transmit slots.
    for (std::uint32_t t = 0; t < kSampleTransmitModules; ++t)
        catalogue.firstModules.push_back(
            {kSampleTransmitBase + t, sampleTransmitModule(kSampleTransmitBase + t, moduleRandom)});

    // Layouts at their base ids, and again at each G1 remote's own layout offset.
    std::set<std::uint32_t> layoutOffsets{0};
    for (const auto& remote : remotes)
        if (remote.family == RemoteFamily::g1)
            layoutOffsets.insert(remote.layoutOffset);
    for (std::uint32_t offset : layoutOffsets)
        for (std::uint32_t t = 0; t < typeCount; ++t)
            for (std::uint32_t l = 0; l < kSampleLayoutsPerType; ++l)
                catalogue.secondModules.push_back(
                    {layoutId(t, l) + offset,
                     sampleLayoutModule(transmitUse(l), l == kSampleLayoutsPerType - 1, moduleRandom)});
    // G2 remotes get a module per code instead of per layout, under the code number plus the
    // remote's offset. Codes that exist for G1 only are passed over.
    for (const auto& remote : remotes) {
        if (remote.family != RemoteFamily::g2)
            continue;
        for (const SampleCode& code : codes)
            if (code.g2)
                catalogue.secondModules.push_back(
                    {code.number + remote.layoutOffset, sampleDirectCode(remote, code.number, moduleRandom)});
    }

    const std::string site = "https://" + std::string(build::kWebHost);
    catalogue.messages.push_back(
        {1, 24 * 60, fromUtf8(site + "/news/new-codes"), 0, newsPicture(280, 180, 200)});
    // The product is 730 days in seconds, which puts this value about two years after the
    // catalogue's date.
    catalogue.messages.push_back({2, 7 * 24 * 60, fromUtf8(site + "/news/qx-remotes"),
                                  kSampleDate + 730u * 86400u, newsPicture(280, 180, 90)});
    return catalogue;
}

ErrorCode writeSampleCatalogue(const SampleCatalogueOptions& options, const std::string& path,
                               std::string& detail) {
    return DatabaseWriter().write(makeSampleCatalogue(options), path, detail);
}

}  // namespace quorvel
