/*
 * Translates modules between JSON and their binary form. Reading JSON builds the structures of
 * module_encoding field by field, and each helper is handed the path of its value so that a thrown
 * Fault can name the exact place; moduleFromJson encodes the result and turns exceptions into one
 * error code and a detail text. Writing JSON goes the other way through the decoders, and
 * moduleToJson then converts its own output back and compares the bytes. A change to what one
 * direction writes therefore needs the same change in the other, or modules stop being shown as
 * JSON.
 */
#include "linker/module_json.h"

#include <cctype>

#include "database/database_errors.h"
#include "linker/link_trace.h"
#include "linker/module_encoding.h"

namespace quorvel {

namespace {

using nlohmann::json;

struct NamedBit {
    const char* name;
    unsigned bit;
};

// The order here is the order in which bitsToJson lists the names.
constexpr NamedBit kAttributeNames[] = {
    {"COS", kAttrCos}, {"ROM", kAttrRom}, {"RAM", kAttrRam}, {"OPT", kAttrOpt}, {"ABS", kAttrAbs},
    {"REL", kAttrRel}, {"EXT", kAttrExt}, {"PUB", kAttrPub}, {"LOC", kAttrLoc},
};
constexpr NamedBit kTargetNames[] = {{"SEC", kTargetSec}, {"SYM", kTargetSym}, {"CUR", kTargetCur}};

// A failed conversion: the path of the field and what is wrong with it.
struct Fault {
    // Left empty for a fault of the entry as a whole, which moduleFromJson then reports under
    // "module".
    std::string path;
    std::string problem;
};

// Lists the names of the set bits and removes each from the value as it goes. 0x2802 gives "ROM",
// "PUB" and the number 8192, because 0x2000 has no name.
template <std::size_t N>
json bitsToJson(unsigned bits, const NamedBit (&names)[N]) {
    json list = json::array();
    for (const NamedBit& named : names) {
        if (bits & named.bit) {
            list.push_back(named.name);
            bits &= ~named.bit;
        }
    }
    // Bits without a name are kept as one number, which bitsFromJson accepts, so nothing is lost
    // on the way back.
    if (bits)
        list.push_back(bits);
    return list;
}

// Combines names and plain numbers with OR, so repeated items do no harm and an empty list gives
// 0. The limit is tested per number; the callers pass 0xFF or 0xFFFF, where an OR of values within
// the limit also stays within it, and their narrowing casts lose nothing.
template <std::size_t N>
unsigned bitsFromJson(const json& value, const NamedBit (&names)[N], unsigned limit,
                      const std::string& path) {
    if (!value.is_array())
        throw Fault{path, "must be a list of names"};
    unsigned bits = 0;
    for (const json& item : value) {
        if (item.is_number_unsigned() && item.get<std::uint64_t>() <= limit) {
            bits |= item.get<unsigned>();
            continue;
        }
        bool known = false;
        for (const NamedBit& named : names) {
            // The type is tested first because get<std::string> throws on an item that is not a
            // string.
            if (item.is_string() && item.get<std::string>() == named.name) {
                bits |= named.bit;
                known = true;
            }
        }
        if (!known)
            throw Fault{path, "unknown name " + item.dump()};
    }
    return bits;
}

// Writes two lower-case digits per byte with a space between bytes, so 0x0A 0xFF becomes "0a ff".
// No bytes give an empty string, which hexFromJson turns back into no bytes.
std::string bytesToHex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : bytes) {
        if (!text.empty())
            text.push_back(' ');
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0xF]);
    }
    return text;
}

// Drops white space before pairing the digits, so "0af f" reads as 0x0A 0xFF just as "0a ff" does.
// Upper-case digits are accepted too.
std::vector<std::uint8_t> hexFromJson(const json& value, const std::string& path) {
    if (!value.is_string())
        throw Fault{path, "must be a hex string"};
    std::string digits;
    for (const char c : value.get<std::string>()) {
        // The cast is needed because isspace and isxdigit are undefined for negative values other
        // than EOF, which a plain char may hold.
        if (std::isspace(static_cast<unsigned char>(c)))
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            throw Fault{path, "is not hex"};
        digits.push_back(c);
    }
    if (digits.size() % 2)
        throw Fault{path, "has an odd number of hex digits"};
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        // The digits were checked above and their count is even, so stoi gets two hex digits each
        // time and cannot throw.
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Fetches an unsigned number of at most limit. The fallback stands in only for an absent key; a
// key that is present with null, -1 or 1.0 is a fault. No caller passes a limit above 0xFFFFFFFF,
// so the final conversion to 32 bits keeps the value.
std::uint32_t number(const json& object, const char* key, std::uint64_t limit, const std::string& path,
                     std::optional<std::uint32_t> fallback = std::nullopt) {
    const auto it = object.find(key);
    if (it == object.end()) {
        if (fallback)
            return *fallback;
        throw Fault{path + "." + key, "is missing"};
    }
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() > limit) {
        throw Fault{path + "." + key, "must be a number from 0 to " + std::to_string(limit)};
    }
    return it->get<std::uint32_t>();
}

