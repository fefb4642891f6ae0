#include "database/catalogue_extract.h"

#include <algorithm>

#include "database/records.h"

namespace quorvel {

CatalogueBrand extractBrand(const CodeDatabase& db, std::uint32_t i) {
    const BrandRecord brand = BrandRecord::read(db.record(slot::kBrands, i));
    return {brand.brandId, brand.isAlias() ? std::optional(brand.mainBrandId) : std::nullopt,
            std::u16string(db.string(brand.name))};
}

CatalogueDeviceType extractDeviceType(const CodeDatabase& db, std::uint32_t i) {
    const DeviceTypeRecord type = DeviceTypeRecord::read(db.record(slot::kDeviceTypes, i));
    return {type.typeMask, std::u16string(db.string(type.name))};
}

CatalogueModel extractModel(const CodeDatabase& db, std::uint32_t i) {
    const ModelRecord model = ModelRecord::read(db.record(slot::kModels, i));
    return {model.modelId,
            model.brandId,
            model.typeMask,
            model.codeNumber,
            std::u16string(db.string(model.name)),
            model.keyAssignmentDocument};
}

CatalogueCode extractCode(const CodeDatabase& db, std::uint32_t i) {
    const CodeRecord code = CodeRecord::read(db.record(slot::kCodes, i));
    return {code.codeNumber, code.familyKey, code.transmitModuleIds, code.layoutBase,
            code.keyAssignmentDocument};
}

CatalogueRemote extractRemote(const CodeDatabase& db, std::uint32_t i) {
    const RemoteModelRecord remote = RemoteModelRecord::read(db.record(slot::kRemotes, i));
    CatalogueRemote entry;
    entry.remoteId = remote.remoteId;
    entry.family = remote.familyKey;
    entry.layoutOffset = remote.layoutOffset;
    entry.name = db.string(remote.name);
    const std::uint32_t keys = std::min<std::uint32_t>(remote.deviceKeyCount, kMaxDeviceKeys);
    for (std::uint32_t k = 0; k < keys; ++k)
        entry.keys.emplace_back(db.string(remote.keyLabels[k]));
    entry.baseBlock = remote.baseBlockId;
    entry.commonBlock = remote.commonBlockId;
    entry.commonModule = remote.commonModuleId;
    entry.sharedLayout = remote.sharedLayout;
    entry.reserved = remote.reserved;
    return entry;
}

ErrorCode extractMessage(const CodeDatabase& db, std::uint32_t i, CatalogueMessage& entry,
                         std::string& detail) {
    const MessageRecord message = MessageRecord::read(db.record(slot::kMessages, i));
    entry = {message.messageId, message.repeatInterval, std::u16string(db.string(message.text)),
             message.expiry, std::nullopt};
    if (const auto blob = db.heapBlob(message.picture)) {
        Picture picture;
        if (const ErrorCode error = unpackPicture(*blob, picture)) {
            detail = "messages[" + std::to_string(i) + "].picture does not unpack";
            return error;
        }
        entry.picture = std::move(picture);
    }
    return kSuccess;
}

std::optional<std::uint32_t> orderedId(const CodeDatabase& db, std::uint32_t table, std::size_t position) {
    const auto bytes = db.record(table, db.indexArray(table, 1)[position]);
    return bytes.empty() ? std::nullopt : std::optional(readLe32(bytes.data()));
}

ErrorCode extractModules(const CodeDatabase& db, ModuleStore store,
                         const std::function<void(const CatalogueModule&)>& visit, std::string& detail) {
    const char* list = store == ModuleStore::first ? "modules.first" : "modules.second";
    ErrorCode result = kSuccess;
    ModuleBuffer buffer;
    std::size_t index = 0;
    walkModuleStore(db.blobArea(store == ModuleStore::first ? slot::kFirstModules : slot::kSecondModules),
                    [&](const ModuleEntry& entry, std::size_t) {
                        result = unpackModuleEntry(entry, buffer);
                        if (result != kSuccess) {
                            detail = std::string(list) + "[" + std::to_string(index) + "] (id " +
                                     std::to_string(entry.id) + ") does not unpack";
                            return false;
                        }
                        visit({entry.id, {buffer.data.begin(), buffer.data.begin() + buffer.length}});
                        ++index;
                        return true;
                    });
    return result;
}

namespace {

std::vector<std::uint32_t> idsInOrder(const CodeDatabase& db, std::uint32_t table) {
    std::vector<std::uint32_t> ids;
    for (std::size_t p = 0; p < db.indexArray(table, 1).size(); ++p) {
        if (const auto id = orderedId(db, table, p))
            ids.push_back(*id);
    }
    return ids;
}

}  // namespace

ErrorCode extractCatalogue(const CodeDatabase& db, Catalogue& catalogue, std::string& detail) {
    catalogue = Catalogue{};
    catalogue.date = db.databaseDate();
    for (std::uint32_t i = 0; i < db.count(slot::kBrands); ++i)
        catalogue.brands.push_back(extractBrand(db, i));
    catalogue.brandOrder = idsInOrder(db, slot::kBrands);
    for (std::uint32_t i = 0; i < db.count(slot::kDeviceTypes); ++i)
        catalogue.deviceTypes.push_back(extractDeviceType(db, i));
    catalogue.models.reserve(db.count(slot::kModels));
    for (std::uint32_t i = 0; i < db.count(slot::kModels); ++i)
        catalogue.models.push_back(extractModel(db, i));
    catalogue.modelOrder = idsInOrder(db, slot::kModels);
    for (std::uint32_t i = 0; i < db.count(slot::kCodes); ++i)
        catalogue.codes.push_back(extractCode(db, i));
    for (std::uint32_t i = 0; i < db.count(slot::kRemotes); ++i)
        catalogue.remotes.push_back(extractRemote(db, i));
    for (std::uint32_t i = 0; i < db.count(slot::kMessages); ++i) {
        if (const ErrorCode error = extractMessage(db, i, catalogue.messages.emplace_back(), detail))
            return error;
    }
    const auto into = [](std::vector<CatalogueModule>& modules) {
        return [&modules](const CatalogueModule& module) { modules.push_back(module); };
    };
    if (const ErrorCode error = extractModules(db, ModuleStore::first, into(catalogue.firstModules), detail))
        return error;
    return extractModules(db, ModuleStore::second, into(catalogue.secondModules), detail);
}

}  // namespace quorvel
