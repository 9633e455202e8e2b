#pragma once
// Base64 of RFC 4648 (the standard alphabet, with padding), for the signature in a
// signed document. Decoding is strict: a text that another encoder could not have
// produced (a stray character, a missing or misplaced '=', set bits past the end of the
// data) is refused rather than read one way here and another way elsewhere.
#include <cstddef>
#include <string>
#include <string_view>

namespace pelunar::base64 {

inline constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::size_t encodedSize(std::size_t bytes) { return (bytes + 2) / 3 * 4; }

constexpr std::string encode(std::string_view bytes) {
    std::string text;
    text.reserve(encodedSize(bytes.size()));
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned group = static_cast<unsigned char>(bytes[i]) << 16 |
                               static_cast<unsigned char>(bytes[i + 1]) << 8 |
                               static_cast<unsigned char>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) text += kAlphabet[(group >> shift) & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        unsigned group = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        text += kAlphabet[(group >> 18) & 63];
        text += kAlphabet[(group >> 12) & 63];
        text += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

// A character's six bits, or -1 for one outside the alphabet ('=' included).
constexpr int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

struct Decoded {
    std::string bytes;
    bool valid = false;
};

constexpr Decoded decode(std::string_view text) {
    Decoded out;
    if (text.size() % 4 != 0) return out;
    out.bytes.reserve(text.size() / 4 * 3);
    for (std::size_t at = 0; at < text.size(); at += 4) {
        const bool last = at + 4 == text.size();
        // Padding only closes the last group: "xx==" or "xxx=".
        std::size_t padding = 0;
        if (last && text[at + 3] == '=') padding = text[at + 2] == '=' ? 2 : 1;
        unsigned group = 0;
        for (std::size_t k = 0; k < 4 - padding; ++k) {
            const int value = sextet(text[at + k]);
            if (value < 0) return {};
            group |= static_cast<unsigned>(value) << (18 - 6 * k);
        }
        // The bits below the last byte that the padding leaves out must be zero.
        if ((padding == 2 && (group & 0xFFFF) != 0) || (padding == 1 && (group & 0xFF) != 0)) return {};
        out.bytes += static_cast<char>(group >> 16 & 0xFF);
        if (padding < 2) out.bytes += static_cast<char>(group >> 8 & 0xFF);
        if (padding < 1) out.bytes += static_cast<char>(group & 0xFF);
    }
    out.valid = true;
    return out;
}

} // namespace pelunar::base64
