/*
 * Turns a catalogue into the table images of a database: fixed-size records with the index arrays
 * that order them, the string and picture heaps, and two stores of compressed modules. The brands
 * come before the models because the default model order follows the brand display order, and the
 * string heap is turned into an image last because the sections before it add their texts to it.
 * The first failure ends the build: it returns an error code, describes the place in detail and
 * leaves the tables partly filled.
 */
#include <zlib.h>

#include <algorithm>
#include <numeric>
#include <string_view>
#include <unordered_map>

#include "database/database_errors.h"
#include "database/database_format.h"
#include "database/database_writer.h"
#include "database/module_buffer.h"
#include "database/records.h"

namespace quorvel {

namespace {

// The length of the table list, so every slot filled below has to be at most kPictures.
constexpr std::uint32_t kSlotsWritten = slot::kPictures + 1;
// 0 could not mark a missing picture, because the first picture lies at offset 0 of the heap.
constexpr std::uint32_t kNoPicture = 0xFFFFFFFF;
// The largest position, so that models whose brand is not in the catalogue sort after all others.
constexpr std::uint32_t kNoPosition = 0xFFFFFFFF;

// Builds the place named in an error: "brands", 3 and "id" give "brands[3].id".
std::string at(std::string_view list, std::size_t i, std::string_view field = {}) {
    std::string text = std::string(list) + "[" + std::to_string(i) + "]";
    if (!field.empty())
        text += "." + std::string(field);
    return text;
}

// Names an entry's field; the text is made only when an error needs it.
struct Where {
    std::string_view list;
    std::size_t index;
    std::string_view field;
    std::string text() const { return at(list, index, field); }
};

// The string heap: index 0 is the empty string; equal texts share one copy.
class StringHeap {
  public:
    // The braces make a vector of one zero unit, which is the empty string at index 0. Parentheses
    // would make an empty vector, and the first text added would take index 0.
    explicit StringHeap(std::size_t texts) : units_{0} { known_.reserve(texts); }

    // Gives the position of the text's first unit. In a new heap "TV" gets 1 and fills units 1 to
    // 3 with its terminator, the next new text gets 4, and a second "TV" gets 1 again.
    ErrorCode add(std::u16string_view text, std::uint32_t& index, const Where& where, std::string& detail) {
        if (text.empty()) {
            index = 0;
            return kSuccess;
        }
        // Readers take a text up to its first zero unit, so one inside the text would cut it
        // short.
        if (text.find(u'\0') != std::u16string_view::npos) {
            detail = where.text() + ": a text cannot contain the character U+0000";
            return kCatalogueBadField;
        }
        // The 0 is a placeholder until the position is known. It stays behind if the heap turns
        // out to be full, so the heap must not be used after a failed add.
        const auto [entry, added] = known_.try_emplace(text, 0);
        if (added) {
            if (units_.size() + text.size() + 1 > UINT32_MAX) {
                detail = where.text() + ": the string heap grows beyond 4 G units";
                return kCatalogueTooLarge;
            }
            entry->second = static_cast<std::uint32_t>(units_.size());
            units_.insert(units_.end(), text.begin(), text.end());
            units_.push_back(0);
        }
        index = entry->second;
        return kSuccess;
    }

    TableImage image(std::uint32_t date) const {
        // The count is in 16-bit units, terminators included, not in texts.
        TableImage table{sizeof(char16_t), static_cast<std::uint32_t>(units_.size()), {}, {}, date};
        table.data.resize(units_.size() * sizeof(char16_t));
        for (std::size_t i = 0; i < units_.size(); ++i)
            writeLe16(&table.data[2 * i], units_[i]);
        return table;
    }

