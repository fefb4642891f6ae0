// The search against a plain walk over the stored records, over seeded random catalogues and queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "database/byte_order.h"
#include "database/code_database.h"
#include "database/records.h"
#include "database/tests/test_database.h"

namespace quorvel {
namespace {

// The units names are made of: letters of both cases, digits, the default ignore set, a unit some ignore
// sets add, and two beyond ASCII (one of which an ignore set may hold); half the catalogues leave out the
// one from 0x100 on, whose names the search keeps in bytes.
constexpr std::u16string_view kNameUnits = u"ABCabc0129 -./_\u00e9\u0416";
constexpr std::u16string_view kNarrowNameUnits = kNameUnits.substr(0, kNameUnits.size() - 1);
constexpr std::u16string_view kBrandUnits = u"ABCD\u00c9";
const std::u16string_view kIgnoreSets[] = {u" -.", u" -./", u"", u" -.\u00e9_", u"a"};
// Both scans, whichever this processor runs fastest (a wide scan runs narrow where AVX2 is missing).
constexpr UnitScan kUnitScans[] = {UnitScan::narrow, UnitScan::wide};

class Generator {
  public:
    explicit Generator(std::uint32_t seed) : random_(seed) {}

    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(random_() % n); }
    bool chance(std::uint32_t percent) { return below(100) < percent; }
    std::u16string text(std::u16string_view units, std::size_t minimum, std::size_t maximum) {
        std::u16string out;
        const std::size_t length = minimum + below(static_cast<std::uint32_t>(maximum - minimum + 1));
        for (std::size_t i = 0; i < length; ++i)
            out.push_back(units[below(static_cast<std::uint32_t>(units.size()))]);
        return out;
    }
    std::mt19937& engine() { return random_; }

  private:
    std::mt19937 random_;
};

// Brands with aliases (some of a missing main brand) and unnamed ones; models of every brand, of missing
// brands, without types and with several, with key-assignment documents of their own or through their
// code; types sharing a mask; a search order that groups brands or is shuffled.
Catalogue randomCatalogue(Generator& g, std::uint32_t maxModels = 120) {
    Catalogue c;
    c.date = 1700000000;
    for (std::uint32_t t = 0; t < 6; ++t)
        c.deviceTypes.push_back({1u << t, u"T" + std::u16string(1, u'0' + t)});
    c.deviceTypes.push_back({1u << g.below(6), u"SAME MASK"});
    c.deviceTypes.push_back({3, u"T0 AND T1"});
    // Code numbers from 1, or far apart from each other.
    const std::uint32_t codeStep = g.chance(30) ? 100000 : 1;
    for (std::uint32_t code = 1; code <= 5; ++code) {
        for (std::uint32_t copy = 0; copy < 1 + g.below(2); ++copy)
            c.codes.push_back({code * codeStep, 1 + copy, {}, 0, g.chance(40) ? 1 + g.below(9) : 0});
    }
    const std::uint32_t brands = 1 + g.below(12);
    for (std::uint32_t b = 0; b < brands; ++b) {
        CatalogueBrand brand{100 + b, std::nullopt, g.chance(10) ? u"" : g.text(kBrandUnits, 1, 4)};
        if (b > 0 && g.chance(35))
            brand.main = g.chance(80) ? 100 + g.below(b) : 999;
        c.brands.push_back(brand);
    }
    const std::u16string_view units = g.chance(50) ? kNameUnits : kNarrowNameUnits;
    const std::uint32_t models = g.below(maxModels);
    for (std::uint32_t m = 0; m < models; ++m) {
        const std::uint32_t brand = g.chance(5) ? 555 : 100 + g.below(brands);
        const std::uint32_t types =
            g.chance(5) ? 0 : (1u << g.below(6)) | (g.chance(20) ? 1u << g.below(6) : 0);
        c.models.push_back({1000 + 7 * m, brand, types, (1 + g.below(6)) * codeStep, g.text(units, 0, 7),
                            g.chance(15) ? 1 + g.below(9) : 0});
    }
    if (g.chance(50)) {
        std::vector<std::uint32_t> order;
        for (const CatalogueModel& model : c.models)
            order.push_back(model.id);
        std::shuffle(order.begin(), order.end(), g.engine());
        order.resize(g.below(static_cast<std::uint32_t>(order.size()) + 1));  // the rest by default
        c.modelOrder = order;
    }
    return c;
}

// A search order as a damaged file may hold it: record numbers outside the table and repeated ones.
std::vector<std::uint8_t> damagedOrderFile(const Catalogue& catalogue, Generator& g) {
    std::vector<TableImage> tables;
    std::string detail;
    EXPECT_EQ(DatabaseWriter().tables(catalogue, tables, detail), kSuccess) << detail;
    std::vector<std::uint32_t>& order = tables[slot::kModels].indexArrays[1];
    for (std::uint32_t& r : order) {
        if (g.chance(10))
            r = g.chance(50) ? static_cast<std::uint32_t>(order.size()) + g.below(5)
                             : g.below(static_cast<std::uint32_t>(order.size()));
    }
    std::vector<std::uint8_t> file;
    EXPECT_EQ(DatabaseWriter().encode(tables, 1, file, detail), kSuccess) << detail;
    return file;
}

// The search as the algorithm states it, step by step over the stored bytes.
class ReferenceSearch {
  public:
    ReferenceSearch(const CodeDatabase& db, std::u16string_view ignore) : db_(db), ignore_(ignore) {}

