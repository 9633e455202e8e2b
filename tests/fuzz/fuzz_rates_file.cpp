// Loading a rates file into the table, over arbitrary file contents. The first byte is
// the number of currencies.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "files/rates_file.h"
#include "rates/rates_grid.h"

namespace {

std::string scratchFile() {
    static const std::string path = [] {
        char name[] = "/tmp/pelunar-fuzz-rates-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        return std::string(name);
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int currencies = data[0];
    {
        std::ofstream out(scratchFile(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    pelunar::RatesGrid table;
    pelunar::TextLines buffer{"Val"};
    pelunar::loadRatesFile(scratchFile(), buffer, table, currencies);
    // Every row up to the count is written, nothing beyond it.
    if (table.cell(1, currencies + 1) != "" || table.cell(2, currencies + 1) != "") __builtin_trap();
    return 0;
}