  private:
    std::vector<char16_t> units_;
    // Views into the catalogue's own texts, which outlive the heap.
    std::unordered_map<std::u16string_view, std::uint32_t> known_;
};

// Makes a table of zeroed records without index arrays; the caller fills in both.
TableImage recordTable(std::uint32_t recordSize, std::size_t count, std::uint32_t date) {
    TableImage table;
    table.recordSize = recordSize;
    table.count = static_cast<std::uint32_t>(count);
    table.data.resize(count * recordSize);
    table.date = date;
    return table;
}

// Record numbers ordered by an id list: the listed ids first, then every record not listed in the
// default order (which may be empty when the list names every record).
ErrorCode orderFromIds(const std::vector<std::uint32_t>& ids,
                       const std::unordered_map<std::uint32_t, std::uint32_t>& byId,
                       const std::vector<std::uint32_t>& defaultOrder, std::vector<std::uint32_t>& order,
                       std::string& detail, std::string_view list) {
    // Addressed by record number. This relies on byId holding one entry per record, which the
    // callers ensure by refusing duplicate ids first.
    std::vector<bool> listed(byId.size(), false);
    order.clear();
    order.reserve(byId.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const auto found = byId.find(ids[i]);
        if (found == byId.end()) {
            detail = at(list, i) + ": no entry has the id " + std::to_string(ids[i]);
            return kCatalogueUnknownId;
        }
        if (listed[found->second]) {
            detail = at(list, i) + ": the id " + std::to_string(ids[i]) + " is listed twice";
            return kCatalogueDuplicateId;
        }
        listed[found->second] = true;
        order.push_back(found->second);
    }
    // With ids 10, 20, 30 in records 0, 1, 2, a list naming only 30 and the default order 0, 1, 2,
    // the result is 2, 0, 1.
    for (const std::uint32_t r : defaultOrder) {
        if (!listed[r])
            order.push_back(r);
    }
    return kSuccess;
}

// Returns record numbers, and less is also given record numbers, not the records themselves. The
// stable sort leaves entries that compare equal in catalogue order.
std::vector<std::uint32_t> sortedBy(std::size_t count, auto less) {
    std::vector<std::uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), less);
    return order;
}

// Brand display position, then model name, then id. The keys are gathered first so that the sort compares
// contiguous values; ids are unique, so the order is total.
std::vector<std::uint32_t> defaultSearchOrder(const std::vector<CatalogueModel>& models,
                                              const std::vector<std::uint32_t>& brandPosition) {
    // The name is a view into the models, which must stay unchanged during the sort; index leads
    // back from a sorted key to its record.
    struct Key {
        std::uint32_t position;
        std::uint32_t id;
        std::u16string_view name;
        std::uint32_t index;
    };
    std::vector<Key> keys(models.size());
    for (std::size_t i = 0; i < models.size(); ++i) {
        // Despite its name, brandPosition has one entry per model: the display position of that
        // model's brand.
        keys[i] = {brandPosition[i], models[i].id, models[i].name, static_cast<std::uint32_t>(i)};
    }
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.position != b.position)
            return a.position < b.position;
        // Compares 16-bit units by value and knows no language rules, so "Z" comes before "a".
        if (const int order = a.name.compare(b.name))
            return order < 0;
        return a.id < b.id;
    });
    std::vector<std::uint32_t> order(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        order[i] = keys[i].index;
    return order;
}

// Packs each module into an entry of header, prefix and zlib stream, one after another in list
// order. Repeated ids are not refused; a lookup by id meets the first of them.
ErrorCode moduleStore(const std::vector<CatalogueModule>& modules, std::string_view list, std::uint32_t date,
                      int level, TableImage& table, std::string& detail) {
    // Record size 0, because the entries differ in length; the count is the number of modules.
    table = TableImage{0, static_cast<std::uint32_t>(modules.size()), {}, {}, date};
    std::vector<std::uint8_t> stream;
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const CatalogueModule& module = modules[i];
        if (module.content.size() > ModuleBuffer::kCapacity) {
            detail = at(list, i) + ": content is larger than 4096 bytes";
            return kCatalogueTooLarge;
        }
        // compressBound gives the worst case, so the buffer always suffices. compress2 then
        // replaces packed with the true length, and only that many bytes of the reused stream
        // belong to this module.
        uLongf packed = compressBound(static_cast<uLong>(module.content.size()));
        stream.resize(packed);
        if (compress2(stream.data(), &packed, module.content.data(),
                      static_cast<uLong>(module.content.size()), level) != Z_OK) {
            detail = at(list, i) + ": content cannot be compressed";
            return kCatalogueCompressFailed;
        }
        const std::size_t length = kModulePayloadPrefix + packed;
        // Content that passed the first check can still fail here, because data that does not
        // compress grows a little in zlib and the prefix takes room as well.
        if (length > ModuleBuffer::kCapacity) {
            detail = at(list, i) + ": content does not compress into 4092 bytes";
            return kCatalogueTooLarge;
        }
        const std::size_t start = table.data.size();
        table.data.resize(start + kModuleEntryHeaderSize + length);
        // Taken only after the resize, which may move the data and leave earlier pointers
        // dangling.
        std::uint8_t* entry = &table.data[start];
        writeLe32(entry, module.id);
        // The length covers the prefix and the stream but not the header: a stream of 100 bytes
        // behind the 4-byte prefix is stored as 104. The third word is the size after unpacking.
        writeLe32(entry + 4, static_cast<std::uint32_t>(length));
        writeLe32(entry + 8, static_cast<std::uint32_t>(module.content.size()));
        // The prefix bytes between header and stream are not written and keep the zeros from the
        // resize.
        std::copy_n(stream.data(), packed, entry + kModuleEntryHeaderSize + kModulePayloadPrefix);
    }
    if (table.data.size() > UINT32_MAX) {
        detail = std::string(list) + ": the store grows beyond 4 GiB";
        return kCatalogueTooLarge;
    }
    return kSuccess;
}

