/*
 * Converts catalogues between their JSON source form and the in-memory structures, in both
 * directions. Reading goes from file text to a parsed document, then through one reader function
 * per kind of entry, all sharing a SourceReader that checks values and writes the error text. The
 * first bad value ends the read, so the text describes that one. Writing mirrors this with one
 * toJson overload per kind, gathered into lists. Module contents travel as hexadecimal digits or,
 * when a codec is given, in the codec's own members.
 */
#include "database/catalogue_json.h"

#include <charconv>
#include <initializer_list>

#include "core/file_input.h"
#include "core/json_text.h"
#include "core/utf.h"
#include "database/database_errors.h"

namespace quorvel {

namespace {

using Json = nlohmann::json;

// Walks a source document, remembering where it is so that an error names the entry and field.
class SourceReader {
  public:
    // Keeps a reference to the caller's string, which must outlive the reader.
    explicit SourceReader(std::string& detail) : detail_(detail) {}

    // Returns false so that a check can report and give up in one return statement. The text is
    // replaced, not appended to, which is why callers must stop at the first failure.
    bool fail(const std::string& where, const std::string& what) {
        detail_ = where + ": " + what;
        return false;
    }

    // Refuses fields outside the allowed list, so a misspelled optional field is reported instead
    // of silently leaving its default. A field added to a reader has to be added to its list as
    // well.
    bool object(const Json& value, const std::string& where, std::initializer_list<const char*> allowed) {
        if (!value.is_object())
            return fail(where, "expected an object");
        for (const auto& [key, member] : value.items()) {
            bool known = false;
            for (const char* name : allowed)
                known = known || key == name;
            if (!known)
                return fail(where, "unknown field \"" + key + "\"");
        }
        return true;
    }

    bool array(const Json& value, const std::string& where) {
        return value.is_array() || fail(where, "expected an array");
    }

    // A JSON number from 0 to 0xFFFFFFFF, or a "0x..." string.
    bool word(const Json& value, const std::string& where, std::uint32_t& out) {
        // The unsigned test has to come first, because is_number_integer is also true for unsigned
        // numbers. The parser stores integers from zero up as unsigned, so a parsed integer that
        // gets past this branch is below zero. A fraction such as 1.5 matches neither test and
        // ends at the last return.
        if (value.is_number_unsigned()) {
            const auto number = value.get<std::uint64_t>();
            if (number > 0xFFFFFFFFull)
                return fail(where, "number above 0xFFFFFFFF");
            out = static_cast<std::uint32_t>(number);
            return true;
        }
        if (value.is_number_integer())
            return fail(where, "negative number");
        if (value.is_string()) {
            const std::string& text = value.get_ref<const std::string&>();
            std::uint64_t number = 0;
            const char* first = text.data() + 2;
            const char* last = text.data() + text.size();
            // from_chars takes no "0x" prefix in base 16, so parsing starts after it: "0x1F" is
            // read from "1F" and gives 31. The size test refuses a bare "0x", and end == last
            // refuses trailing characters as in "0x1G". The 64-bit number lets "0x100000000" be
            // read and then refused by the range test; more digits than 64 bits hold come back as
            // an error from from_chars.
            if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
                const auto [end, error] = std::from_chars(first, last, number, 16);
                if (error == std::errc{} && end == last && number <= 0xFFFFFFFFull) {
                    out = static_cast<std::uint32_t>(number);
                    return true;
                }
            }
            return fail(where, "\"" + text + "\" is not a \"0x...\" number up to 0xFFFFFFFF");
        }
        return fail(where, "expected a number or a \"0x...\" string");
    }

    bool text(const Json& value, const std::string& where, std::u16string& out) {
        if (!value.is_string())
            return fail(where, "expected a string");
        out = fromUtf8(value.get_ref<const std::string&>());
        return true;
    }