// Returns a reference into the given object, which must outlive its use.
const json& member(const json& object, const char* key, const std::string& path) {
    const auto it = object.find(key);
    if (it == object.end())
        throw Fault{path + "." + key, "is missing"};
    return *it;
}

// An absent list counts as empty, but a value of another type is a fault.
const json& list(const json& object, const char* key, const std::string& path) {
    // Static because the function returns a reference, which must stay valid after the call.
    static const json kEmpty = json::array();
    const auto it = object.find(key);
    if (it == object.end())
        return kEmpty;
    if (!it->is_array())
        throw Fault{path + "." + key, "must be a list"};
    return *it;
}

json symbolToJson(const SymbolRecord& symbol) {
    json out = {{"name", std::string(symbol.nameView())},
                {"attributes", bitsToJson(symbol.attributes, kAttributeNames)}};
    // Section and number are left out when they hold 0xFFFF. symbolFromJson falls back to the same
    // values, so the omission can be undone.
    if (symbol.section != kNoSection)
        out["section"] = symbol.section;
    out["value"] = symbol.value;
    if (symbol.number != kNoNumber)
        out["number"] = symbol.number;
    return out;
}

SymbolRecord symbolFromJson(const json& value, const std::string& path) {
    if (!value.is_object())
        throw Fault{path, "must be an object"};
    SymbolRecord symbol;
    const json& name = member(value, "name", path);
    // setName would cut a longer text without a word, so 32 bytes and more are refused here and 31
    // pass.
    if (!name.is_string() || name.get<std::string>().size() >= kSymbolNameSize) {
        throw Fault{path + ".name", "must be a text of at most 31 characters"};
    }
    symbol.setName(name.get<std::string>());
    symbol.attributes = static_cast<std::uint16_t>(
        bitsFromJson(member(value, "attributes", path), kAttributeNames, 0xFFFF, path + ".attributes"));
    symbol.section = static_cast<std::uint16_t>(number(value, "section", 0xFFFF, path, kNoSection));
    symbol.value = static_cast<std::uint16_t>(number(value, "value", 0xFFFF, path, 0));
    symbol.number = static_cast<std::uint16_t>(number(value, "number", 0xFFFF, path, kNoNumber));
    return symbol;
}

json relocationToJson(const RelocationRecord& relocation) {
    const std::string_view type = relocationTypeName(relocation.type);
    return {{"address", relocation.address},
            {"type", type == "????" ? json(relocation.type) : json(std::string(type))},
            {"target", bitsToJson(relocation.targetKind, kTargetNames)},
            {"index", relocation.index},
            {"addend", relocation.addend}};
}

// Address, type and target must be given, while index and addend default to 0.
RelocationRecord relocationFromJson(const json& value, const std::string& path) {
    if (!value.is_object())
        throw Fault{path, "must be an object"};
    RelocationRecord relocation;
    relocation.address = static_cast<std::uint16_t>(number(value, "address", 0xFFFF, path));
    const json& type = member(value, "type", path);
    // Any number up to 255 is taken as it is, whether or not it has a name.
    if (type.is_number_unsigned() && type.get<std::uint64_t>() <= 0xFF) {
        relocation.type = type.get<std::uint8_t>();
    } else {
        bool known = false;
        // Names are compared with relocationTypeName, the function the writing side uses, so both
        // directions share one spelling. The search ends at 6, so type 7 has to be given as a
        // number.
        for (std::uint8_t t = 1; t <= 6; ++t) {
            if (type.is_string() && type.get<std::string>() == relocationTypeName(t)) {
                relocation.type = t;
                known = true;
            }
        }
        if (!known)
            throw Fault{path + ".type", "must be BYTE, LOW, HIGH, WORD, WORD_R, WORD_12 or a number"};
    }
    relocation.targetKind = static_cast<std::uint8_t>(
        bitsFromJson(member(value, "target", path), kTargetNames, 0xFF, path + ".target"));
    relocation.index = static_cast<std::uint16_t>(number(value, "index", 0xFFFF, path, 0));
    relocation.addend = static_cast<std::uint16_t>(number(value, "addend", 0xFFFF, path, 0));
    return relocation;
}

