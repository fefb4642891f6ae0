/*
 * Copies a loaded database into an in-memory catalogue, table by table in record order. Each
 * record is decoded from its bytes, its string references become text held by the catalogue, and
 * pictures and modules are stored unpacked. Brand and model orders are kept as lists of ids rather
 * than record numbers. Unpacking is the one step that reports an error, and the first such error
 * ends the run.
 */
#include "database/catalogue_extract.h"

#include <algorithm>

#include "database/records.h"

namespace quorvel {

namespace {

// Index array 1 holds record numbers; each is replaced by the id in the first four bytes of its
// record. With ids 10, 20 and 30 in records 0 to 2, an index of 2, 0, 1 gives 30, 10, 20. A number
// whose record comes back empty is skipped, so the list can be shorter than the index.
std::vector<std::uint32_t> idsInOrder(const CodeDatabase& database, std::uint32_t table) {
    std::vector<std::uint32_t> ids;
    for (const std::uint32_t r : database.indexArray(table, 1)) {
        const auto bytes = database.record(table, r);
        if (!bytes.empty())
            ids.push_back(readLe32(bytes.data()));
    }
    return ids;
}

ErrorCode extractModules(const CodeDatabase& database, std::uint32_t table, const char* list,
                         std::vector<CatalogueModule>& modules, std::string& detail) {
    ErrorCode result = kSuccess;
    ModuleBuffer buffer;
    walkModuleStore(database.blobArea(table), [&](const ModuleEntry& entry, std::size_t) {
        result = unpackModuleEntry(entry, buffer);
        if (result != kSuccess) {
            // A module is appended only once it has unpacked, so the list size is the position of
            // the failing entry: after two good ones the text names [2].
            detail = std::string(list) + "[" + std::to_string(modules.size()) + "] (id " +
                     std::to_string(entry.id) + ") does not unpack";
            return false;
        }
        // The buffer is reused for the next entry, so the content is copied out here, and only the
        // first buffer.length bytes belong to this module.
        modules.push_back({entry.id, {buffer.data.begin(), buffer.data.begin() + buffer.length}});
        return true;
    });
    return result;
}

}  // namespace

// Starts from an empty catalogue, but a failure leaves in it whatever was copied up to that point.
ErrorCode extractCatalogue(const CodeDatabase& db, Catalogue& catalogue, std::string& detail) {
    catalogue = Catalogue{};
    catalogue.date = db.databaseDate();

    for (std::uint32_t i = 0; i < db.count(slot::kBrands); ++i) {
        const BrandRecord brand = BrandRecord::read(db.record(slot::kBrands, i));
        catalogue.brands.push_back({brand.brandId,
                                    brand.isAlias() ? std::optional(brand.mainBrandId) : std::nullopt,
                                    std::u16string(db.string(brand.name))});
    }
    // The order is set even when it has no ids, so a dump of an extracted catalogue has the field,
    // as an empty list if need be.
    catalogue.brandOrder = idsInOrder(db, slot::kBrands);

    for (std::uint32_t i = 0; i < db.count(slot::kDeviceTypes); ++i) {
        const DeviceTypeRecord type = DeviceTypeRecord::read(db.record(slot::kDeviceTypes, i));
        catalogue.deviceTypes.push_back({type.typeMask, std::u16string(db.string(type.name))});
    }

    catalogue.models.reserve(db.count(slot::kModels));
    for (std::uint32_t i = 0; i < db.count(slot::kModels); ++i) {
        const ModelRecord model = ModelRecord::read(db.record(slot::kModels, i));
        catalogue.models.push_back({model.modelId, model.brandId, model.typeMask, model.codeNumber,
                                    std::u16string(db.string(model.name)), model.keyAssignmentDocument});
    }
    catalogue.modelOrder = idsInOrder(db, slot::kModels);

    for (std::uint32_t i = 0; i < db.count(slot::kCodes); ++i) {
        const CodeRecord code = CodeRecord::read(db.record(slot::kCodes, i));
        catalogue.codes.push_back({code.codeNumber, code.familyKey, code.transmitModuleIds, code.layoutBase,
                                   code.keyAssignmentDocument});
    }

    for (std::uint32_t i = 0; i < db.count(slot::kRemotes); ++i) {
        const RemoteModelRecord remote = RemoteModelRecord::read(db.record(slot::kRemotes, i));
        CatalogueRemote entry;
        entry.remoteId = remote.remoteId;
        entry.family = remote.familyKey;
        entry.layoutOffset = remote.layoutOffset;
        entry.name = db.string(remote.name);
        // The stored count is capped so that a larger value cannot take the loop past
        // kMaxDeviceKeys labels.
        const std::uint32_t keys = std::min<std::uint32_t>(remote.deviceKeyCount, kMaxDeviceKeys);
        for (std::uint32_t k = 0; k < keys; ++k)
            entry.keys.emplace_back(db.string(remote.keyLabels[k]));
        entry.baseBlock = remote.baseBlockId;
        entry.commonBlock = remote.commonBlockId;
        entry.commonModule = remote.commonModuleId;
        entry.sharedLayout = remote.sharedLayout;
        entry.reserved = remote.reserved;
        catalogue.remotes.push_back(std::move(entry));
    }

    for (std::uint32_t i = 0; i < db.count(slot::kMessages); ++i) {
        const MessageRecord message = MessageRecord::read(db.record(slot::kMessages, i));
        CatalogueMessage entry{message.messageId, message.repeatInterval,
                               std::u16string(db.string(message.text)), message.expiry, std::nullopt};
        // A message without a blob keeps an empty picture, which is not an error.
        if (const auto blob = db.heapBlob(message.picture)) {
            Picture picture;
            if (const ErrorCode error = unpackPicture(*blob, picture)) {
                detail = "messages[" + std::to_string(i) + "].picture does not unpack";
                return error;
            }
            entry.picture = std::move(picture);
        }
        catalogue.messages.push_back(std::move(entry));
    }

    if (const ErrorCode error =
            extractModules(db, slot::kFirstModules, "modules.first", catalogue.firstModules, detail)) {
        return error;
    }
    return extractModules(db, slot::kSecondModules, "modules.second", catalogue.secondModules, detail);
}

}  // namespace quorvel
