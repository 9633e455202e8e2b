/*
 * Tests conversion between single-byte code page text and UTF-8 through toUtf8, fromUtf8 and
 * isValidUtf8. The checks require toUtf8 to give each of the 256 bytes its own valid UTF-8
 * character, and fromUtf8 to bring each one back unchanged. Any other code point, and any
 * malformed sequence, must become '?'. Coverage comes from four directions: a full byte sweep, a
 * table of known pairs, a sweep over every Unicode scalar value built by the test's own encoder,
 * and a named list of valid and invalid sequences.
 */
#include "text/cp1251.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace pelunar::cp1251 {
namespace {

// Bytes 0 through 255 in order, one char each.
std::string allBytes() {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    return bytes;
}

// The test's own encoder, written straight from the UTF-8 definition.
std::string utf8Of(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

TEST(Cp1251, EveryByteComesBackUnchanged) {
    const auto bytes = allBytes();
    EXPECT_EQ(fromUtf8(toUtf8(bytes)), bytes);
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        const auto utf8 = toUtf8(one);
        EXPECT_TRUE(isValidUtf8(utf8)) << "byte " << b;
        EXPECT_EQ(fromUtf8(utf8), one) << "byte " << b;
    }
}

// A set of 256 distinct strings means no two bytes share a character, which the round trip needs.
TEST(Cp1251, DistinctBytesGiveDistinctCharacters) {
    std::set<std::string> seen;
    for (int b = 0; b < 256; ++b) seen.insert(toUtf8(std::string(1, static_cast<char>(b))));
    EXPECT_EQ(seen.size(), 256u);
}

struct KnownCharacter {
    unsigned char byte;
    const char* utf8;
};

class Cp1251Known : public testing::TestWithParam<KnownCharacter> {};

TEST_P(Cp1251Known, MapsBothWays) {
    const std::string byte(1, static_cast<char>(GetParam().byte));
    EXPECT_EQ(toUtf8(byte), GetParam().utf8);
    EXPECT_EQ(fromUtf8(GetParam().utf8), byte);
}

INSTANTIATE_TEST_SUITE_P(CodePage, Cp1251Known,
                         testing::Values(KnownCharacter{0x41, "A"},
                                         KnownCharacter{0x7F, "\x7F"},
                                         KnownCharacter{0xC0, "А"},
                                         KnownCharacter{0xDF, "Я"},
                                         KnownCharacter{0xE0, "а"},
                                         KnownCharacter{0xFF, "я"},
                                         KnownCharacter{0xA8, "Ё"},
                                         KnownCharacter{0xB8, "ё"},
                                         KnownCharacter{0xB9, "№"},
                                         KnownCharacter{0x88, "€"},
                                         KnownCharacter{0x80, "Ђ"},
                                         KnownCharacter{0xA5, "Ґ"},
                                         KnownCharacter{0xB4, "ґ"},
                                         KnownCharacter{0xA0, "\u00A0"},
                                         KnownCharacter{0x96, "–"},
                                         KnownCharacter{0x98, "\xC2\x98"}));

// The reverse map is built from toUtf8 of each byte. Every scalar value, over a million of them,
// must then give its byte if it has one, or '?' otherwise. ASSERT stops at the first mismatch.
TEST(Cp1251, EveryCodePointEncodesToItsByteOrAQuestionMark) {
    std::map<std::string, char> byteOf;
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        byteOf[toUtf8(one)] = one[0];
    }
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        // Surrogate values are not scalar values and have no UTF-8 form, so they are skipped.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        const auto utf8 = utf8Of(cp);
        ASSERT_TRUE(isValidUtf8(utf8)) << "U+" << std::hex << static_cast<unsigned>(cp);
        const auto found = byteOf.find(utf8);
        const std::string expected(1, found == byteOf.end() ? '?' : found->second);
        ASSERT_EQ(fromUtf8(utf8), expected) << "U+" << std::hex << static_cast<unsigned>(cp);
    }
}

// valid is what isValidUtf8 must return, and cp1251 is the exact fromUtf8 output for the same
// input.
struct Utf8Case {
    const char* name;
    std::string utf8;
    bool valid;
    std::string cp1251; // what fromUtf8 gives
};

class Cp1251Utf8 : public testing::TestWithParam<Utf8Case> {};

TEST_P(Cp1251Utf8, ValidityAndConversion) {
    EXPECT_EQ(isValidUtf8(GetParam().utf8), GetParam().valid);
    EXPECT_EQ(fromUtf8(GetParam().utf8), GetParam().cp1251);
}

// A valid character with no byte becomes one '?'. Overlong, surrogate and out-of-range forms give
// one '?' per byte. A sequence cut short gives a single '?', and the ASCII byte after it is kept.
// A zero byte passes through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Cp1251Utf8,
    testing::Values(
        Utf8Case{"empty", "", true, ""},
        Utf8Case{"ascii", "USD 12.5", true, "USD 12.5"},
        Utf8Case{"russian", "Курс", true, "\xCA\xF3\xF0\xF1"},
        Utf8Case{"zero_byte", std::string("a\0b", 3), true, std::string("a\0b", 3)},
        Utf8Case{"no_form_latin", "café", true, "caf?"},
        Utf8Case{"no_form_cjk", "中", true, "?"},
        Utf8Case{"no_form_four_bytes", "\xF0\x9F\x98\x80!", true, "?!"},
        Utf8Case{"highest_code_point", "\xF4\x8F\xBF\xBF", true, "?"},
        Utf8Case{"last_before_surrogates", "\xED\x9F\xBF", true, "?"},
        Utf8Case{"byte_order_mark", "\xEF\xBB\xBFx", true, "?x"},
        Utf8Case{"overlong_slash", "\xC0\xAF", false, "??"},
        Utf8Case{"overlong_two", "\xC1\xBF", false, "??"},
        Utf8Case{"overlong_three", "\xE0\x9F\xBF", false, "???"},
        Utf8Case{"overlong_four", "\xF0\x8F\xBF\xBF", false, "????"},
        Utf8Case{"surrogate_high", "\xED\xA0\x80", false, "???"},
        Utf8Case{"surrogate_low", "\xED\xBF\xBF", false, "???"},
        Utf8Case{"above_unicode", "\xF4\x90\x80\x80", false, "????"},
        Utf8Case{"lead_f5", "\xF5\x80\x80\x80", false, "????"},
        Utf8Case{"lone_continuation", "a\x80z", false, "a?z"},
        Utf8Case{"truncated_at_end", "\xE2\x82", false, "?"},
        Utf8Case{"truncated_before_ascii", "\xD0Z", false, "?Z"},
        Utf8Case{"cp1251_bytes", "\xCA\xF3\xF0\xF1", false, "????"},
        Utf8Case{"fe_ff", "\xFE\xFF", false, "??"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace pelunar::cp1251
