// The code page table checked against the C library's own Windows-1251 converter.
#include "text/cp1251.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace pelunar::cp1251 {
namespace {

class Converter {
public:
    Converter() : cd_(iconv_open("UTF-8", "CP1251")) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    std::string convert(char byte) {
        char in[1] = {byte};
        char out[8] = {};
        char* inPtr = in;
        char* outPtr = out;
        std::size_t inLeft = 1;
        std::size_t outLeft = sizeof out;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1))
            return {};
        return std::string(out, sizeof out - outLeft);
    }

private:
    iconv_t cd_;
};

TEST(Cp1251, AgreesWithTheSystemConverter) {
    Converter iconv;
    if (!iconv.ok()) GTEST_SKIP() << "the C library has no CP1251 converter";
    for (int b = 0; b < 256; ++b) {
        // Unassigned in the code page: the system refuses it, we keep it as U+0098.
        if (b == 0x98) continue;
        const char byte = static_cast<char>(b);
        EXPECT_EQ(toUtf8(std::string(1, byte)), iconv.convert(byte)) << "byte " << b;
    }
}

} // namespace
} // namespace pelunar::cp1251
