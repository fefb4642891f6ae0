/*
 * Answers catalogue questions by reading records straight out of the loaded tables. An id becomes
 * a record number by bisection or, for code numbers, through a prebuilt index; the record is then
 * decoded and its text fields are resolved as positions in the string heap. Returned texts and
 * spans are views into the tables and last only until the next load, except in brandList, which
 * copies its texts. An absent id, record or text gives an empty value, 0 or kNotFound.
 * deviceTypeBoxes is the one query here that writes into a table.
 */
#include <algorithm>
#include <ctime>

#include "database/code_database.h"
#include "database/records.h"

namespace quorvel {

namespace {

// Equals the result of findBrand for an absent id, so in brandList a brand that is no alias and an
// alias without its main brand take the same path.
constexpr std::uint32_t kNoBrand = kNotFound;
constexpr std::uint32_t kSecondsPerMinute = 60;

// Bisection over an index array that orders `table` by the word at offset 0 of its records. An index entry
// outside the table (a damaged file) ends the search with nothing found.
std::uint32_t bisect(const DatabaseTable& table, std::uint32_t id) {
    const std::span<const std::uint32_t> order = table.indexArray(0);
    const std::span<const std::uint8_t> content = table.content();
    const std::size_t size = table.entry.recordSize;
    // A record size of 0 counts as no records, which avoids a division by zero and makes the first
    // entry examined end the search.
    const std::uint64_t records = size == 0 ? 0 : content.size() / size;
    std::size_t low = 0;
    std::size_t high = order.size();
    // Lower bound: ids before low are smaller than the wanted one, ids from high on are not. With
    // ids 10, 20, 30 and 20 wanted, middle 1 sets high to 1, middle 0 sets low to 1, and the loop
    // ends on the match.
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (order[middle] >= records)
            return kNotFound;
        if (readLe32(&content[std::size_t{order[middle]} * size]) < id) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    // low is past the end when every id is smaller than the wanted one, or when the array is
    // empty.
    if (low == order.size() || order[low] >= records)
        return kNotFound;
    return readLe32(&content[std::size_t{order[low]} * size]) == id ? order[low] : kNotFound;
}

}  // namespace

std::u16string_view CodeDatabase::string(std::uint32_t index) const {
    const DatabaseTable& heap = tables_[slot::kStrings];
    const std::span<const std::uint8_t> content = heap.content();
    // The index counts 16-bit units, not bytes, so the limit is half the byte size.
    const std::size_t units = content.size() / sizeof(char16_t);
    if (index >= units || heap.entry.recordSize != sizeof(char16_t))
        return {};
    const std::u16string_view rest(reinterpret_cast<const char16_t*>(content.data()) + index, units - index);
    // Without a terminator find gives npos, and substr then stops at the end of the heap.
    return rest.substr(0, rest.find(u'\0'));
}

std::uint32_t CodeDatabase::findBrand(std::uint32_t brandId) const {
    return bisect(tables_[slot::kBrands], brandId);
}

std::uint32_t CodeDatabase::findModel(std::uint32_t modelId) const {
    return bisect(tables_[slot::kModels], modelId);
}

std::u16string_view CodeDatabase::brandName(std::uint32_t brandId) const {
    const std::uint32_t found = findBrand(brandId);
    if (found == kNotFound)
        return {};
    return string(BrandRecord::read(record(slot::kBrands, found)).name);
}

std::vector<std::u16string> CodeDatabase::brandList() const {
    std::vector<std::u16string> list;
    // Index array 1 holds the display order; array 0 is the id order that findBrand needs.
    for (const std::uint32_t r : indexArray(slot::kBrands, 1)) {
        const auto bytes = record(slot::kBrands, r);
        if (bytes.empty())
            continue;
        const BrandRecord brand = BrandRecord::read(bytes);
        const std::u16string_view name = string(brand.name);
        if (name.empty())
            continue;
        std::u16string entry(name);
        // An alias whose main brand is missing is listed under its own name: it still finds its own models.
        const std::uint32_t main = brand.isAlias() ? findBrand(brand.mainBrandId) : kNoBrand;
        // An alias "X" of the main brand "Y" is listed as "X [Y]".
        if (main != kNoBrand) {
            entry += u" [";
            entry += string(BrandRecord::read(record(slot::kBrands, main)).name);
            entry += u"]";
        }
        list.push_back(std::move(entry));
    }
    return list;
}

DeviceTypeBoxes CodeDatabase::deviceTypeBoxes() {
    DeviceTypeBoxes result;
    DatabaseTable& types = tables_[slot::kDeviceTypes];
    // Counted from the bytes present, so an incomplete record at the end is left out.
    const std::uint32_t n = static_cast<std::uint32_t>(types.content().size() / DeviceTypeRecord::kSize);
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint8_t* bytes = types.data() + std::size_t{i} * DeviceTypeRecord::kSize;
        const DeviceTypeRecord type = DeviceTypeRecord::read({bytes, DeviceTypeRecord::kSize});
        const std::u16string_view name = string(type.name);
        if (name.empty())
            continue;
        // Each named type gets its record number as position, even from 16 on, where no box is
        // left for it.
        writeLe32(bytes + DeviceTypeRecord::kBoxPositionOffset, i);
        if (i < result.boxes.size()) {
            // Boxes are addressed by record number, so unnamed types leave gaps: with names in
            // records 0 and 2 only, box 1 stays hidden and shown is 2. It is a count, not the last
            // box in use.
            result.boxes[i] = {true, false, name, type.typeMask};
            ++result.shown;
        }
    }
    return result;
}