// Looks at a to z only; lower-case letters outside ASCII, such as é, pass.
bool hasLowerCaseLetter(std::u16string_view text) {
    return std::any_of(text.begin(), text.end(), [](char16_t unit) { return unit >= u'a' && unit <= u'z'; });
}

}  // namespace

ErrorCode DatabaseWriter::tables(const Catalogue& catalogue, std::vector<TableImage>& tables,
                                 std::string& detail) const {
    const std::uint32_t date = catalogue.date;
    // Drops whatever the caller's vector held. The list is not resized after this, so the
    // references to its tables taken below stay valid.
    tables.assign(kSlotsWritten, TableImage{});
    for (std::uint32_t s = 0; s < kSlotsWritten; ++s) {
        tables[s].date = date;
        // Slots of a known shape carry their record size and number of index arrays even if no
        // section below fills them.
        if (const SlotShape* shape = slotShape(s)) {
            tables[s].recordSize = shape->recordSize;
            tables[s].indexArrays.resize(shape->indexArrays);
        }
    }
    // An upper bound on the number of texts, so the map need not rehash while it fills; a remote
    // has one name and up to eight key labels.
    StringHeap strings(catalogue.brands.size() + catalogue.models.size() + catalogue.deviceTypes.size() +
                       catalogue.remotes.size() * (1 + kMaxDeviceKeys) + catalogue.messages.size());

    // Brands.
    const auto& brands = catalogue.brands;
    TableImage& brandTable = tables[slot::kBrands];
    brandTable = recordTable(BrandRecord::kSize, brands.size(), date);
    std::unordered_map<std::uint32_t, std::uint32_t> brandById;
    for (std::size_t i = 0; i < brands.size(); ++i) {
        const CatalogueBrand& brand = brands[i];
        // Maps each id to its record number; emplace refuses an id already present, which is how
        // duplicates show.
        if (!brandById.emplace(brand.id, static_cast<std::uint32_t>(i)).second) {
            detail = at("brands", i, "id") + ": another brand has the id " + std::to_string(brand.id);
            return kCatalogueDuplicateId;
        }
        if (hasLowerCaseLetter(brand.name)) {
            detail =
                at("brands", i, "name") + ": brand names are upper case (typed brand text is upper-cased)";
            return kCatalogueBadField;
        }
        // The main brand is not checked against the catalogue: an alias may name one that is
        // absent, and brandList then shows the alias alone. The name's 0 is replaced by the next
        // call.
        BrandRecord record{brand.id, brand.main.value_or(kNoMainBrand), 0};
        if (const ErrorCode error = strings.add(brand.name, record.name, Where{"brands", i, "name"}, detail))
            return error;
        record.write(&brandTable.data[i * BrandRecord::kSize]);
    }
    // By name, with the id deciding between equal names, so the result does not depend on the
    // catalogue's own order.
    std::vector<std::uint32_t> brandDisplay = sortedBy(brands.size(), [&](std::uint32_t a, std::uint32_t b) {
        if (brands[a].name != brands[b].name)
            return brands[a].name < brands[b].name;
        return brands[a].id < brands[b].id;
    });
    if (catalogue.brandOrder) {
        // A separate vector is needed: orderFromIds clears its output before it reads the default
        // order, so brandDisplay cannot serve as both.
        std::vector<std::uint32_t> order;
        if (const ErrorCode error =
                orderFromIds(*catalogue.brandOrder, brandById, brandDisplay, order, detail, "brandOrder")) {
            return error;
        }
        brandDisplay = std::move(order);
    }
    // The positions are fixed by the readers: findBrand bisects array 0, which must ascend by id,
    // and brandList walks array 1 in display order.
    brandTable.indexArrays = {
        sortedBy(brands.size(),
                 [&](std::uint32_t a, std::uint32_t b) { return brands[a].id < brands[b].id; }),
        brandDisplay};

    // Models.
    const auto& models = catalogue.models;
    TableImage& modelTable = tables[slot::kModels];
    modelTable = recordTable(ModelRecord::kSize, models.size(), date);
    std::unordered_map<std::uint32_t, std::uint32_t> modelById;
    modelById.reserve(models.size());
    for (std::size_t i = 0; i < models.size(); ++i) {
        const CatalogueModel& model = models[i];
        if (!modelById.emplace(model.id, static_cast<std::uint32_t>(i)).second) {
            detail = at("models", i, "id") + ": another model has the id " + std::to_string(model.id);
            return kCatalogueDuplicateId;
        }
        // Neither the brand nor the code is checked for existence. Lookups answer an unknown brand
        // with an empty name and an unknown code with no record.
        ModelRecord record{model.id, model.brand, model.types, model.code, 0, 0, model.keyDoc};
        if (const ErrorCode error = strings.add(model.name, record.name, Where{"models", i, "name"}, detail))
            return error;
        record.write(&modelTable.data[i * ModelRecord::kSize]);
    }
    // Turns the display order round, from brand id to position: if brandDisplay is 2, 0, 1, the id
    // of the brand in record 2 maps to 0.
    std::unordered_map<std::uint32_t, std::uint32_t> displayPosition;
    for (std::size_t p = 0; p < brandDisplay.size(); ++p) {
        displayPosition.emplace(brands[brandDisplay[p]].id, static_cast<std::uint32_t>(p));
    }
    std::vector<std::uint32_t> modelPosition(models.size());
    for (std::size_t i = 0; i < models.size(); ++i) {
        const auto found = displayPosition.find(models[i].brand);
        modelPosition[i] = found == displayPosition.end() ? kNoPosition : found->second;
    }
    std::vector<std::uint32_t> searchOrder;
    // A list at least as long as the models either names every one or is refused below for a
    // repeated or unknown id, so the default sort can be spared. With three models, a list of four
    // ids cannot pass.
    const bool everyModelListed = catalogue.modelOrder && catalogue.modelOrder->size() >= models.size();
    if (!everyModelListed)
        searchOrder = defaultSearchOrder(models, modelPosition);
    if (catalogue.modelOrder) {
        std::vector<std::uint32_t> order;
        if (const ErrorCode error =
                orderFromIds(*catalogue.modelOrder, modelById, searchOrder, order, detail, "modelOrder")) {
            return error;
        }
        searchOrder = std::move(order);
    }
    // Index arrays 2 and 3 of the models are never read; they are stored absent.
    modelTable.indexArrays = {
        sortedBy(models.size(),
                 [&](std::uint32_t a, std::uint32_t b) { return models[a].id < models[b].id; }),
        searchOrder,
        {},
        {}};

    // Device types.
    TableImage& typeTable = tables[slot::kDeviceTypes];
    typeTable = recordTable(DeviceTypeRecord::kSize, catalogue.deviceTypes.size(), date);
    for (std::size_t i = 0; i < catalogue.deviceTypes.size(); ++i) {
        // All but the mask starts as 0 and the name follows below; box positions are assigned by
        // deviceTypeBoxes in the loaded database.
        DeviceTypeRecord record{catalogue.deviceTypes[i].mask, 0, 0, 0};
        if (const ErrorCode error = strings.add(catalogue.deviceTypes[i].name, record.name,
                                                Where{"deviceTypes", i, "name"}, detail))
            return error;
        record.write(&typeTable.data[i * DeviceTypeRecord::kSize]);
    }

    // Code records.
    TableImage& codeTable = tables[slot::kCodes];
    // Code numbers may repeat. The catalogue's order is kept because firstCodeRecord answers with
    // the first record of a number.
    codeTable = recordTable(CodeRecord::kSize, catalogue.codes.size(), date);
    for (std::size_t i = 0; i < catalogue.codes.size(); ++i) {
        const CatalogueCode& code = catalogue.codes[i];
        const CodeRecord record{code.code, code.family, code.transmit, code.layoutBase, code.keyDoc};
        record.write(&codeTable.data[i * CodeRecord::kSize]);
    }

    // Remote models.
    TableImage& remoteTable = tables[slot::kRemotes];
    remoteTable = recordTable(RemoteModelRecord::kSize, catalogue.remotes.size(), date);
    for (std::size_t i = 0; i < catalogue.remotes.size(); ++i) {
        const CatalogueRemote& remote = catalogue.remotes[i];
        // Must come before the labels are stored, since the record has a fixed number of places
        // for them.
        if (remote.keys.size() > kMaxDeviceKeys) {
            detail = at("remotes", i, "keys") + ": a remote has at most 8 device keys";
            return kCatalogueTooLarge;
        }
        RemoteModelRecord record;
        record.reserved = remote.reserved;
        record.familyKey = remote.family;
        record.layoutOffset = remote.layoutOffset;
        if (const ErrorCode error =
                strings.add(remote.name, record.name, Where{"remotes", i, "name"}, detail))
            return error;
        record.deviceKeyCount = static_cast<std::uint32_t>(remote.keys.size());
        // Only the labels in use are set; deviceKeyCount tells readers how many that is.
        for (std::size_t k = 0; k < remote.keys.size(); ++k) {
            if (const ErrorCode error =
                    strings.add(remote.keys[k], record.keyLabels[k], Where{"remotes", i, "keys"}, detail))
                return error;
        }
        record.remoteId = remote.remoteId;
        record.baseBlockId = remote.baseBlock;
        record.commonBlockId = remote.commonBlock;
        record.commonModuleId = remote.commonModule;
        record.sharedLayout = remote.sharedLayout;
        record.write(&remoteTable.data[i * RemoteModelRecord::kSize]);
    }

    // Messages, in ascending id order as the message walk expects, and their pictures.
    const auto& messages = catalogue.messages;
    TableImage& messageTable = tables[slot::kMessages];
    messageTable = recordTable(MessageRecord::kSize, messages.size(), date);
    TableImage& pictureTable = tables[slot::kPictures];
    pictureTable = recordTable(1, 0, date);
    // Message ids are not checked for duplicates; those sharing an id stay in catalogue order.
    const std::vector<std::uint32_t> byId = sortedBy(
        messages.size(), [&](std::uint32_t a, std::uint32_t b) { return messages[a].id < messages[b].id; });
    std::vector<std::uint8_t> stream;
    for (std::size_t p = 0; p < byId.size(); ++p) {
        // p is the place in the sorted table and i the place in the catalogue. Records are written
        // at p, while errors name i, the entry as the catalogue lists it.
        const std::size_t i = byId[p];
        const CatalogueMessage& message = messages[i];
        MessageRecord record{message.id, message.repeatMinutes, 0, kNoPicture, message.expiry};
        if (const ErrorCode error =
                strings.add(message.text, record.text, Where{"messages", i, "text"}, detail))
            return error;
        if (message.picture) {
            if (const ErrorCode error = packPicture(*message.picture, stream)) {
                detail = at("messages", i, "picture") + ": larger than 4,000,000 bytes, or not compressible";
                return error;
            }
            const std::size_t offset = pictureTable.data.size();
            // Offsets are stored in 32 bits, so the heap has to end within that range with this
            // picture and its length word included.
            if (offset + 4 + stream.size() > UINT32_MAX) {
                detail = at("messages", i, "picture") + ": the picture heap grows beyond 4 GiB";
                return kCatalogueTooLarge;
            }
            record.picture = static_cast<std::uint32_t>(offset);
            pictureTable.data.resize(offset + 4 + stream.size());
            // Each picture is a 4-byte length followed by its packed bytes, as heapBlob reads
            // them. If the first stream has 100 bytes, the second picture starts at offset 104.
            writeLe32(&pictureTable.data[offset], static_cast<std::uint32_t>(stream.size()));
            std::copy(stream.begin(), stream.end(),
                      pictureTable.data.begin() + static_cast<std::ptrdiff_t>(offset + 4));
        }
        record.write(&messageTable.data[p * MessageRecord::kSize]);
    }
    // With a record size of 1 the count is the heap's size in bytes, known only once the last
    // picture is in.
    pictureTable.count = static_cast<std::uint32_t>(pictureTable.data.size());

    if (const ErrorCode error = moduleStore(catalogue.firstModules, "modules.first", date, level_,
                                            tables[slot::kFirstModules], detail)) {
        return error;
    }
    if (const ErrorCode error = moduleStore(catalogue.secondModules, "modules.second", date, level_,
                                            tables[slot::kSecondModules], detail)) {
        return error;
    }
    // Taken after the last add; a text added later would have an index beyond the stored heap.
    tables[slot::kStrings] = strings.image(date);
    return kSuccess;
}

}  // namespace quorvel
