#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace quorvel {

// The deepest nesting of arrays and objects a JSON text of the program may have. The JSON library copies,
// compares and writes documents recursively, so a deeper one would overflow the stack; no file of the
// program comes near it.
inline constexpr std::size_t kJsonNestingLimit = 128;

// Why a JSON text was refused.
struct JsonFault {
    enum class Kind {
        syntax,            // not JSON: a syntax error, invalid UTF-8, text after the value
        numberOutOfRange,  // a number no double can hold (1e400, a thousand digits)
        nestingTooDeep,    // deeper than kJsonNestingLimit
    };
    Kind kind = Kind::syntax;
    // Where the reader was: the member path ("models[3].id"), empty at the top level.
    std::string field;
    std::string problem;

    // "field: problem", or the problem alone at the top level.
    std::string text() const;
};

// Parses a whole JSON text into `document`. The one place where the program's JSON files are parsed: it
// never throws, and a text that is not a usable document leaves `document` null and `fault` saying where
// and why.
bool parseJsonText(std::string_view text, nlohmann::json& document, JsonFault& fault);

}  // namespace quorvel
