#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// The program's own texts are written in the sources as UTF-8 but live in the core as
// Windows-1251 bytes, as they go to the status line, the store and the wire:
//     "Проверка "_cp1251  ->  std::string_view of CF F0 EE E2 E5 F0 EA E0 20
// The conversion happens at compile time; a character outside ASCII, the Cyrillic
// alphabet and the number sign does not compile.
namespace pelunar::cp1251_literal {

template <std::size_t N>
struct Utf8Text {
    char chars[N]{};
    consteval Utf8Text(const char (&text)[N]) {
        for (std::size_t i = 0; i < N; ++i) chars[i] = text[i];
    }
};

consteval unsigned char encodeCodePoint(char32_t cp) {
    if (cp < 0x80) return static_cast<unsigned char>(cp);
    if (cp >= 0x410 && cp <= 0x44F) return static_cast<unsigned char>(0xC0 + (cp - 0x410));
    if (cp == 0x401) return 0xA8; // Ё
    if (cp == 0x451) return 0xB8; // ё
    if (cp == 0x2116) return 0xB9; // №
    throw "character without a Windows-1251 form in a program text";
}

template <std::size_t N>
struct Encoded {
    std::array<char, N> bytes{};
    std::size_t size = 0;
    constexpr std::string_view view() const { return {bytes.data(), size}; }
};

template <std::size_t N>
consteval Encoded<N> encode(const Utf8Text<N>& text) {
    Encoded<N> out;
    std::size_t i = 0;
    while (i + 1 < N) { // the last char is the literal's terminating zero
        const auto lead = static_cast<unsigned char>(text.chars[i]);
        char32_t cp = 0;
        std::size_t extra = 0;
        if (lead < 0x80) {
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            cp = lead & 0x1F;
            extra = 1;
        } else if ((lead & 0xF0) == 0xE0) {
            cp = lead & 0x0F;
            extra = 2;
        } else {
            throw "unsupported UTF-8 in a program text";
        }
        for (std::size_t k = 1; k <= extra; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text.chars[i + k]) & 0x3F);
        out.bytes[out.size++] = static_cast<char>(encodeCodePoint(cp));
        i += 1 + extra;
    }
    return out;
}

template <Utf8Text Text>
struct Storage {
    static constexpr auto value = encode(Text);
};

} // namespace pelunar::cp1251_literal

namespace pelunar {

template <cp1251_literal::Utf8Text Text>
constexpr std::string_view operator""_cp1251() {
    return cp1251_literal::Storage<Text>::value.view();
}

static_assert("Я№ a"_cp1251 == std::string_view("\xDF\xB9\x20\x61"));

} // namespace pelunar