json objectToJson(const ObjectModule& module) {
    json out = {{"symbols", json::array()}};
    for (const SymbolRecord& symbol : module.symbols)
        out["symbols"].push_back(symbolToJson(symbol));
    // Without a section the key is left out altogether, which objectFromJson reads as no section.
    // A section with no code still gets its key.
    if (const auto& section = module.section) {
        json relocations = json::array();
        for (const RelocationRecord& relocation : section->relocations)
            relocations.push_back(relocationToJson(relocation));
        out["section"] = {{"attributes", bitsToJson(section->attributes, kAttributeNames)},
                          {"address", section->address},
                          {"code", bytesToHex(section->code)},
                          {"relocations", relocations}};
    }
    return out;
}

ObjectModule objectFromJson(const json& value, const std::string& path) {
    if (!value.is_object())
        throw Fault{path, "must be an object"};
    ObjectModule module;
    const json& symbols = list(value, "symbols", path);
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        // The index becomes part of the path, so a missing name in the third symbol is reported as
        // "object.symbols[2].name: is missing".
        module.symbols.push_back(symbolFromJson(symbols[i], path + ".symbols[" + std::to_string(i) + "]"));
    }
    const auto it = value.find("section");
    // An explicit null means the same as an absent key: a module with symbols only.
    if (it == value.end() || it->is_null())
        return module;
    const std::string sectionPath = path + ".section";
    if (!it->is_object())
        throw Fault{sectionPath, "must be an object"};
    ObjectSection& section = module.section.emplace();
    section.attributes = static_cast<std::uint16_t>(bitsFromJson(
        member(*it, "attributes", sectionPath), kAttributeNames, 0xFFFF, sectionPath + ".attributes"));
    section.address = static_cast<std::uint16_t>(number(*it, "address", 0xFFFF, sectionPath, 0));
    // Code has to be present even when it is empty, whereas address defaults to 0 and relocations
    // to none.
    section.code = hexFromJson(member(*it, "code", sectionPath), sectionPath + ".code");
    const json& relocations = list(*it, "relocations", sectionPath);
    for (std::size_t i = 0; i < relocations.size(); ++i) {
        section.relocations.push_back(
            relocationFromJson(relocations[i], sectionPath + ".relocations[" + std::to_string(i) + "]"));
    }
    return module;
}

json layoutToJson(const LayoutModule& layout) {
    json planes = json::array();
    for (const auto& plane : layout.planes)
        planes.push_back(bytesToHex(plane));
    return {{"flags", layout.flags}, {"planes", planes}};
}

// Only the number of planes is checked here. Their equal length and the limit of 255 keys are left
// to encodeLayoutModule, whose failure moduleFromJson reports.
LayoutModule layoutFromJson(const json& value, const std::string& path) {
    if (!value.is_object())
        throw Fault{path, "must be an object"};
    LayoutModule layout;
    layout.flags = number(value, "flags", 0xFFFFFFFF, path, 0);
    const json& planes = member(value, "planes", path);
    if (!planes.is_array() || planes.size() != kLayoutPlanes)
        throw Fault{path + ".planes", "must be a list of four planes"};
    for (std::size_t p = 0; p < kLayoutPlanes; ++p) {
        layout.planes[p] = hexFromJson(planes[p], path + ".planes[" + std::to_string(p) + "]");
    }
    return layout;
}

json blockToJson(const BlockModule& block) {
    json regions = json::array();
    // Both regions are written even when one is empty, so a block that came from JSON with one
    // region is shown with two.
    for (std::size_t r = 0; r < 2; ++r) {
        regions.push_back({{"address", block.addresses[r]}, {"contents", bytesToHex(block.contents[r])}});
    }
    return {{"kind", block.kind == BlockKind::base ? "base" : "common"},
            {"version", block.version},
            {"regions", regions}};
}

