// A stand-in for the adapter's driver library, for the tests only: it exports the four
// calls the link makes, with the same declarations as ours, and behaves as one adapter
// whose presence, port and device information the test sets. It records every call so
// that the tests see what the backend asked for.
//
// The unit tests set the adapter through fake_set(); a program run end to end gets it
// from the environment at load: PELUNAR_FAKE_FTD2XX="present=1;port=1;serial=DX1".
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Status = ULONG;
constexpr Status kOk = 0;
constexpr Status kInvalidHandle = 1;
constexpr Status kDeviceNotFound = 2;
constexpr Status kIoError = 4;

struct Adapter {
    bool present = false;
    std::string description = "Drovix";
    std::string serial;
    bool hasPort = false;
    LONG port = 0;
    bool infoWorks = true;
    // Fill the serial number buffer to its last byte with no terminating zero.
    bool serialWithoutZero = false;
};

Adapter adapter;
int openHandles = 0;
std::string calls;
char handleTag; // its address is the one adapter handle

void note(const std::string& call) { calls += call + "\n"; }

bool isOurs(void* handle) { return handle == &handleTag && openHandles > 0; }

} // namespace

extern "C" {

// --- the driver's calls ---

__declspec(dllexport) Status WINAPI FT_OpenEx(void* arg, DWORD flags, void** handle) {
    const std::string text = arg != nullptr ? static_cast<const char*>(arg) : "(null)";
    note("FT_OpenEx " + text + " " + std::to_string(flags));
    const bool matches = (flags == 2 && text == adapter.description) ||
                         (flags == 1 && text == adapter.serial);
    // Like the driver, a device that is already open counts as not found.
    if (!adapter.present || !matches || openHandles > 0) return kDeviceNotFound;
    ++openHandles;
    *handle = &handleTag;
    return kOk;
}

__declspec(dllexport) Status WINAPI FT_GetComPortNumber(void* handle, LONG* port) {
    note("FT_GetComPortNumber");
    if (!isOurs(handle)) return kInvalidHandle;
    if (!adapter.hasPort) return kIoError;
    *port = adapter.port;
    return kOk;
}

__declspec(dllexport) Status WINAPI FT_GetDeviceInfo(void* handle, ULONG* type, DWORD* id,
                                                     char* serial, char* description,
                                                     void* reserved) {
    note(std::string("FT_GetDeviceInfo ") + (reserved == nullptr ? "null" : "not-null"));
    if (!isOurs(handle)) return kInvalidHandle;
    if (!adapter.infoWorks) return kIoError;
    *type = 5;
    *id = 0x04036001;
    // Both buffers are 200 bytes: the driver may use all of them.
    std::memset(serial, 'X', 200);
    std::memset(description, 'X', 200);
    if (adapter.serialWithoutZero) {
        std::memcpy(serial, adapter.serial.data(), std::min<std::size_t>(adapter.serial.size(), 200));
    } else {
        std::memcpy(serial, adapter.serial.c_str(), adapter.serial.size() + 1);
    }
    std::memcpy(description, adapter.description.c_str(), adapter.description.size() + 1);
    return kOk;
}

__declspec(dllexport) Status WINAPI FT_Close(void* handle) {
    note("FT_Close");
    if (!isOurs(handle)) return kInvalidHandle;
    --openHandles;
    return kOk;
}

// --- the test's controls ---

// Sets one property of the adapter: "present" 0/1, "description", "serial", "port"
// (a number, or "none" for no COM port), "info" ok/fail, "serial-without-zero" 0/1.
__declspec(dllexport) void fake_set(const char* key, const char* value) {
    const std::string k = key;
    const std::string v = value;
    if (k == "present") adapter.present = v == "1";
    if (k == "description") adapter.description = v;
    if (k == "serial") adapter.serial = v;
    if (k == "port") {
        adapter.hasPort = v != "none";
        if (adapter.hasPort) adapter.port = std::strtol(v.c_str(), nullptr, 10);
    }
    if (k == "info") adapter.infoWorks = v == "ok";
    if (k == "serial-without-zero") adapter.serialWithoutZero = v == "1";
}

__declspec(dllexport) void fake_reset() {
    adapter = Adapter{};
    openHandles = 0;
    calls.clear();
}

// The calls made since the last reset, one a line.
__declspec(dllexport) const char* fake_calls() { return calls.c_str(); }

__declspec(dllexport) int fake_open_handles() { return openHandles; }

} // extern "C"

namespace {

// Applies PELUNAR_FAKE_FTD2XX when the library is loaded.
struct FromEnvironment {
    FromEnvironment() {
        char buffer[1024] = {};
        const DWORD length = ::GetEnvironmentVariableA("PELUNAR_FAKE_FTD2XX", buffer, sizeof buffer);
        if (length == 0 || length >= sizeof buffer) return;
        std::string settings(buffer, length);
        std::size_t start = 0;
        while (start <= settings.size()) {
            const std::size_t end = std::min(settings.find(';', start), settings.size());
            const std::string item = settings.substr(start, end - start);
            if (const std::size_t eq = item.find('='); eq != std::string::npos)
                fake_set(item.substr(0, eq).c_str(), item.substr(eq + 1).c_str());
            start = end + 1;
        }
    }
} fromEnvironment;

} // namespace
