/*
 * Checks and cleans outside text with single passes over its bytes. escapeUntrusted steps through
 * one well-formed UTF-8 sequence at a time via sequenceAt. It escapes controls and stray bytes and
 * stops before the byte limit.
 */
#include "hq/untrusted_text.h"

#include <cstdio>

namespace pelunar::hq {

namespace {

// The length of the well-formed UTF-8 sequence at `at`, or 0 when there is none
// (overlong forms, surrogates and code points past U+10FFFF included).
std::size_t sequenceAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // low and high bound the second byte only. E0 needs A0 or above, ruling out overlong
    // three-byte forms, and ED at most 9F, ruling out surrogates. F0 needs at least 90, ruling out
    // overlong four-byte forms, and F4 at most 8F, capping at U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // C0, C1, F5 to FF and a continuation byte in lead position all fail here.
        return 0;
    }
    // A sequence cut off by the end of the text is malformed, so the caller escapes its lead byte
    // alone.
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(at + k) < 0x80 || byte(at + k) > 0xBF) return 0;
    return length;
}

std::string escaped(const char* format, unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

bool hasControlCharacter(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte < 0x20 || byte == 0x7F) return true;
        // C1 controls arrive as C2 80 to C2 9F. Every other byte is tested alone, without checking
        // the UTF-8.
        if (byte == 0xC2 && i + 1 < utf8.size()) {
            const auto next = static_cast<unsigned char>(utf8[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

std::size_t characterCount(std::string_view utf8) {
    std::size_t count = 0;
    for (const char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

std::string escapeUntrusted(std::string_view bytes, std::size_t limit) {
    std::string out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t length = sequenceAt(bytes, at);
        std::string piece;
        if (length == 0) {
            piece = escaped("\\x%02X", static_cast<unsigned char>(bytes[at]));
            at += 1;
        } else {
            const auto lead = static_cast<unsigned char>(bytes[at]);
            unsigned code = lead;
            if (length == 2) code = (lead & 0x1Fu) << 6 | (static_cast<unsigned char>(bytes[at + 1]) & 0x3Fu);
            if (code < 0x20 || code == 0x7F || (length == 2 && code >= 0x80 && code <= 0x9F))
                piece = escaped("\\u%04X", code);
            else
                piece.assign(bytes.substr(at, length));
            at += length;
        }
        if (out.size() + piece.size() > limit) break;
        out += piece;
    }
    return out;
}

bool nestsDeeperThan(std::string_view json, int maxDepth) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            // Skipping the character after a backslash stops an escaped quote from closing the
            // string, so brackets inside strings are never counted.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > maxDepth) return true;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return false;
}

} // namespace pelunar::hq
