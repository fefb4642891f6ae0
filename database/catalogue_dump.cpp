/*
 * Writes a whole code database as indented JSON without holding the document in memory. A first
 * pass extracts the messages and modules just to find errors; the second extracts record by record
 * and passes each value to JsonWriter, which buffers the text and hands it to the stream in
 * pieces. The helpers records, order and modules return functions that feed elements to
 * JsonWriter::array, so one record at a time is turned into JSON.
 */
#include "database/catalogue_dump.h"

#include <functional>

#include "database/catalogue_extract.h"

namespace quorvel {

namespace {

using Json = nlohmann::json;

constexpr int kIndent = 2;

// Writes JSON as Json::dump(kIndent) lays it out, one member and one element at a time, handing the text
// to the stream in large pieces.
class JsonWriter {
  public:
    // The extra quarter is there because the size is tested only after a value has been appended,
    // so the text can run past kPiece before it is flushed.
    explicit JsonWriter(std::ostream& out) : out_(out) { text_.reserve(kPiece + kPiece / 4); }
    // Writes the remainder that never reached kPiece; without it the end of the document would be
    // lost.
    ~JsonWriter() { flush(); }

    // An object of `members`, each written by a function.
    using Member = std::pair<const char*, std::function<void()>>;
    // Members appear in the order given, and names go out unescaped, so they must be plain
    // literals. Each function has to write exactly one value, because the name and colon are
    // already in the text when it runs.
    void object(std::initializer_list<Member> members) {
        text_ += '{';
        ++depth_;
        bool first = true;
        for (const auto& [name, write] : members) {
            text_ += first ? "\n" : ",\n";
            indent();
            text_ += '"';
            text_ += name;
            text_ += "\": ";
            write();
            first = false;
        }
        --depth_;
        text_ += '\n';
        indent();
        text_ += '}';
    }

    // An array whose elements `each` writes by calling `element` for each of them, in order.
    void array(const std::function<void(const std::function<void(const Json&)>& element)>& each) {
        // The opening bracket is written together with the first element. If none comes, first is
        // still true at the end and the array becomes "[]" on one line, as Json::dump writes an
        // empty one.
        bool first = true;
        ++depth_;
        each([&](const Json& value) {
            text_ += first ? "[\n" : ",\n";
            indent();
            write(value);
            first = false;
        });
        --depth_;
        if (first) {
            text_ += "[]";
            return;
        }
        text_ += '\n';
        indent();
        text_ += ']';
    }

    // A value at the current depth: its lines after the first indented as a dump of the whole would.
    void write(const Json& value) {
        // With the replace handler, invalid UTF-8 in a string becomes U+FFFD; the default handler
        // would throw in the middle of the output.
        const std::string text = value.dump(kIndent, ' ', false, Json::error_handler_t::replace);
        std::size_t from = 0;
        // dump() indents as if the value stood at depth 0, so each line after the first gets the
        // current depth added: at depth 2, a member that dump() indents by 2 spaces ends up with
        // 6.
        for (std::size_t newline = text.find('\n'); newline != std::string::npos;
             newline = text.find('\n', from)) {
            text_.append(text, from, newline + 1 - from);
            indent();
            from = newline + 1;
        }
        text_.append(text, from);
        if (text_.size() >= kPiece)
            flush();
    }

  private:
    static constexpr std::size_t kPiece = 1 << 20;

    void indent() { text_.append(static_cast<std::size_t>(depth_ * kIndent), ' '); }
    void flush() {
        out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
        text_.clear();
    }

    std::ostream& out_;
    std::string text_;
    int depth_ = 0;
};

template <typename Extract>
auto records(const CodeDatabase& db, std::uint32_t table, Extract extract) {
    // The returned function holds db by reference and must run while db is alive; here it is used
    // up within the json.array call it is passed to.
    return [&db, table, extract](const std::function<void(const Json&)>& element) {
        for (std::uint32_t i = 0; i < db.count(table); ++i)
            element(toJson(extract(db, i)));
    };
}

auto order(const CodeDatabase& db, std::uint32_t table) {
    return [&db, table](const std::function<void(const Json&)>& element) {
        for (std::size_t p = 0; p < db.indexArray(table, 1).size(); ++p) {
            // A position for which orderedId gives no id is left out, so the array can be shorter
            // than the index.
            if (const auto id = orderedId(db, table, p))
                element(Json(*id));
        }
    };
}

auto modules(const CodeDatabase& db, ModuleStore store, const ModuleCodec* codec) {
    return [&db, store, codec](const std::function<void(const Json&)>& element) {
        std::string detail;
        // The result and detail are dropped here because check has already run the same extraction
        // over both stores.
        extractModules(
            db, store, [&](const CatalogueModule& module) { element(toJson(module, store, codec)); }, detail);
    };
}

// Everything that could fail the dump, found before a byte of it is written.
ErrorCode check(const CodeDatabase& db, std::string& detail) {
    // The extracted data is thrown away; only the error code and detail count. The first error
    // ends the check, leaving its detail for the caller.
    CatalogueMessage message;
    for (std::uint32_t i = 0; i < db.count(slot::kMessages); ++i) {
        if (const ErrorCode error = extractMessage(db, i, message, detail))
            return error;
    }
    for (const ModuleStore store : {ModuleStore::first, ModuleStore::second}) {
        if (const ErrorCode error = extractModules(
                db, store, [](const CatalogueModule&) {}, detail))
            return error;
    }
    return kSuccess;
}

}  // namespace

ErrorCode writeCatalogueJson(const CodeDatabase& db, std::ostream& out, const ModuleCodec* codec,
                             std::string& detail) {
    // Must come before the JsonWriter exists: on an error the stream has then received nothing,
    // not even an opening brace.
    if (const ErrorCode error = check(db, detail))
        return error;
    // Its destructor flushes the last piece on return, so the stream is complete only once this
    // function has ended.
    JsonWriter json(out);
    // The members in the order of Json's objects, by name.
    json.object({
        {"brandOrder", [&] { json.array(order(db, slot::kBrands)); }},
        {"brands", [&] { json.array(records(db, slot::kBrands, extractBrand)); }},
        {"codes", [&] { json.array(records(db, slot::kCodes, extractCode)); }},
        {"date", [&] { json.write(Json(db.databaseDate())); }},
        {"deviceTypes", [&] { json.array(records(db, slot::kDeviceTypes, extractDeviceType)); }},
        {"messages",
         [&] {
             json.array([&](const std::function<void(const Json&)>& element) {
                 CatalogueMessage message;
                 std::string unused;
                 for (std::uint32_t i = 0; i < db.count(slot::kMessages); ++i) {
                     // The error is not looked at, since check has extracted every one of these
                     // messages before.
                     extractMessage(db, i, message, unused);
                     element(toJson(message));
                 }
             });
         }},
        {"modelOrder", [&] { json.array(order(db, slot::kModels)); }},
        {"models", [&] { json.array(records(db, slot::kModels, extractModel)); }},
        {"modules",
         [&] {
             // A nested object call: it raises the shared depth, so both module arrays are
             // indented one level further.
             json.object({{"first", [&] { json.array(modules(db, ModuleStore::first, codec)); }},
                          {"second", [&] { json.array(modules(db, ModuleStore::second, codec)); }}});
         }},
        {"remotes", [&] { json.array(records(db, slot::kRemotes, extractRemote)); }},
    });
    return kSuccess;
}

}  // namespace quorvel