    bool hex(const Json& value, const std::string& where, std::vector<std::uint8_t>& out) {
        if (!value.is_string())
            return fail(where, "expected a string of hexadecimal digits");
        out.clear();
        // Holds the first digit of a pair while it waits for the second; -1 means no digit is
        // waiting.
        int high = -1;
        for (const char c : value.get_ref<const std::string&>()) {
            // White space is skipped anywhere, even inside a pair, so long contents can be broken
            // over lines. "A 5" sets high to 10, passes the space and then stores 10 << 4 | 5,
            // which is 0xA5.
            if (c == ' ' || c == '\n' || c == '\t' || c == '\r')
                continue;
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit < 0)
                return fail(where, std::string("'") + c + "' is not a hexadecimal digit");
            if (high < 0) {
                high = digit;
            } else {
                out.push_back(static_cast<std::uint8_t>(high << 4 | digit));
                high = -1;
            }
        }
        // A digit still waiting here has no partner. An empty string passes and gives no bytes.
        return high < 0 || fail(where, "an odd number of hexadecimal digits");
    }

    // Optional members: absent (or null where noted) keeps the default.
    bool optionalWord(const Json& entry, const char* key, const std::string& where, std::uint32_t& out) {
        // Only an absent key keeps the default. A null that is present goes on to word and is
        // refused there.
        const auto found = entry.find(key);
        return found == entry.end() || word(*found, where + "." + key, out);
    }
    bool requiredWord(const Json& entry, const char* key, const std::string& where, std::uint32_t& out) {
        const auto found = entry.find(key);
        if (found == entry.end())
            return fail(where, std::string("\"") + key + "\" is missing");
        return word(*found, where + "." + key, out);
    }
    bool optionalText(const Json& entry, const char* key, const std::string& where, std::u16string& out) {
        const auto found = entry.find(key);
        return found == entry.end() || text(*found, where + "." + key, out);
    }
    bool optionalIds(const Json& source, const char* key, std::optional<std::vector<std::uint32_t>>& out) {
        const auto found = source.find(key);
        if (found == source.end() || found->is_null())
            return true;
        if (!array(*found, key))
            return false;
        // The list is created before its ids are read, so an empty array gives an order with no
        // ids, which stays distinct from no order at all. catalogueToJson keeps the same
        // distinction.
        out.emplace();
        for (std::size_t i = 0; i < found->size(); ++i) {
            std::uint32_t id = 0;
            if (!word((*found)[i], at(key, i), id))
                return false;
            out->push_back(id);
        }
        return true;
    }

    static std::string at(const std::string& list, std::size_t i) {
        return list + "[" + std::to_string(i) + "]";
    }

  private:
    std::string& detail_;
};

// Reads one top-level list, handing each element to readOne with a place such as "models[3]" for
// error texts. An absent list leaves the vector as it was, which is empty after the reset in
// readCatalogue. The vector gets its full size first, so after a failure the entries behind the
// bad one are still default values.
template <typename T, typename ReadOne>
bool readList(SourceReader& reader, const Json& source, const char* key, std::vector<T>& out,
              ReadOne readOne) {
    const auto found = source.find(key);
    if (found == source.end())
        return true;
    if (!reader.array(*found, key))
        return false;
    out.resize(found->size());
    for (std::size_t i = 0; i < found->size(); ++i) {
        if (!readOne((*found)[i], SourceReader::at(key, i), out[i]))
            return false;
    }
    return true;
}

bool readBrand(SourceReader& r, const Json& e, const std::string& w, CatalogueBrand& brand) {
    if (!r.object(e, w, {"id", "name", "main"}) || !r.requiredWord(e, "id", w, brand.id) ||
        !r.optionalText(e, "name", w, brand.name)) {
        return false;
    }
    // Absent and null both mean a brand without a main brand. The null form has to be accepted
    // because toJson writes it for such brands.
    const auto main = e.find("main");
    if (main == e.end() || main->is_null())
        return true;
    // The optional must hold a value before word can write into it.
    brand.main.emplace();
    return r.word(*main, w + ".main", *brand.main);
}

