#pragma once
// A fake office for the all-boards tests: several lines, each a fake port shared by
// the platforms that the lines' threads make for themselves.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "exchange_fixture.h"
#include "fakes.h"
#include "rates/rates_grid.h"
#include "office/all_boards.h"
#include "temp_folder.h"
#include "test_support.h"

namespace pelunar::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes frame(std::initializer_list<std::uint8_t> head, std::string_view payload, bool end = true) {
    Bytes out(head);
    for (const char c : payload) {
        if (static_cast<std::uint8_t>(c) == 0x10) out.push_back(0x10);
        out.push_back(static_cast<std::uint8_t>(c));
    }
    if (end) out.insert(out.end(), {0x10, 0xFE});
    return out;
}
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline const LocalTimestamp kNoon{2026, 12, 16, 12, 0, 0, 180};

// One currency of four positions, the verify as asked.
inline void storeBoard(FakeBoardStore& store, int index, const std::string& port, int address, bool verify = false) {
    storeBoardSettings(store, index, port, address, 1, 4);
    if (verify) store.values[{"ZUNDRAL_" + std::to_string(index), "Verify"}] = "1";
}

// The lines of a fake office: what each port was sent and the replies it gives,
// shared by the platforms that each line's thread makes for itself.
struct FakeOffice {
    struct Line {
        Bytes written;
        std::deque<std::uint8_t> replies;
        bool opens = true;
        PortFault fault = PortFault::Other; // why it does not open
        int openings = 0;
        // Called with the bytes written so far after each byte: a test's moment to act.
        std::function<void(const Bytes&)> afterWrite;
    };
    std::mutex mutex;
    std::map<std::string, Line> lines;
    FakeBoardStore store; // copied into every platform
    // What the store holds by the time the lines' platforms are made, when another
    // program has saved meanwhile; the same as `store` when empty.
    std::function<void(FakeBoardStore&)> savedMeanwhile;
    std::atomic<int> lineStoreOpenings{0}; // how often the lines' stores were read

    // A platform's copy of the store, counting its readings when it is a line's.
    class Store : public FakeBoardStore {
    public:
        explicit Store(std::atomic<int>* openings) : openings_(openings) {}
        bool openKey(bool create) override {
            if (openings_ != nullptr) ++*openings_;
            return FakeBoardStore::openKey(create);
        }

    private:
        std::atomic<int>* openings_;
    };
    ScriptedClock clock;  // the planning platform's clock: the one wait
    int platforms = 0;
    std::vector<std::thread::id> threads;

    class Port : public SerialPort {
    public:
        explicit Port(FakeOffice& office) : office_(office) {}
        bool openByName(const std::string& name) override {
            const std::lock_guard lock(office_.mutex);
            line_ = &office_.lines[name];
            ++line_->openings;
            return line_->opens;
        }
        PortFault lastFault() const override {
            const std::lock_guard lock(office_.mutex);
            return line_ != nullptr ? line_->fault : PortFault::Other;
        }
        bool readLineSettings() override { return true; }
        bool applyLineSettings() override { return true; }
        bool setEventMask() override { return true; }
        void setTimeouts() override {}
        bool write(std::uint8_t byte) override {
            std::function<void(const Bytes&)> after;
            Bytes written;
            {
                const std::lock_guard lock(office_.mutex);
                line_->written.push_back(byte);
                after = line_->afterWrite;
                written = line_->written;
            }
            if (after) after(written);
            return true;
        }
        int read(std::uint8_t& byte) override {
            const std::lock_guard lock(office_.mutex);
            if (line_->replies.empty()) return 0;
            byte = line_->replies.front();
            line_->replies.pop_front();
            return 1;
        }
        void close() override {}

    private:
        FakeOffice& office_;
        Line* line_ = nullptr;
    };

    // The planning platform comes first and carries the clock; the lines' platforms
    // have clocks nobody may read.
    PlatformBackends make() {
        const std::lock_guard lock(mutex);
        PlatformBackends b;
        b.serial = std::make_unique<Port>(*this);
        b.adapters = std::make_unique<FakeAdapterBus>();
        auto own = std::make_unique<Store>(platforms == 0 ? nullptr : &lineStoreOpenings);
        own->keyExists = store.keyExists;
        own->values = store.values;
        own->notText = store.notText;
        if (platforms++ == 0) {
            b.clock = std::make_unique<ForwardingClock>(clock);
        } else {
            threads.push_back(std::this_thread::get_id());
            if (savedMeanwhile) savedMeanwhile(*own);
        }
        b.store = std::move(own);
        return b;
    }
    class ForwardingClock : public Clock {
    public:
        explicit ForwardingClock(Clock& c) : c_(c) {}
        TimeOfDay timeOfDay() override { return c_.timeOfDay(); }
        CalendarDate date() override { return c_.date(); }
        void sleepFor(int ms) override { c_.sleepFor(ms); }

    private:
        Clock& c_;
    };
    BackendsFactory factory() {
        return [this] { return make(); };
    }
};

struct AllBoards : ::testing::Test {
    FakeOffice office;
    RecordingStatusLine status;
    RatesGrid table;
    TempFolder folder;
    Journal journal{folder.path(), [] { return kNoon; }};
    const std::vector<std::string> labels{"1", w("Зал"), "3", "4", "5"};

    AllBoards() {
        table.setCell(kNameColumn, 1, "USD");
        table.setCell(kBuyColumn, 1, "27.50");
        table.setCell(kSellColumn, 1, "28.10");
        // Boards 1 and 2 share line A (addresses 1 and 2), board 4 is alone on line B,
        // board 5 on line C whose port does not open; board 3 was never set up.
        storeBoard(office.store, 0, "/dev/fake-A", 1);
        storeBoard(office.store, 1, "/dev/fake-A", 2, true);
        storeBoard(office.store, 3, "/dev/fake-B", 9);
        storeBoard(office.store, 4, "/dev/fake-C", 1);
        office.lines["/dev/fake-C"].opens = false;
    }
    std::vector<std::pair<int, Outcome>> outcomes(const AllBoardsRun& run) {
        std::vector<std::pair<int, Outcome>> seen;
        for (const auto& r : run.results) seen.emplace_back(r.boardIndex, r.outcome);
        return seen;
    }
};

} // namespace pelunar::test