    std::u16string normalize(std::u16string_view text) const {
        std::u16string out;
        for (const char16_t unit : text) {
            if (unit != 0 && ignore_.find(unit) != std::u16string_view::npos)
                continue;
            out.push_back(unit >= u'a' && unit <= u'z' ? unit - u'a' + u'A' : unit);
        }
        return out;
    }

    // Record number of a brand id, by looking at every record.
    std::optional<std::uint32_t> brandRecord(std::uint32_t id) const {
        for (std::uint32_t i = 0; i < db_.count(slot::kBrands); ++i) {
            if (BrandRecord::read(db_.record(slot::kBrands, i)).brandId == id)
                return i;
        }
        return std::nullopt;
    }

    struct Row {
        std::uint32_t row;
        std::uint32_t modelId;
        std::u16string typeName;
        std::u16string brand;
        std::u16string model;
        std::uint32_t code;
        bool hasKeyAssignment;
        std::uint32_t background;
        bool operator==(const Row&) const = default;
    };

    std::vector<Row> search(std::uint32_t typeMask, std::u16string_view brandText,
                            std::u16string_view modelText, std::int32_t maxRows) {
        std::u16string brand(brandText.substr(0, brandText.find(u" [")));
        for (char16_t& unit : brand)
            unit = unit >= u'a' && unit <= u'z' ? unit - u'a' + u'A' : unit;
        const std::u16string needle = normalize(modelText);
        const std::uint32_t mask = typeMask == 0 ? 0xFFFFFFFF : typeMask;

        flags_.assign(db_.count(slot::kBrands), 0);
        for (std::uint32_t i = 0; i < db_.count(slot::kBrands); ++i) {
            const BrandRecord record = BrandRecord::read(db_.record(slot::kBrands, i));
            const std::u16string_view name = db_.string(record.name);
            if (name.empty() || !name.starts_with(brand))
                continue;
            flags_[i] |= 1;
            if (record.isAlias()) {
                if (const auto main = brandRecord(record.mainBrandId))
                    flags_[*main] |= 2;
            }
        }

        std::vector<Row> rows;
        const auto limit = static_cast<std::size_t>(std::clamp(maxRows, 0, kMaxSearchRows));
        for (const std::uint32_t r : db_.indexArray(slot::kModels, 1)) {
            if (rows.size() == limit)
                break;
            if (r >= db_.count(slot::kModels))
                continue;
            const ModelRecord model = ModelRecord::read(db_.record(slot::kModels, r));
            const auto brandOf = brandRecord(model.brandId);
            if ((model.typeMask & mask) == 0 || !brandOf || flags_[*brandOf] == 0)
                continue;
            if (normalize(db_.string(model.name)).find(needle) == std::u16string::npos)
                continue;
            const auto row = static_cast<std::uint32_t>(rows.size() + 1);
            rows.push_back({row, model.modelId, typeName(model.typeMask), display(*brandOf),
                            std::u16string(db_.string(model.name)), model.codeNumber,
                            model.keyAssignmentDocument != 0 || codeDocument(model.codeNumber) > 0,
                            row % 2 == 1 ? 0xC0C0C0u : 0xE0E0E0u});
        }
        return rows;
    }

    // The name of the first type in table order with exactly that mask.
    std::u16string typeName(std::uint32_t mask) const {
        for (std::uint32_t i = 0; i < db_.count(slot::kDeviceTypes); ++i) {
            const DeviceTypeRecord type = DeviceTypeRecord::read(db_.record(slot::kDeviceTypes, i));
            if (type.typeMask == mask)
                return std::u16string(db_.string(type.name));
        }
        return {};
    }