bool readType(SourceReader& r, const Json& e, const std::string& w, CatalogueDeviceType& type) {
    return r.object(e, w, {"mask", "name"}) && r.requiredWord(e, "mask", w, type.mask) &&
           r.optionalText(e, "name", w, type.name);
}

bool readModel(SourceReader& r, const Json& e, const std::string& w, CatalogueModel& model) {
    return r.object(e, w, {"id", "brand", "types", "code", "name", "keyDoc"}) &&
           r.requiredWord(e, "id", w, model.id) && r.requiredWord(e, "brand", w, model.brand) &&
           r.requiredWord(e, "types", w, model.types) && r.requiredWord(e, "code", w, model.code) &&
           r.optionalText(e, "name", w, model.name) && r.optionalWord(e, "keyDoc", w, model.keyDoc);
}

bool readCode(SourceReader& r, const Json& e, const std::string& w, CatalogueCode& code) {
    if (!r.object(e, w, {"code", "family", "transmit", "layoutBase", "keyDoc"}) ||
        !r.requiredWord(e, "code", w, code.code) || !r.requiredWord(e, "family", w, code.family) ||
        !r.optionalWord(e, "layoutBase", w, code.layoutBase) ||
        !r.optionalWord(e, "keyDoc", w, code.keyDoc)) {
        return false;
    }
    const auto transmit = e.find("transmit");
    if (transmit == e.end())
        return true;
    if (!r.array(*transmit, w + ".transmit"))
        return false;
    // Fewer ids than slots is fine: with two ids given, the remaining slots keep their defaults.
    // The limit comes from the size of the array while the text says 4, so both must change
    // together.
    if (transmit->size() > code.transmit.size())
        return r.fail(w + ".transmit", "at most 4 module ids");
    for (std::size_t i = 0; i < transmit->size(); ++i) {
        if (!r.word((*transmit)[i], SourceReader::at(w + ".transmit", i), code.transmit[i]))
            return false;
    }
    return true;
}

bool readRemote(SourceReader& r, const Json& e, const std::string& w, CatalogueRemote& remote) {
    if (!r.object(e, w,
                  {"remoteId", "family", "layoutOffset", "name", "keys", "baseBlock", "commonBlock",
                   "commonModule", "sharedLayout", "reserved"}) ||
        !r.requiredWord(e, "remoteId", w, remote.remoteId) ||
        !r.requiredWord(e, "family", w, remote.family) ||
        !r.optionalWord(e, "layoutOffset", w, remote.layoutOffset) ||
        !r.optionalText(e, "name", w, remote.name) || !r.optionalWord(e, "baseBlock", w, remote.baseBlock) ||
        !r.optionalWord(e, "commonBlock", w, remote.commonBlock) ||
        !r.optionalWord(e, "commonModule", w, remote.commonModule) ||
        !r.optionalWord(e, "reserved", w, remote.reserved)) {
        return false;
    }
    const auto shared = e.find("sharedLayout");
    if (shared != e.end()) {
        // Takes true and false as well as a number, storing them as 1 and 0. A dump writes the
        // stored number, so a source that says true comes back as 1.
        if (shared->is_boolean()) {
            remote.sharedLayout = shared->get<bool>() ? 1 : 0;
        } else if (!r.word(*shared, w + ".sharedLayout", remote.sharedLayout)) {
            return false;
        }
    }
    const auto keys = e.find("keys");
    if (keys == e.end())
        return true;
    if (!r.array(*keys, w + ".keys"))
        return false;
    remote.keys.resize(keys->size());
    for (std::size_t k = 0; k < keys->size(); ++k) {
        if (!r.text((*keys)[k], SourceReader::at(w + ".keys", k), remote.keys[k]))
            return false;
    }
    return true;
}

