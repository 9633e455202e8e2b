/*
 * Escapes Windows-1251 text into UTF-8 tab-separated fields and splits such lines back, so a field
 * of any content survives a tabField then tabFields round trip.
 */
#include "text/tab_fields.h"

#include "text/cp1251.h"

namespace pelunar {

namespace {

std::string unescaped(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        // A backslash that ends the field has nothing to escape and is kept. An unknown escape
        // keeps only the character after the backslash, so "\\" gives one backslash.
        if (utf8[i] != '\\' || i + 1 == utf8.size()) {
            out += utf8[i];
            continue;
        }
        switch (utf8[++i]) {
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: out += utf8[i];
        }
    }
    return cp1251::fromUtf8(out);
}

} // namespace

std::string tabField(std::string_view cp1251Text) {
    std::string out;
    for (const char c : cp1251::toUtf8(cp1251Text)) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

std::vector<std::string> tabFields(std::string_view utf8Line) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (;;) {
        const auto tab = utf8Line.find('\t', from);
        // Splitting stops at the first missing tab, so a line with two tabs gives three fields,
        // and a line ending in a tab gives an empty last field.
        fields.push_back(
            unescaped(utf8Line.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from)));
        if (tab == std::string_view::npos) return fields;
        from = tab + 1;
    }
}

} // namespace pelunar
