// Build step: turns texts.tsv (one row per record, one column per language) into the C++ tables of TextTable.
// Usage: text_table_gen TEXTS.tsv OUT.cpp [NAME=value ...]; "{{NAME}}" in a cell is replaced by value.
// Any malformed line stops the build with its line number, so a broken translation never ships.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kLanguages = 22;
constexpr int kCells = kLanguages + 2;

[[noreturn]] void fail(int line, const std::string& why) {
    std::cerr << "texts.tsv:" << line << ": " << why << "\n";
    std::exit(1);
}

std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        cells.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return cells;
        start = tab + 1;
    }
}

std::string unescape(const std::string& cell, int line, const std::map<std::string, std::string>& values) {
    std::string out;
    for (std::size_t i = 0; i < cell.size(); ++i) {
        if (cell[i] == '\\') {
            if (i + 1 == cell.size()) fail(line, "backslash at the end of a cell");
            const char next = cell[++i];
            if (next == 'n') out += '\n';
            else if (next == 't') out += '\t';
            else if (next == '\\') out += '\\';
            else fail(line, std::string("unknown escape \\") + next);
        } else if (cell.compare(i, 2, "{{") == 0) {
            const std::size_t close = cell.find("}}", i);
            if (close == std::string::npos) fail(line, "unclosed {{");
            const auto value = values.find(cell.substr(i + 2, close - i - 2));
            if (value == values.end()) fail(line, "no value for " + cell.substr(i, close + 2 - i));
            out += value->second;
            i = close + 1;
        } else {
            out += cell[i];
        }
    }
    return out;
}

std::vector<unsigned> utf16(const std::string& s, int line) {
    std::vector<unsigned> units;
    for (std::size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > s.size()) fail(line, "invalid UTF-8");
        unsigned cp = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(s[i + k]);
            if ((next & 0xC0) != 0x80) fail(line, "invalid UTF-8");
            cp = (cp << 6) | (next & 0x3F);
        }
        if (cp >= 0x10000) {
            units.push_back(0xD800 + ((cp - 0x10000) >> 10));
            units.push_back(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            units.push_back(cp);
        }
        i += length;
    }
    return units;
}

struct Row {
    std::string id;
    std::vector<int> cells;  // index into the string pool, -1 for an absent text
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: text_table_gen TEXTS.tsv OUT.cpp [NAME=value ...]\n";
        return 2;
    }
    std::map<std::string, std::string> values;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto eq = arg.find('=');
        if (eq == std::string::npos) fail(0, "bad definition " + arg);
        values[arg.substr(0, eq)] = arg.substr(eq + 1);
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) fail(0, "cannot open");

    std::vector<std::vector<unsigned>> pool;
    std::vector<Row> texts, categories, names;
    std::string line;
    int number = 0;
    bool header = false;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') fail(number, "CR line end");
        if (line.empty() || line[0] == '#') continue;
        const auto cells = splitTabs(line);
        if (cells.size() != kCells) fail(number, "expected 24 cells, found " + std::to_string(cells.size()));
        if (!header) {
            if (cells[0] != "kind") fail(number, "the first row must be the header");
            header = true;
            continue;
        }
        Row row{cells[1], {}};
        for (int c = 2; c < kCells; ++c) {
            if (cells[c].empty()) {
                row.cells.push_back(-1);
            } else {
                pool.push_back(utf16(unescape(cells[c], number, values), number));
                row.cells.push_back(static_cast<int>(pool.size() - 1));
            }
        }
        char* end = nullptr;
        if (cells[0] == "text") {
            std::strtol(cells[1].c_str(), &end, 10);
            if (cells[1].empty() || *end) fail(number, "text id must be decimal");
            texts.push_back(row);
        } else if (cells[0] == "category") {
            const unsigned long code = std::strtoul(cells[1].c_str(), &end, 16);
            if (cells[1].rfind("0x", 0) != 0 || *end || (code & 0xFFFF)) fail(number, "bad category code");
            categories.push_back(row);
        } else if (cells[0] == "language") {
            for (int cell : row.cells) {
                if (cell < 0) fail(number, "every language needs a name");
            }
            names.push_back(row);
        } else {
            fail(number, "unknown kind " + cells[0]);
        }
    }
    if (names.size() != 1) fail(number, "expected exactly one language row");

    std::ostringstream out;
    out << "// Generated from core/texts/texts.tsv by text_table_gen. Do not edit.\n"
        << "#include \"core/text_table.h\"\n\nnamespace quorvel {\nnamespace {\n\n";
    for (std::size_t i = 0; i < pool.size(); ++i) {
        out << "constexpr char16_t s" << i << "[] = {";
        for (unsigned unit : pool[i]) out << "0x" << std::hex << unit << std::dec << ", ";
        out << "0};\n";
    }
    auto emitTexts = [&](const Row& row) {
        out << "{";
        for (int cell : row.cells) out << (cell < 0 ? std::string("nullptr") : "s" + std::to_string(cell)) << ", ";
        out << "}";
    };
    out << "\nconstexpr TextRecord kTextRecords[] = {\n";
    for (const auto& row : texts) {
        out << "    {" << row.id << ", ";
        emitTexts(row);
        out << "},\n";
    }
    out << "};\n\nconstexpr ErrorCategoryRecord kCategoryRecords[] = {\n";
    for (const auto& row : categories) {
        out << "    {" << row.id << "u, ";
        emitTexts(row);
        out << "},\n";
    }
    out << "};\n\nconstexpr LanguageTexts kLanguageNames = ";
    emitTexts(names[0]);
    out << ";\n\n}  // namespace\n\n"
        << "const LanguageTexts& TextTable::languageNames() { return kLanguageNames; }\n"
        << "std::span<const TextRecord> TextTable::textRecords() { return kTextRecords; }\n"
        << "std::span<const ErrorCategoryRecord> TextTable::categoryRecords() { return kCategoryRecords; }\n\n"
        << "}  // namespace quorvel\n";

    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file << out.str();
    return file.good() ? 0 : 1;
}