bool readMessage(SourceReader& r, const Json& e, const std::string& w, CatalogueMessage& message) {
    if (!r.object(e, w, {"id", "repeatMinutes", "text", "expiry", "picture"}) ||
        !r.requiredWord(e, "id", w, message.id) ||
        !r.optionalWord(e, "repeatMinutes", w, message.repeatMinutes) ||
        !r.optionalText(e, "text", w, message.text) || !r.optionalWord(e, "expiry", w, message.expiry)) {
        return false;
    }
    const auto picture = e.find("picture");
    if (picture == e.end() || picture->is_null())
        return true;
    const std::string where = w + ".picture";
    // Places an empty picture in the message and fills it there. From here on a failed check
    // leaves a partly read picture behind, which is why the caller must heed the result.
    Picture& p = message.picture.emplace();
    if (!r.object(*picture, where, {"width", "height", "pixels"}) ||
        !r.requiredWord(*picture, "width", where, p.width) ||
        !r.requiredWord(*picture, "height", where, p.height)) {
        return false;
    }
    const auto pixels = picture->find("pixels");
    return pixels == picture->end() || r.hex(*pixels, where + ".pixels", p.pixels);
}

// Reads one module list. The error code is changed only when an entry without "hex" cannot be
// converted; every other failure leaves the value the caller put there.
bool readModules(SourceReader& r, const Json& list, const std::string& where, ModuleStore store,
                 const ModuleCodec* codec, std::vector<CatalogueModule>& modules, ErrorCode& error) {
    if (!r.array(list, where))
        return false;
    modules.resize(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Json& e = list[i];
        const std::string w = SourceReader::at(where, i);
        // Unlike the other readers this one checks no list of allowed fields, because the members
        // of a structured entry are known only to the codec.
        if (!e.is_object())
            return r.fail(w, "expected an object");
        if (!r.requiredWord(e, "id", w, modules[i].id))
            return false;
        const auto hex = e.find("hex");
        // When "hex" is present it decides the content alone: the codec is not asked, and other
        // members of the entry are ignored.
        if (hex != e.end()) {
            if (!r.hex(*hex, w + ".hex", modules[i].content))
                return false;
            continue;
        }
        // This text stands when there is no codec or it has no encode function. Otherwise encode
        // can replace it with its own reason.
        std::string why = "no \"hex\" and no module codec for a structured form";
        if (codec && codec->encode && codec->encode(store, e, modules[i].content, why))
            continue;
        error = kCatalogueModuleUnconvertible;
        return r.fail(w, why);
    }
    return true;
}

std::string toHex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        // The high half goes first, matching the order in which SourceReader::hex joins digits:
        // 0x3F becomes "3f".
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 0xF]);
    }
    return text;
}

// Resets the catalogue, then reads the fields in a fixed order, whatever their order in the
// document. The && chain stops at the first failure, so with several bad fields the text names the
// earliest in this order. Modules come last and apart from the chain because they can fail with a
// second error code.
ErrorCode readCatalogue(const Json& source, Catalogue& catalogue, std::string& detail,
                        std::uint32_t defaultDate, const ModuleCodec* codec) {
    catalogue = Catalogue{};
    // Set before the fields are read, so that a "date" in the source overwrites it and an absent
    // one leaves it.
    catalogue.date = defaultDate;
    SourceReader r(detail);
    const bool read =
        r.object(source, "catalogue",
                 {"date", "brands", "brandOrder", "deviceTypes", "models", "modelOrder", "codes", "remotes",
                  "messages", "modules"}) &&
        r.optionalWord(source, "date", "catalogue", catalogue.date) &&
        readList(
            r, source, "brands", catalogue.brands,
            [&](const Json& e, const std::string& w, CatalogueBrand& b) { return readBrand(r, e, w, b); }) &&
        r.optionalIds(source, "brandOrder", catalogue.brandOrder) &&
        readList(r, source, "deviceTypes", catalogue.deviceTypes,
                 [&](const Json& e, const std::string& w, CatalogueDeviceType& t) {
                     return readType(r, e, w, t);
                 }) &&
        readList(
            r, source, "models", catalogue.models,
            [&](const Json& e, const std::string& w, CatalogueModel& m) { return readModel(r, e, w, m); }) &&
        r.optionalIds(source, "modelOrder", catalogue.modelOrder) &&
        readList(
            r, source, "codes", catalogue.codes,
            [&](const Json& e, const std::string& w, CatalogueCode& c) { return readCode(r, e, w, c); }) &&
        readList(r, source, "remotes", catalogue.remotes,
                 [&](const Json& e, const std::string& w, CatalogueRemote& m) {
                     return readRemote(r, e, w, m);
                 }) &&
        readList(r, source, "messages", catalogue.messages,
                 [&](const Json& e, const std::string& w, CatalogueMessage& m) {
                     return readMessage(r, e, w, m);
                 });
    if (!read)
        return kCatalogueBadField;

    const auto modules = source.find("modules");
    if (modules == source.end())
        return kSuccess;
    // The starting value covers the ordinary field errors of both lists; readModules replaces it
    // for an unconvertible module.
    ErrorCode error = kCatalogueBadField;
    if (!r.object(*modules, "modules", {"first", "second"}))
        return error;
    const auto first = modules->find("first");
    if (first != modules->end() &&
        !readModules(r, *first, "modules.first", ModuleStore::first, codec, catalogue.firstModules, error)) {
        return error;
    }
    const auto second = modules->find("second");
    if (second != modules->end() && !readModules(r, *second, "modules.second", ModuleStore::second, codec,
                                                 catalogue.secondModules, error)) {
        return error;
    }
    return kSuccess;
}

}  // namespace

