#pragma once
// Fakes of the seams that record every call, so tests check the order and arguments
// of what the core asked the platform for.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/adapter_bus.h"
#include "platform/board_store.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "link/status_line.h"
#include "rates/rates_table.h"

namespace pelunar::test {

// Calls of several fakes in the order they happened, when a test needs to see that one
// device was released before another was opened.
using CallLog = std::vector<std::string>;

class FakeSerialPort : public SerialPort {
public:
    CallLog* log = nullptr;
    // Which opening step fails: "open", "read", "apply", "mask"; empty: none.
    std::string failStep;
    std::vector<std::string> calls;
    std::vector<std::uint8_t> written;
    void note(const std::string& call) {
        calls.push_back(call);
        if (log) log->push_back("port " + call);
    }
    std::deque<std::uint8_t> toRead;
    int closes = 0;
    // What the system says when "open" is the failing step.
    PortFault fault = PortFault::Other;
    PortFault lastFault() const override { return fault; }
    std::string faultWords; // the system's own words for it
    std::string lastFaultWords() const override { return faultWords; }

    // A port of this name does not open, whatever failStep says.
    std::string missingName;
    bool openByName(const std::string& name) override {
        note("open " + name);
        return failStep != "open" && (missingName.empty() || name != missingName);
    }
    bool readLineSettings() override {
        note("read");
        return failStep != "read";
    }
    bool applyLineSettings() override {
        note("apply");
        return failStep != "apply";
    }
    bool setEventMask() override {
        note("mask");
        return failStep != "mask";
    }
    void setTimeouts() override { note("timeouts"); }
    // Writes after this many bytes fail, as on a line whose other end went away.
    std::optional<std::size_t> failWritesAfter;
    int writeCalls = 0;
    bool write(std::uint8_t byte) override {
        ++writeCalls;
        if (failWritesAfter && written.size() >= *failWritesAfter) return false;
        written.push_back(byte);
        return true;
    }
    int read(std::uint8_t& byte) override {
        if (toRead.empty()) return 0;
        byte = toRead.front();
        toRead.pop_front();
        return 1;
    }
    void close() override {
        note("close");
        ++closes;
    }
};

class FakeAdapterBus : public AdapterBus {
public:
    CallLog* log = nullptr;
    bool present = false;
    std::string description = "Drovix";
    std::string serial = "DX123";
    std::optional<std::string> port = "COM7";
    bool deviceInfoWorks = true;
    std::vector<std::string> calls;
    bool open = false;
    void note(const std::string& call) {
        calls.push_back(call);
        if (log) log->push_back("adapter " + call);
    }

    bool openByDescription(const std::string& d) override {
        note("openByDescription " + d);
        open = present && d == description;
        return open;
    }
    bool openBySerialNumber(const std::string& s) override {
        note("openBySerialNumber " + s);
        open = present && s == serial;
        return open;
    }
    std::optional<std::string> portName() override {
        note("portName");
        return port;
    }
    std::optional<std::string> serialNumber() override {
        note("serialNumber");
        if (!deviceInfoWorks) return std::nullopt;
        return serial;
    }
    void close() override {
        note("close");
        open = false;
    }
};

// An in-memory store: a missing key until something creates it.
class FakeBoardStore : public BoardStore {
public:
    bool keyExists = false;
    bool canCreate = true;
    std::map<std::pair<std::string, std::string>, std::string> values;
    std::map<std::pair<std::string, std::string>, bool> notText; // raises on read
    std::vector<std::string> calls;
    bool isOpen = false;

    bool openKey(bool create) override {
        calls.push_back(create ? "openKey create" : "openKey");
        if (!keyExists && create && canCreate) keyExists = true;
        isOpen = keyExists;
        return keyExists;
    }
    std::optional<std::string> readText(const std::string& section,
                                        const std::string& name) override {
        calls.push_back("read " + section + "/" + name);
        if (notText.count({section, name})) throw StoreError("Invalid data type for '" + name + "'");
        const auto it = values.find({section, name});
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    void writeText(const std::string& section, const std::string& name,
                   const std::string& value) override {
        calls.push_back("write " + section + "/" + name + "=" + value);
        values[{section, name}] = value;
        // As in the registry, a text written replaces a value of another type.
        notText.erase({section, name});
    }
    void commit() override { calls.push_back("commit"); }
    void closeKey() override {
        calls.push_back("closeKey");
        isOpen = false;
    }
    // Notes when the hold begins and when it ends, so tests see what ran under it.
    class Hold : public StoreHold {
    public:
        explicit Hold(std::vector<std::string>& calls) : calls_(calls) { calls_.push_back("hold"); }
        ~Hold() override { calls_.push_back("release"); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        std::vector<std::string>& calls_;
    };
    std::unique_ptr<StoreHold> holdForUpdate() override { return std::make_unique<Hold>(calls); }

    int openings() const { return static_cast<int>(std::count(calls.begin(), calls.end(), "openKey")); }
};

// A store that another program saves between two readings: each opening of the key
// after the first brings in the next change of `changes`.
class ChangingStore : public FakeBoardStore {
public:
    std::vector<std::function<void(FakeBoardStore&)>> changes;
    bool openKey(bool create) override {
        if (opened_ > 0 && opened_ - 1 < changes.size()) changes[opened_ - 1](*this);
        ++opened_;
        return FakeBoardStore::openKey(create);
    }

private:
    std::size_t opened_ = 0;
};

// A board's settings as the dialog saves them, on a named port.
inline void storeBoardSettings(FakeBoardStore& store, int index, const std::string& port, int address,
                               int currencies, int positions) {
    const std::string section = "ZUNDRAL_" + std::to_string(index);
    store.keyExists = true;
    store.values[{section, "COMMMODE"}] = "2";
    store.values[{section, "COMMNAME"}] = port;
    store.values[{section, "DevAdr"}] = std::to_string(address);
    store.values[{section, "ValCnt"}] = std::to_string(currencies);
    store.values[{section, "SignCnt"}] = std::to_string(positions);
}

class RecordingStatusLine : public StatusLine {
public:
    std::vector<std::string> texts;
    void setText(const std::string& text) override { texts.push_back(text); }
    std::string last() const { return texts.empty() ? std::string() : texts.back(); }
};

// A clock that plays back a script of readings, then repeats the last one. Sleeps
// are recorded, with the number of readings taken before each.
class ScriptedClock : public Clock {
public:
    std::vector<TimeOfDay> times;
    std::vector<CalendarDate> dates;
    std::size_t timeReads = 0;
    std::size_t dateReads = 0;
    std::vector<std::pair<std::size_t, int>> sleeps; // (readings so far, milliseconds)

    void sleepFor(int milliseconds) override { sleeps.emplace_back(timeReads, milliseconds); }

    TimeOfDay timeOfDay() override {
        const auto i = std::min(timeReads++, times.size() - 1);
        return times[i];
    }
    CalendarDate date() override {
        const auto i = std::min(dateReads++, dates.size() - 1);
        return dates[i];
    }
};

} // namespace pelunar::test
