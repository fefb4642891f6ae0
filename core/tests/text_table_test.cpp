/*
 * Exercises the text lookup from outside: which language is used, what stands in for a missing
 * text, how error codes and prepared messages are formatted, and how long a result may get. The
 * last two tests examine the table data itself, row by row and language by language. Each test
 * builds its own TextTable, so no language or stored message carries over between them.
 */
#include "core/text_table.h"

#include <gtest/gtest.h>

#include <set>

#include "build_settings.h"
#include "core/utf.h"

namespace quorvel {
namespace {

std::string text(TextTable& table, std::int32_t id) {
    return toUtf8(table.text(id));
}

// The table keeps the pointer, not the value: assigning to the local variable changes the next
// lookup without another bindLanguage call.
TEST(TextTable, LooksUpTheLanguageAtEveryCall) {
    TextTable table;
    std::int32_t language = 1;
    table.bindLanguage(&language);
    EXPECT_EQ(text(table, 11), "Annulla");
    language = 15;
    EXPECT_EQ(text(table, 11), "Аннулировать ");
    language = 21;
    EXPECT_EQ(text(table, 10), "U redu");
}

TEST(TextTable, FallsBackToEnglishAndMarksMissingTexts) {
    TextTable table;
    struct Case {
        std::int32_t language;
        std::int32_t id;
        const char* expected;
    } cases[] = {
        {4, 204, "Connecting"},  // no Greek text
        {7, 129, "Code"},        // English only
        {23, 11, "Cancel"},      // language outside the table
        {-1, 10, "Ok"},         {0, 5, "????"}, {0, -1, "????"}, {3, 0xFFFF, "????"}, {0, 998, "%s"},
    };
    for (const auto& c : cases) {
        table.setLanguage(c.language);
        EXPECT_EQ(text(table, c.id), c.expected) << "id " << c.id << " language " << c.language;
    }
}

TEST(TextTable, ErrorTextsFormatTheCode) {
    TextTable table;
    EXPECT_EQ(toUtf8(table.errorText(0x20002)), "Bad data file (20002).\nReinstall the program.");
    // 0xA0000 lies in the gap between categories 0x90000 and 0xB0000, and 0x140000 lies past the
    // last one, so both get the uncategorized format with the whole code in hex.
    EXPECT_EQ(toUtf8(table.errorText(0xA0001)), "Error a0001");
    EXPECT_EQ(toUtf8(table.errorText(0x140000)), "Error 140000");
    EXPECT_EQ(toUtf8(table.errorText(0x120000)), "Too much memo.");
    // Ids from 0x10000 up are handed on to errorText, so text() accepts error codes too.
    EXPECT_EQ(text(table, 0x10115), "Ir error (10115)");
    table.setLanguage(8);
    EXPECT_EQ(toUtf8(table.errorText(0x20002)), "Eroare în baza de date ( 20002).\nReinstalaţi programul.");
}

// Only the format id and the argument are stored; the message is put together at each text() call.
// Both 0x990000 and 999 ask for it. The format here is itself a category text, whose "%s" must
// survive errorText to be filled with the argument afterwards.
TEST(TextTable, PreparedMessageFillsTheStoredArgument) {
    TextTable table;
    table.setFormattedMessage(0x100000, u"#2");
    EXPECT_EQ(text(table, 0x990000), "The code #2 is not supported on the remote control.");
    table.setFormattedMessage(0x110000, u"#1, #3");
    EXPECT_EQ(text(table, 999), "The codes #1, #3 are not supported on the remote control.");
    table.setLanguage(3);
    table.setFormattedMessage(0x100000, u"#4");
    EXPECT_EQ(text(table, 0x990000), "Der Code #4 wird auf der Fernbedienung nicht unterstützt");
}

TEST(TextTable, PreparedMessageNamingItselfDoesNotRecurse) {
    TextTable table;
    table.setFormattedMessage(0x990000, u"x");
    EXPECT_EQ(text(table, 0x990000), "????");
}

// Two cuts are checked: the 2000-character argument is stored as 511, and the sentence around it
// is cut to 511 again, keeping its beginning.
TEST(TextTable, ResultsNeverExceedTheirArea) {
    TextTable table;
    table.setFormattedMessage(0x110000, std::u16string(2000, u'k'));
    EXPECT_EQ(table.storedArgument().size(), TextTable::kAreaLimit);
    const auto result = table.text(0x990000);
    EXPECT_EQ(result.size(), TextTable::kAreaLimit);
    EXPECT_EQ(toUtf8(result.substr(0, 10)), "The codes ");
}

TEST(TextTable, LanguageNames) {
    TextTable table;
    EXPECT_EQ(toUtf8(table.languageName(0)), "English");
    EXPECT_EQ(toUtf8(table.languageName(21)), "Srpski – Serbian");
    EXPECT_EQ(toUtf8(table.languageName(22)), "????");
    EXPECT_EQ(toUtf8(table.languageName(-1)), "????");
}

TEST(TextTable, ShapeOfTheTable) {
    const auto texts = TextTable::textRecords();
    const auto categories = TextTable::categoryRecords();
    // The 57 rows every copy of the table holds, in their order; the program's own texts stand among them.
    const std::int32_t fixedOrder[] = {
        998, 100, 101, 102, 103, 104, 105, 110, 111, 112, 113, 114, 120, 121, 122, 132, 123, 124, 125,
        126, 127, 129, 130, 128, 131, 1,   2,   11,  10,  140, 141, 142, 143, 160, 161, 162, 163, 164,
        165, 166, 167, 168, 169, 180, 181, 182, 183, 184, 185, 186, 190, 200, 202, 203, 204, 205, 206};
    // Matches a subsequence: next moves on only when the awaited id turns up, so extra rows are
    // passed over, while a missing or misplaced one leaves next short of the full count.
    std::size_t next = 0;
    for (const auto& record : texts)
        if (next < std::size(fixedOrder) && record.id == fixedOrder[next])
            ++next;
    EXPECT_EQ(next, std::size(fixedOrder));
    // This has to be an ASSERT: the loop below indexes order[], which has 15 entries, by the
    // table's size.
    ASSERT_EQ(categories.size(), 15u);
    EXPECT_EQ(texts.front().id, 998);
    // In fixedOrder these ids also stand at 25, 28 and 29, so extra rows can only come after id
    // 140.
    EXPECT_EQ(texts[25].id, 1);
    EXPECT_EQ(texts[28].id, 10);
    EXPECT_EQ(texts[29].id, 140);
    const ErrorCode order[] = {0x10000, 0x20000, 0x30000, 0x40000,  0x50000,  0x60000,  0x70000, 0x80000,
                               0x90000, 0xB0000, 0xC0000, 0x100000, 0x110000, 0x120000, 0x130000};
    for (std::size_t i = 0; i < categories.size(); ++i)
        EXPECT_EQ(categories[i].category, order[i]);

    std::set<std::int32_t> ids;
    const std::set<std::int32_t> englishOnly = {998, 129, 130, 132};
    const std::set<std::int32_t> withoutGreek = {204, 205, 206};
    for (const auto& record : texts) {
        EXPECT_TRUE(ids.insert(record.id).second) << "duplicate id " << record.id;
        // Column 0 is what lookup falls back to, so a row without it would have nothing to show.
        ASSERT_NE(record.texts[0], nullptr) << record.id;
        for (int lang = 1; lang < kLanguageCount; ++lang) {
            const bool absent = englishOnly.count(record.id) || (lang == 4 && withoutGreek.count(record.id));
            // Checks both directions: a listed gap must be empty, and every other cell must be
            // filled. A newly added translation therefore needs its id taken out of the sets
            // above.
            EXPECT_EQ(record.texts[lang] == nullptr, absent) << "id " << record.id << " language " << lang;
        }
    }
    for (const auto& record : categories) {
        for (int lang = 0; lang < kLanguageCount; ++lang)
            EXPECT_NE(record.texts[lang], nullptr);
    }
}

TEST(TextTable, FixedTextsAreTheSameInEveryLanguage) {
    TextTable table;
    for (int lang = 0; lang < kLanguageCount; ++lang) {
        table.setLanguage(lang);
        EXPECT_EQ(text(table, 2), "%b %d %Y");
        EXPECT_EQ(text(table, 113), build::kWebHost);
        EXPECT_EQ(text(table, 114), build::kContactEmail);
        for (std::int32_t id : {1, 110, 120})
            EXPECT_NE(text(table, id).find("Quorvel"), std::string::npos);
        // These two texts are fetched through errorText, which formats them with the code; the
        // "%s" must still be there for the prepared message to fill.
        for (ErrorCode code : {0x100000u, 0x110000u}) {
            EXPECT_NE(text(table, static_cast<std::int32_t>(code)).find("%s"), std::string::npos) << lang;
        }
    }
}

}  // namespace
}  // namespace quorvel