// Turns exceptions of the JSON library into an ordinary error, including those raised inside the
// codec's encode. That path empties the catalogue, whereas an error returned by readCatalogue
// leaves the entries read so far, so callers should use the result only on kSuccess. Exceptions of
// other kinds pass through.
ErrorCode catalogueFromJson(const Json& source, Catalogue& catalogue, std::string& detail,
                            std::uint32_t defaultDate, const ModuleCodec* codec) {
    try {
        return readCatalogue(source, catalogue, detail, defaultDate, codec);
    } catch (const Json::exception& error) {
        catalogue = Catalogue{};
        detail = std::string("catalogue: ") + error.what();
        return kCatalogueBadField;
    }
}

// A list of pairs that each start with a string becomes a JSON object. The library's default
// object type sorts members by name, so the order written here does not affect the dumped text.
Json toJson(const CatalogueBrand& b) {
    return {{"id", b.id}, {"name", toUtf8(b.name)}, {"main", b.main ? Json(*b.main) : Json()}};
}

Json toJson(const CatalogueDeviceType& t) {
    return {{"mask", t.mask}, {"name", toUtf8(t.name)}};
}

Json toJson(const CatalogueModel& m) {
    return {{"id", m.id},     {"brand", m.brand},       {"types", m.types},
            {"code", m.code}, {"name", toUtf8(m.name)}, {"keyDoc", m.keyDoc}};
}

// All slots of transmit are written, including those a source left out, so a short list comes back
// at full length.
Json toJson(const CatalogueCode& c) {
    return {{"code", c.code},
            {"family", c.family},
            {"transmit", c.transmit},
            {"layoutBase", c.layoutBase},
            {"keyDoc", c.keyDoc}};
}

Json toJson(const CatalogueRemote& m) {
    // Starts as an array so that a remote without keys gives [] and not null, which readRemote
    // would refuse.
    Json keys = Json::array();
    for (const auto& key : m.keys)
        keys.push_back(toUtf8(key));
    return {{"remoteId", m.remoteId},         {"family", m.family},
            {"layoutOffset", m.layoutOffset}, {"name", toUtf8(m.name)},
            {"keys", std::move(keys)},        {"baseBlock", m.baseBlock},
            {"commonBlock", m.commonBlock},   {"commonModule", m.commonModule},
            {"sharedLayout", m.sharedLayout}, {"reserved", m.reserved}};
}

