// An office's status as the head office's service reads it, over arbitrary bytes: never
// a crash; every text kept is well-formed UTF-8 without a control character, within
// its bound; and what the record keeps reads back to the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "hq/office_status.h"
#include "hq/untrusted_text.h"
#include "text/cp1251.h"

namespace {

void check(const std::string& text, std::size_t limit) {
    if (text.size() > limit || !pelunar::cp1251::isValidUtf8(text) || pelunar::hq::hasControlCharacter(text))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pelunar::hq;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const OfficeStatus status = readOfficeStatus(bytes);
    for (const std::string* t : {&status.issued, &status.applied, &status.result, &status.key, &status.expires})
        check(*t, kMaxStatusTime);
    if (status.problems.size() > kMaxStatusProblems || status.boards.size() > kMaxStatusBoards) __builtin_trap();
    for (const auto& p : status.problems) check(p, kMaxStatusText);
    for (const auto& b : status.boards) {
        check(b.name, kMaxStatusText);
        check(b.result, kMaxStatusText);
        if (b.written && b.failed) __builtin_trap();
    }
    if (status.refused) {
        check(status.refused->reason, kMaxStatusText);
        check(status.refused->issued, kMaxStatusTime);
    }
    if (readOfficeStatus(storedStatusJson(status)) != status) __builtin_trap();
    const auto flag = readOnlineFlag(bytes);
    if (flag && bytes != "0" && bytes != "1") __builtin_trap();
    if (const auto topic = splitStatusTopic("pelunar", bytes))
        if (topic->office.empty() || topic->office.find('/') != std::string::npos) __builtin_trap();
    return 0;
}