BlockModule blockFromJson(const json& value, const std::string& path) {
    if (!value.is_object())
        throw Fault{path, "must be an object"};
    BlockModule block;
    const json& kind = member(value, "kind", path);
    // A kind that is not a string compares unequal to both texts and ends in the fault below, so
    // it needs no type test of its own.
    if (kind == "base") {
        block.kind = BlockKind::base;
    } else if (kind == "common") {
        block.kind = BlockKind::common;
    } else {
        throw Fault{path + ".kind", "must be \"base\" or \"common\""};
    }
    block.version = number(value, "version", 0xFFFFFFFF, path, 0);
    const json& regions = member(value, "regions", path);
    // One region is enough. The second then keeps address 0 and no contents, and is encoded with
    // length 0.
    if (!regions.is_array() || regions.empty() || regions.size() > 2) {
        throw Fault{path + ".regions", "must be a list of one or two regions"};
    }
    for (std::size_t r = 0; r < regions.size(); ++r) {
        const std::string regionPath = path + ".regions[" + std::to_string(r) + "]";
        if (!regions[r].is_object())
            throw Fault{regionPath, "must be an object"};
        block.addresses[r] = number(regions[r], "address", 0xFFFFFFFF, regionPath);
        block.contents[r] = hexFromJson(member(regions[r], "contents", regionPath), regionPath + ".contents");
    }
    return block;
}

}  // namespace

// Converts one catalogue entry to module bytes. Failures come back as kCatalogueBadField with
// empty bytes and the place and reason in detail; on success detail is left as it was.
ErrorCode moduleFromJson(const json& entry, std::vector<std::uint8_t>& bytes, std::string& detail) {
    bytes.clear();
    try {
        if (!entry.is_object())
            throw Fault{"", "must be an object"};
        // Only these three keys are counted, so an entry may carry others, but two forms at once
        // are refused rather than one being preferred.
        const int forms = static_cast<int>(entry.contains("object")) +
                          static_cast<int>(entry.contains("layout")) +
                          static_cast<int>(entry.contains("block"));
        if (forms != 1)
            throw Fault{"", "needs exactly one of \"object\", \"layout\" and \"block\""};
        if (entry.contains("object")) {
            if (const ErrorCode error =
                    encodeObjectModule(objectFromJson(entry["object"], "object"), bytes)) {
                // The linker code survives only in this text, in decimal: a bad symbol index,
                // 0xB0014, shows as 720916.
                throw Fault{"object", "is not a valid object module (error " + std::to_string(error) + ")"};
            }
        } else if (entry.contains("layout")) {
            if (encodeLayoutModule(layoutFromJson(entry["layout"], "layout"), bytes)) {
                throw Fault{"layout.planes", "must be four planes of the same length, at most 255 keys"};
            }
        } else {
            bytes = encodeBlock(blockFromJson(entry["block"], "block"));
        }
    } catch (const Fault& fault) {
        bytes.clear();
        detail = (fault.path.empty() ? std::string("module") : fault.path) + ": " + fault.problem;
        return kCatalogueBadField;
    } catch (const json::exception& error) {
        // Catches what the JSON library itself throws during the conversion. No path is known at
        // this point, so only the library's message is passed on.
        bytes.clear();
        detail = std::string("module: ") + error.what();
        return kCatalogueBadField;
    }
    return kSuccess;
}

// Tries the three decoders in turn. Their tags differ, so at most one of them accepts the bytes
// and the order does not affect the result. Bytes that none accepts give nullopt.
std::optional<json> moduleToJson(std::span<const std::uint8_t> bytes) {
    std::optional<json> form;
    if (const auto object = decodeObjectModule(bytes)) {
        form = json{{"object", objectToJson(*object)}};
    } else if (const auto layout = decodeLayoutModule(bytes)) {
        form = json{{"layout", layoutToJson(*layout)}};
    } else if (const auto block = decodeBlock(bytes)) {
        form = json{{"block", blockToJson(*block)}};
    }
    if (!form)
        return std::nullopt;
    // Only a form that gives back the very same bytes may stand for them.
    std::vector<std::uint8_t> again;
    std::string detail;
    // Decoding drops surplus bytes at the end of object and layout modules, a nonzero last word in
    // the section header and name bytes after the NUL, and a name of 32 characters is refused on
    // the way back. The comparison takes both ends, so 96 bytes made again from a module of 100 do
    // not pass as equal.
    if (moduleFromJson(*form, again, detail) != kSuccess ||
        !std::equal(again.begin(), again.end(), bytes.begin(), bytes.end())) {
        return std::nullopt;
    }
    return form;
}

}  // namespace quorvel