Json toJson(const CatalogueMessage& m) {
    // Stays null for a message without a picture, a form that readMessage takes as absent.
    Json picture;
    if (m.picture) {
        picture = {
            {"width", m.picture->width}, {"height", m.picture->height}, {"pixels", toHex(m.picture->pixels)}};
    }
    return {{"id", m.id},
            {"repeatMinutes", m.repeatMinutes},
            {"text", toUtf8(m.text)},
            {"expiry", m.expiry},
            {"picture", std::move(picture)}};
}

// Uses the codec's members when decode returns an object, and hexadecimal digits otherwise, which
// includes having no codec or no decode function. An empty object still counts as structured and
// gives an entry with only its id. An entry without "hex" can be read back only through a codec
// with an encode function.
Json toJson(const CatalogueModule& module, ModuleStore store, const ModuleCodec* codec) {
    Json entry = {{"id", module.id}};
    Json structured = codec && codec->decode ? codec->decode(store, module.content) : Json();
    if (structured.is_object()) {
        for (auto& [key, value] : structured.items()) {
            // The codec cannot replace the id, which belongs to the entry and not to the content.
            if (key != "id")
                entry[key] = std::move(value);
        }
    } else {
        entry["hex"] = toHex(module.content);
    }
    return entry;
}

namespace {

template <typename Entry>
Json listToJson(const std::vector<Entry>& entries) {
    // An empty vector has to give [], since a default Json is null and readList accepts nothing
    // but an array.
    Json list = Json::array();
    for (const Entry& entry : entries)
        list.push_back(toJson(entry));
    return list;
}

Json modulesToJson(const std::vector<CatalogueModule>& modules, ModuleStore store, const ModuleCodec* codec) {
    Json list = Json::array();
    for (const CatalogueModule& module : modules)
        list.push_back(toJson(module, store, codec));
    return list;
}

}  // namespace

// The date is always written, so the default date plays no part when a dump is read back. The two
// orders are written only when the catalogue has them.
Json catalogueToJson(const Catalogue& catalogue, const ModuleCodec* codec) {
    Json out;
    out["date"] = catalogue.date;
    out["brands"] = listToJson(catalogue.brands);
    if (catalogue.brandOrder)
        out["brandOrder"] = *catalogue.brandOrder;
    out["deviceTypes"] = listToJson(catalogue.deviceTypes);
    out["models"] = listToJson(catalogue.models);
    if (catalogue.modelOrder)
        out["modelOrder"] = *catalogue.modelOrder;
    out["codes"] = listToJson(catalogue.codes);
    out["remotes"] = listToJson(catalogue.remotes);
    out["messages"] = listToJson(catalogue.messages);
    out["modules"] = {{"first", modulesToJson(catalogue.firstModules, ModuleStore::first, codec)},
                      {"second", modulesToJson(catalogue.secondModules, ModuleStore::second, codec)}};
    return out;
}

// Separates a file that cannot be opened, read or parsed from one whose values are wrong, since
// the two give different error codes. Texts set here name the path, while those from
// catalogueFromJson start at the entry or field, so a caller that wants the path in them has to
// add it.
ErrorCode readCatalogueFile(const std::string& path, Catalogue& catalogue, std::string& detail,
                            std::uint32_t defaultDate, const ModuleCodec* codec) {
    std::string text;
    switch (readWholeFile(path, text)) {
        case FileRead::missing:
            detail = "cannot open " + path;
            return kCatalogueUnreadable;
        case FileRead::unreadable:
            detail = "cannot read " + path;
            return kCatalogueUnreadable;
        case FileRead::read:
            break;
    }
    Json source;
    JsonFault fault;
    if (!parseJsonText(text, source, fault)) {
        // A number out of range is a value of a field, in JSON that is otherwise fine.
        if (fault.kind == JsonFault::Kind::numberOutOfRange) {
            detail = path + ": " + fault.text();
            return kCatalogueBadField;
        }
        detail = path + ": not valid JSON (" + fault.text() + ")";
        return kCatalogueUnreadable;
    }
    return catalogueFromJson(source, catalogue, detail, defaultDate, codec);
}

}  // namespace quorvel
