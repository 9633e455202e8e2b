#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// The program's own texts are written in the sources as UTF-8 but live in the core as
// Windows-1251 bytes, as they go to the status line, the store and the wire:
//     "Проверка "_cp1251  ->  std::string_view of CF F0 EE E2 E5 F0 EA E0 20
// The conversion happens at compile time; a character outside ASCII, the Cyrillic
// alphabet, the number sign and the dash does not compile.
namespace pelunar::cp1251_literal {

consteval unsigned char encodeCodePoint(char32_t cp) {
    if (cp < 0x80) return static_cast<unsigned char>(cp);
    if (cp >= 0x410 && cp <= 0x44F) return static_cast<unsigned char>(0xC0 + (cp - 0x410));
    if (cp == 0x401) return 0xA8; // Ё
    if (cp == 0x451) return 0xB8; // ё
    if (cp == 0x2116) return 0xB9; // №
    if (cp == 0x2014) return 0x97; // —
    throw "character without a Windows-1251 form in a program text";
}

template <std::size_t N>
struct Encoded {
    char bytes[N + 1]{};
    std::size_t size = 0;
};

template <char... Utf8>
consteval Encoded<sizeof...(Utf8)> encode() {
    constexpr char text[] = {Utf8..., 0};
    constexpr std::size_t n = sizeof...(Utf8);
    Encoded<n> out;
    std::size_t i = 0;
    while (i < n) {
        const auto lead = static_cast<unsigned char>(text[i]);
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
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.bytes[out.size++] = static_cast<char>(encodeCodePoint(cp));
        i += 1 + extra;
    }
    return out;
}

template <char... Utf8>
inline constexpr Encoded<sizeof...(Utf8)> kEncoded = encode<Utf8...>();

} // namespace pelunar::cp1251_literal

namespace pelunar {

// A string literal operator template: the one form of compile-time text that every
// compiler we build with handles (class-type template arguments crash some of them).
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wgnu-string-literal-operator-template"
#elif defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#endif
template <typename Char, Char... Utf8>
constexpr std::string_view operator""_cp1251() {
    return {cp1251_literal::kEncoded<Utf8...>.bytes, cp1251_literal::kEncoded<Utf8...>.size};
}
#if defined(__clang__)
#pragma clang diagnostic pop
#elif defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

static_assert("Я№ a"_cp1251 == std::string_view("\xDF\xB9\x20\x61"));

} // namespace pelunar
