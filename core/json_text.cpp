#include "core/json_text.h"

#include <nlohmann/json.hpp>
#include <vector>

namespace quorvel {

namespace {

using Json = nlohmann::json;

// The library names the bad token in its messages; a number of a million digits should not become a
// message of a million characters.
constexpr std::size_t kTextLimit = 120;

// The library's identifier of "number overflow", raised while parsing.
constexpr int kNumberOverflowId = 406;

std::string shortened(std::string text) {
    if (text.size() > kTextLimit) {
        text.resize(kTextLimit);
        text += "...";
    }
    return text;
}

// The library's messages begin with "[json.exception.parse_error.101] ".
std::string withoutPrefix(std::string_view what) {
    if (what.starts_with('[')) {
        if (const std::size_t end = what.find("] "); end != std::string_view::npos)
            what.remove_prefix(end + 2);
    }
    return std::string(what);
}

// Builds the document from the parser's events, as the library's own builder does, and knows at every
// moment which member it is in, so that a refused text names the field.
class DocumentBuilder {
  public:
    DocumentBuilder(Json& root, JsonFault& fault) : root_(root), fault_(fault) {}

    bool null() { return value(nullptr); }
    bool boolean(bool b) { return value(b); }
    bool number_integer(Json::number_integer_t n) { return value(n); }
    bool number_unsigned(Json::number_unsigned_t n) { return value(n); }
    bool number_float(Json::number_float_t n, const Json::string_t&) { return value(n); }
    bool string(Json::string_t& s) { return value(std::move(s)); }
    bool binary(Json::binary_t& b) { return value(Json::binary(std::move(b))); }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(Json::string_t& k) {
        frames_.back().key = std::move(k);
        frames_.back().hasKey = true;
        return true;
    }

    bool parse_error(std::size_t, const std::string& token, const Json::exception& error) {
        if (error.id == kNumberOverflowId) {
            fail(JsonFault::Kind::numberOutOfRange, "a number out of range (" + shortened(token) + ")");
        } else {
            fail(JsonFault::Kind::syntax, shortened(withoutPrefix(error.what())));
        }
        return false;
    }

  private:
    struct Frame {
        Json* container = nullptr;
        std::size_t index = 0;  // arrays: the element being read
        std::string key;        // objects: the member being read
        bool hasKey = false;
    };

    // Nothing is added to a container while one of its elements is open, so the pointers kept in the
    // frames stay valid.
    Json* place(Json&& v) {
        if (frames_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Frame& frame = frames_.back();
        if (frame.container->is_array()) {
            frame.container->push_back(std::move(v));
            return &frame.container->back();
        }
        Json& slot = (*frame.container)[frame.key];
        slot = std::move(v);
        return &slot;
    }

    void completed() {
        if (frames_.empty())
            return;
        Frame& frame = frames_.back();
        if (frame.container->is_array()) {
            ++frame.index;
        } else {
            frame.hasKey = false;
        }
    }

    bool value(Json&& v) {
        place(std::move(v));
        completed();
        return true;
    }

    bool open(Json&& container) {
        if (frames_.size() >= kJsonNestingLimit) {
            fail(JsonFault::Kind::nestingTooDeep,
                 "nested deeper than " + std::to_string(kJsonNestingLimit) + " levels");
            return false;
        }
        Json* placed = place(std::move(container));
        frames_.emplace_back().container = placed;
        return true;
    }

    bool close() {
        frames_.pop_back();
        completed();
        return true;
    }

    std::string path() const {
        std::string text;
        for (const Frame& frame : frames_) {
            if (frame.container->is_array()) {
                text += "[" + std::to_string(frame.index) + "]";
            } else if (frame.hasKey) {
                text += (text.empty() ? "" : ".") + frame.key;
            }
        }
        return shortened(std::move(text));
    }

    void fail(JsonFault::Kind kind, std::string problem) {
        fault_.kind = kind;
        fault_.field = path();
        fault_.problem = std::move(problem);
    }

    Json& root_;
    JsonFault& fault_;
    std::vector<Frame> frames_;
};

}  // namespace

std::string JsonFault::text() const {
    return field.empty() ? problem : field + ": " + problem;
}

bool parseJsonText(std::string_view text, Json& document, JsonFault& fault) {
    fault = JsonFault{};
    DocumentBuilder builder(document, fault);
    bool parsed = false;
    try {
        parsed = Json::sax_parse(text.data(), text.data() + text.size(), &builder);
    } catch (const Json::exception& error) {
        fault.problem = shortened(withoutPrefix(error.what()));
    }
    if (!parsed)
        document = nullptr;
    return parsed;
}

}  // namespace quorvel
