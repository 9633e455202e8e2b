// The INI board store over arbitrary file contents: reading must not fail on any
// file, and a save must change the one value it writes and nothing else readable.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "platform/posix/ini_board_store.h"

namespace {

std::string scratchFile() {
    static const std::string path = [] {
        char name[] = "/tmp/pelunar-fuzz-ini-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        return std::string(name);
    }();
    return path;
}

const char* const kNames[] = {"COMMMODE", "DevAdr", "COMMNAME", "DX_SERNUM", "ValCnt", "SignCnt"};
const char* const kSections[] = {"ZUNDRAL_0", "ZUNDRAL_1", "ZUNDRAL_-1"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream out(scratchFile(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    pelunar::IniBoardStore store(scratchFile());
    if (!store.openKey(false)) __builtin_trap(); // the file exists: so does the key
    std::optional<std::string> before[3][6];
    for (int s = 0; s < 3; ++s)
        for (int n = 0; n < 6; ++n) before[s][n] = store.readText(kSections[s], kNames[n]);
    store.closeKey();

    // Save a value built from the input itself, then read everything back.
    const std::string value(reinterpret_cast<const char*>(data), size < 40 ? size : 40);
    store.openKey(true);
    store.writeText("ZUNDRAL_1", "COMMNAME", value);
    store.commit();
    store.closeKey();
    pelunar::IniBoardStore again(scratchFile());
    again.openKey(false);
    for (int s = 0; s < 3; ++s) {
        for (int n = 0; n < 6; ++n) {
            const auto now = again.readText(kSections[s], kNames[n]);
            if (s == 1 && n == 2) {
                if (now != value) __builtin_trap();
            } else if (now != before[s][n]) {
                __builtin_trap();
            }
        }
    }
    again.closeKey();
    return 0;
}