    // The key-assignment document of the first code record in table order with that number.
    std::uint32_t codeDocument(std::uint32_t number) const {
        for (std::uint32_t i = 0; i < db_.count(slot::kCodes); ++i) {
            const CodeRecord code = CodeRecord::read(db_.record(slot::kCodes, i));
            if (code.codeNumber == number)
                return code.keyAssignmentDocument;
        }
        return 0;
    }

    std::u16string display(std::uint32_t brand) const {
        const BrandRecord main = BrandRecord::read(db_.record(slot::kBrands, brand));
        std::u16string text(db_.string(main.name));
        if ((flags_[brand] & 2) == 0)
            return text;
        bool first = true;
        for (const std::uint32_t r : db_.indexArray(slot::kBrands, 1)) {
            const BrandRecord alias = BrandRecord::read(db_.record(slot::kBrands, r));
            if (alias.mainBrandId != main.brandId || flags_[r] == 0)
                continue;
            text += first ? u" [" : u", ";
            text += db_.string(alias.name);
            first = false;
        }
        return first ? text : text + u"]";
    }

  private:
    const CodeDatabase& db_;
    std::u16string_view ignore_;
    std::vector<std::uint8_t> flags_;
};

// Model text that finds something more often than random text would: a piece of a stored name, with its
// case changed and ignored units put in.
std::u16string modelText(Generator& g, const Catalogue& c) {
    if (c.models.empty() || g.chance(25))
        return g.chance(30) ? u"" : g.text(kNameUnits, 1, 3);
    const std::u16string& name = c.models[g.below(static_cast<std::uint32_t>(c.models.size()))].name;
    const std::size_t from = name.empty() ? 0 : g.below(static_cast<std::uint32_t>(name.size()));
    std::u16string text = name.substr(from, 1 + g.below(4));
    for (char16_t& unit : text) {
        if (unit >= u'A' && unit <= u'Z' && g.chance(30))
            unit = unit - u'A' + u'a';
    }
    if (g.chance(20))
        text.insert(g.below(static_cast<std::uint32_t>(text.size()) + 1), 1, g.chance(50) ? u'-' : u' ');
    return text;
}

std::u16string brandText(Generator& g, const Catalogue& c) {
    if (g.chance(30))
        return u"";
    if (g.chance(15))
        return g.text(kBrandUnits, 1, 2);
    const CatalogueBrand& brand = c.brands[g.below(static_cast<std::uint32_t>(c.brands.size()))];
    std::u16string text = brand.name.substr(0, 1 + g.below(3));
    for (char16_t& unit : text) {
        if (unit >= u'A' && unit <= u'Z' && g.chance(30))
            unit = unit - u'A' + u'a';
    }
    if (g.chance(15))
        text += u" [" + g.text(kBrandUnits, 1, 3) + u"]";  // as the brand list shows an alias
    return text;
}

std::int32_t rowLimit(Generator& g) {
    const std::int32_t limits[] = {0, 1, 2, 5, 1000, -3, 20000};
    return limits[g.below(std::size(limits))];
}

void compareSearches(std::uint32_t firstSeed, std::uint32_t lastSeed, std::uint32_t maxModels, int queries) {
    for (std::uint32_t seed = firstSeed; seed <= lastSeed; ++seed) {
        Generator g(seed);
        const Catalogue catalogue = randomCatalogue(g, maxModels);
        CodeDatabase db;
        // One thread or several, which lay the models out in parts.
        db.setLoadThreads(1 + g.below(4));
        const std::u16string_view loadIgnore = kIgnoreSets[g.below(std::size(kIgnoreSets))];
        db.setIgnoreCharacters(loadIgnore);
        const bool damaged = g.chance(25);
        ASSERT_EQ(damaged ? testing::loadBytes(db, damagedOrderFile(catalogue, g))
                          : testing::loadCatalogue(db, catalogue),
                  kSuccess);
        for (int change = 0; change < 3; ++change) {
            // The ignore set as the load found it first, then others set on the loaded database.
            const std::u16string_view ignore =
                change == 0 ? loadIgnore : kIgnoreSets[g.below(std::size(kIgnoreSets))];
            db.setIgnoreCharacters(ignore);
            ReferenceSearch reference(db, ignore);
            struct Query {
                std::uint32_t types;
                std::u16string brand;
                std::u16string model;
                std::int32_t limit;
                std::vector<ReferenceSearch::Row> expected;
            };
            std::vector<Query> list;
            for (int q = 0; q < queries; ++q) {
                Query query{g.chance(40) ? 0 : g.below(64),
                            brandText(g, catalogue),
                            modelText(g, catalogue),
                            rowLimit(g),
                            {}};
                query.expected = reference.search(query.types, query.brand, query.model, query.limit);
                list.push_back(std::move(query));
            }
            // Every query by scanning, with both scans; through the text index for every text it serves,
            // while it is being built and once it is done.
            const auto check = [&](const char* stage) {
                for (std::size_t q = 0; q < list.size(); ++q) {
                    for (const UnitScan scan : kUnitScans) {
                        db.setUnitScan(scan);
                        std::vector<ReferenceSearch::Row> found;
                        for (const SearchRow& row :
                             db.search(list[q].types, list[q].brand, list[q].model, list[q].limit)) {
                            found.push_back({row.row, row.modelId, std::u16string(row.typeName),
                                             std::u16string(row.brand), std::u16string(row.model), row.code,
                                             row.hasKeyAssignment, row.background});
                        }
                        ASSERT_EQ(found, list[q].expected)
                            << "seed " << seed << ", ignore set " << change << ", query " << q << ", "
                            << stage << ", scan " << static_cast<int>(scan);
                    }
                }
            };
            db.setTextIndex(TextIndexUse::never);
            check("scanned");
            db.setTextIndex(TextIndexUse::always);
            check("text index being built");
            EXPECT_EQ(db.waitForTextIndex(), db.count(slot::kModels) > 0);
            check("text index done");
        }
    }
}

TEST(SearchReference, RandomCatalogueAndQueriesFindWhatTheWalkFinds) {
    compareSearches(1, 60, 120, 40);
}

// Enough models for a load to lay them out in several parts, shared out among its threads.
TEST(SearchReference, LargeCataloguesFindWhatTheWalkFinds) {
    compareSearches(100, 103, 80000, 6);
}

// Names that fold to less than they are, laid out in parts by several threads: the room a part's names
// do not need holds nothing a search could find.
TEST(SearchReference, NamesLaidOutInPartsLeaveNothingToFindBetweenThem) {
    Catalogue c;
    c.brands = {{1, std::nullopt, u"OAK"}};
    for (std::uint32_t m = 0; m < 40000; ++m)
        c.models.push_back({m, 1, 1, 1, m % 2 == 0 ? u"B - - - -" : u"B1", 0});
    CodeDatabase db;
    db.setLoadThreads(4);
    ASSERT_EQ(testing::loadCatalogue(db, c), kSuccess);
    EXPECT_TRUE(db.search(0, u"", u"A", 100).empty());
    // No name holds a 0 unit, though one lies between every two names.
    EXPECT_TRUE(db.search(0, u"", std::u16string_view(u"1\0B", 3), 100).empty());
    const auto rows = db.search(0, u"", u"B1", kMaxSearchRows);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kMaxSearchRows));
    for (const SearchRow& row : rows)
        ASSERT_EQ(row.model, u"B1");
}

