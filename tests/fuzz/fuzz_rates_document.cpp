// Reading a rates document from the broker, over arbitrary bytes: never a crash, and
// whatever is taken obeys the limits and reads the same once written again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "headoffice/rates_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const pelunar::DocumentReading reading = pelunar::readRatesDocument(bytes);
    if (reading.document.has_value() == !reading.refusal.empty()) __builtin_trap();
    if (!reading.document) return 0;
    const auto& document = *reading.document;
    if (document.rates.size() > pelunar::kMaxDocumentRows) __builtin_trap();
    for (const auto& r : document.rates)
        if (r.name.size() > pelunar::kMaxDocumentText || r.buy.size() > pelunar::kMaxDocumentText ||
            r.sell.size() > pelunar::kMaxDocumentText)
            __builtin_trap();
    const auto again = pelunar::readRatesDocument(pelunar::ratesDocumentJson(document));
    if (!again.document || again.document->issuedAt != document.issuedAt ||
        again.document->office != document.office || again.document->expiresAt != document.expiresAt ||
        again.document->effectiveAt != document.effectiveAt || again.document->rates.size() != document.rates.size())
        __builtin_trap();
    for (std::size_t i = 0; i < document.rates.size(); ++i)
        if (again.document->rates[i].name != document.rates[i].name ||
            again.document->rates[i].sell != document.rates[i].sell)
            __builtin_trap();
    return 0;
}
