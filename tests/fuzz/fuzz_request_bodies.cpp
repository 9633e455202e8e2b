// The API's request bodies over arbitrary bytes: never a crash, a body or a reason and
// never both, and nothing taken beyond its bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "hq/request_bodies.h"

namespace {

template <typename Body>
void check(const pelunar::hq::BodyReading<Body>& reading) {
    if (reading.body.has_value() == !reading.problem.empty()) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pelunar::hq;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto publish = readPublishBody(bytes);
    check(publish);
    if (publish.body) {
        if (publish.body->rates.size() > 1000) __builtin_trap();
        if (publish.body->validHours && (*publish.body->validHours < 1 || *publish.body->validHours > 8760))
            __builtin_trap();
    }
    const auto checked = readPublishCheckBody(bytes);
    check(checked);
    if (checked.body && checked.body->publish.rates.size() > 1000) __builtin_trap();
    check(readLoginBody(bytes));
    check(readOfficeBody(bytes));
    check(readOfficeChangeBody(bytes));
    check(readUserBody(bytes));
    check(readUserChangeBody(bytes));
    return 0;
}