// The text index is being built by its own thread while the database is reloaded, its ignore set changed
// and searched: each of these waits for it or stops it, and every search finds what a scan finds.
TEST(SearchReference, ReloadsAndIgnoreSetChangesWhileTheTextIndexIsBuilt) {
    Generator g(7);
    const Catalogue catalogue = randomCatalogue(g, 60000);
    CodeDatabase scanned;
    scanned.setTextIndex(TextIndexUse::never);
    ASSERT_EQ(testing::loadCatalogue(scanned, catalogue), kSuccess);
    CodeDatabase db;
    db.setTextIndex(TextIndexUse::always);
    const std::u16string_view texts[] = {u"ABC", u"0129", u"a1b", u"C C C"};
    for (int round = 0; round < 6; ++round) {
        if (round % 2 == 0)
            ASSERT_EQ(testing::loadCatalogue(db, catalogue), kSuccess);
        const std::u16string_view ignore = kIgnoreSets[round % std::size(kIgnoreSets)];
        db.setIgnoreCharacters(ignore);
        scanned.setIgnoreCharacters(ignore);
        for (const std::u16string_view text : texts) {
            const auto ids = [&](CodeDatabase& d) {
                std::vector<std::uint32_t> found;
                for (const SearchRow& row : d.search(0, u"", text, kMaxSearchRows))
                    found.push_back(row.modelId);
                return found;
            };
            ASSERT_EQ(ids(db), ids(scanned)) << "round " << round;
        }
    }
    EXPECT_TRUE(db.waitForTextIndex());
}

}  // namespace
}  // namespace quorvel