ModelNames CodeDatabase::modelNames(std::uint32_t modelId) const {
    if (modelId == kNotFound)
        return {};
    const std::uint32_t found = findModel(modelId);
    if (found == kNotFound)
        return {};
    const ModelRecord model = ModelRecord::read(record(slot::kModels, found));
    // found speaks for the model only; the brand name is empty when the brand id is not in the
    // table.
    return {true, brandName(model.brandId), string(model.name)};
}

std::span<const std::uint8_t> CodeDatabase::firstCodeRecord(std::uint32_t codeNumber) const {
    const DatabaseTable& codes = tables_[slot::kCodes];
    // The lambda gives the index the code number of a record, which lies at offset 0.
    const std::uint32_t found = codesByNumber_.find(codeNumber, [&codes](std::uint32_t r) {
        return readLe32(codes.data() + std::size_t{r} * CodeRecord::kSize);
    });
    return found == FirstIndex::kAbsent ? std::span<const std::uint8_t>{} : record(slot::kCodes, found);
}

std::uint32_t CodeDatabase::keyAssignmentDocument(std::uint32_t modelId) const {
    // Walks the table in record order instead of bisecting; the first model with the id decides,
    // even if its answer is 0.
    const std::uint32_t n = count(slot::kModels);
    for (std::uint32_t i = 0; i < n; ++i) {
        const auto bytes = record(slot::kModels, i);
        if (bytes.empty() || readLe32(bytes.data()) != modelId)
            continue;
        const ModelRecord model = ModelRecord::read(bytes);
        // The model's own document wins. 0 means none and falls back to the first record of its
        // code: a model with 0 whose code record holds 12 gives 12.
        if (model.keyAssignmentDocument != 0)
            return model.keyAssignmentDocument;
        const auto code = firstCodeRecord(model.codeNumber);
        return code.empty() ? 0 : CodeRecord::read(code).keyAssignmentDocument;
    }
    return 0;
}

std::optional<Message> CodeDatabase::nextMessage(std::uint32_t lastId, std::uint32_t lastTime) const {
    return nextMessage(lastId, lastTime, static_cast<std::uint32_t>(std::time(nullptr)));
}

std::optional<Message> CodeDatabase::nextMessage(std::uint32_t lastId, std::uint32_t lastTime,
                                                 std::uint32_t now) const {
    const std::uint32_t n = count(slot::kMessages);
    for (std::uint32_t i = 0; i < n; ++i) {
        const auto bytes = record(slot::kMessages, i);
        if (bytes.empty())
            break;
        const MessageRecord message = MessageRecord::read(bytes);
        // Relies on ascending ids: the walk resumes at the last message shown, or at the next
        // higher id if that one is gone.
        if (message.messageId < lastId)
            continue;
        // An expiry of 0 means the message does not expire; one equal to now has already expired.
        if (message.expiry != 0 && message.expiry <= now)
            continue;
        // The repeat time is computed in 64 bits: a late lastTime with a long interval must not wrap round
        // and show the message again at once.
        if (message.messageId == lastId &&
            now < std::uint64_t{lastTime} + std::uint64_t{message.repeatInterval} * kSecondsPerMinute) {
            // Ends the walk, so later messages wait as well. With lastTime 1000 and an interval of
            // 2 minutes, nothing is given at 1119 and the message returns at 1120.
            return std::nullopt;
        }
        return Message{message.messageId, message.repeatInterval, string(message.text), message.picture,
                       message.expiry};
    }
    return std::nullopt;
}

std::optional<std::span<const std::uint8_t>> CodeDatabase::heapBlob(std::uint32_t offset) const {
    const DatabaseTable& heap = tables_[slot::kPictures];
    if (heap.entry.recordSize != 1)
        return std::nullopt;
    const std::span<const std::uint8_t> bytes = heap.content();
    // The sum is made in 64 bits so that an offset near the 32-bit limit cannot wrap to a small
    // one. The writer's mark for no picture, 0xFFFFFFFF, fails this test for any heap the writer
    // makes.
    if (std::uint64_t{offset} + 4 > bytes.size())
        return std::nullopt;
    const std::uint32_t length = readLe32(&bytes[offset]);
    if (std::uint64_t{offset} + 4 + length > bytes.size())
        return std::nullopt;
    return bytes.subspan(std::size_t{offset} + 4, length);
}

}  // namespace quorvel
