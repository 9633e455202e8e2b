#include "office/all_boards.h"

#include "text/encoding.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "link/comm_ex_ch.h"
#include "office/texts.h"
#include "platform/port_names.h"
#include "protocol/clock_frame.h"
#include "protocol/exchanges.h"
#include "protocol/texts.h"

namespace pelunar {

namespace {

// Status texts of several lines' threads, one whole text at a time.
class SharedStatus {
public:
    explicit SharedStatus(StatusLine& target) : target_(target) {}
    void say(const std::string& text) {
        const std::lock_guard lock(mutex_);
        target_.setText(text);
    }

private:
    StatusLine& target_;
    std::mutex mutex_;
};

// One line's status line: every text names the board it is about.
class BoardStatus : public StatusLine {
public:
    explicit BoardStatus(SharedStatus& shared) : shared_(shared) {}
    void setBoard(int index, const std::string& label) { prefix_ = texts::boardName(index, label) + ": "; }
    void setText(const std::string& text) override { shared_.say(prefix_ + text); }

private:
    SharedStatus& shared_;
    std::string prefix_;
};

using Line = OfficePlan::Line;

// Which line each stored board is on, as its settings lead to it.
std::string lineOf(TCOMMEX& link) {
    if (const auto port = link.SettingsPort()) return canonicalPortName(*port);
    // No adapter answers: such boards can only fail, each by itself.
    return "?" + std::to_string(link.FBoardIndex);
}

// Every board's settings, loaded once: the run uses these and loads none again.
// `only`: the boards to plan; the others are left out altogether (null: every board).
OfficePlan planOffice(const std::vector<std::string>& labels, PlatformBackends& backends,
                      const std::set<int>* only) {
    TCOMMEXCH link(*backends.serial, *backends.adapters, *backends.store);
    OfficePlan plan;
    plan.labels = labels;
    plan.settingsStore = backends.store->location();
    for (int index = 0; index < static_cast<int>(labels.size()); ++index) {
        if (only && only->count(index) == 0) continue;
        std::string port;
        try {
            loadBoardShape(link, index);
            if (link.FStored) port = lineOf(link);
        } catch (const StoreError& e) {
            // One board's damaged settings must not keep the office's other boards
            // from being written.
            plan.unreadable[index] = e.what();
            continue;
        }
        if (!link.FStored) {
            plan.skipped.push_back(index);
            continue;
        }
        plan.settings[index] = link.loadedSettings();
        const auto line = std::find_if(plan.lines.begin(), plan.lines.end(), [&](const Line& l) { return l.port == port; });
        if (line != plan.lines.end()) {
            line->boards.push_back(index);
        } else {
            plan.lines.push_back({port, {index}});
        }
    }
    return plan;
}

// Results written by several threads, each board's slot by its own thread.
struct Collector {
    explicit Collector(const std::vector<std::string>& labels) {
        for (int i = 0; i < static_cast<int>(labels.size()); ++i) results.push_back({i, labels[i], Outcome::Done, {}});
    }
    void journalled(const AppendOutcome& outcome) {
        if (outcome.appended) return;
        const std::lock_guard lock(mutex);
        failures.push_back(outcome.reason);
    }
    AllBoardsRun finish(std::vector<RateProblem> problems, std::string settingsStore) {
        AllBoardsRun run;
        run.problems = std::move(problems);
        run.results = std::move(results);
        run.journalFailures = std::move(failures);
        run.settingsStore = std::move(settingsStore);
        return run;
    }

    std::vector<BoardResult> results;
    std::vector<std::string> failures;
    std::mutex mutex;
};

void journalSkipped(const OfficePlan& plan, Collector& collected, Journal& journal, JournalAction action) {
    for (const int index : plan.skipped) {
        BoardResult& r = collected.results[static_cast<std::size_t>(index)];
        r.outcome = Outcome::Skipped;
        r.detail = texts::boardName(index, r.label) + std::string(" не настроено"_cp1251);
        r.cause = std::string("не настроено"_cp1251);
        collected.journalled(journal.append({index, r.label, {}, action, Outcome::Skipped, {}}));
    }
    for (const auto& [index, reason] : plan.unreadable) {
        BoardResult& r = collected.results[static_cast<std::size_t>(index)];
        r.outcome = Outcome::LinkError;
        r.detail = texts::boardName(index, r.label) + ": " + anyTextToCp1251(reason);
        r.cause = anyTextToCp1251(reason);
        collected.journalled(journal.append({index, r.label, {}, action, Outcome::LinkError, {}}));
    }
}

// Runs `work` for every line in a thread of its own, with its own platform, link and
// status line, and waits for all of them. A failure that escapes a line's work ends
// that line's boards, never the program.
void runLines(const OfficePlan& plan, const BackendsFactory& makeBackends, StatusLine& status, Collector& collected,
              const std::function<void(const Line&, TCOMMEXCH&, BoardStatus&)>& work,
              const std::function<void(std::size_t line)>& lineGaveUp = {},
              const TCOMMEX::InterruptionCheck& interruption = {}) {
    SharedStatus shared(status);
    std::vector<std::thread> threads;
    for (std::size_t n = 0; n < plan.lines.size(); ++n) {
        threads.emplace_back([&, n] {
            const Line& line = plan.lines[n];
            try {
                PlatformBackends backends = makeBackends();
                BoardStatus lineStatus(shared);
                TCOMMEXCH link(*backends.serial, *backends.adapters, *backends.store);
                if (interruption) link.setInterruptionCheck(interruption);
                work(line, link, lineStatus);
            } catch (const std::exception& e) {
                for (const int index : line.boards) {
                    BoardResult& r = collected.results[static_cast<std::size_t>(index)];
                    r.outcome = Outcome::LinkError;
                    r.detail = texts::boardName(index, r.label) + ": " + e.what();
                    r.cause = anyTextToCp1251(e.what());
                }
                if (lineGaveUp) lineGaveUp(n);
            }
        });
    }
    for (auto& t : threads) t.join();
}

// A board's notes on its line's status line, once its exchange is over: a link error
// is said there in two words, the run's results give its cause.
void showBoardNotes(const ExchangeNotes& notes, StatusLine& status) {
    showNotes(notes, status, [&status](const std::string&) { status.setText(std::string(texts::kLinkErrorText)); });
}

// The one second boundary of all lines. Each line comes to the gate with its port open,
// or stays away when it could not open it; once every line has done one or the other,
// the next second is waited for once and every line at the gate sends at it.
class SecondGate {
public:
    explicit SecondGate(std::size_t lines) : accounted_(lines, false), pending_(lines) {}

    // Returns once the boundary has come.
    void arrive(std::size_t line) {
        std::unique_lock lock(mutex_);
        account(line);
        changed_.wait(lock, [this] { return released_; });
    }
    // Harmless for a line that has already arrived.
    void stayAway(std::size_t line) {
        const std::lock_guard lock(mutex_);
        account(line);
    }
    void release(Clock& clock) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return pending_ == 0; });
        time_ = waitForNextSecond(clock);
        date_ = clock.date();
        released_ = true;
        changed_.notify_all();
    }
    TimeOfDay time() const { return time_; }
    CalendarDate date() const { return date_; }

private:
    void account(std::size_t line) {
        if (accounted_[line]) return;
        accounted_[line] = true;
        --pending_;
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<bool> accounted_;
    std::size_t pending_;
    bool released_ = false;
    TimeOfDay time_;
    CalendarDate date_;
};

// The clock a line's exchange reads: the first reading lets the exchange go on to wait
// for the next second, the second one waits at the gate and is the shared boundary.
class GateClock : public Clock {
public:
    GateClock(SecondGate& gate, std::size_t line) : gate_(gate), line_(line) {}
    TimeOfDay timeOfDay() override {
        if (!started_) {
            started_ = true;
            // No second at all, at its last millisecond: the next reading is taken at
            // once, and it is the new second.
            return {0, 0, -1, 999};
        }
        gate_.arrive(line_);
        return gate_.time();
    }
    CalendarDate date() override { return gate_.date(); }
    void sleepFor(int) override {}

private:
    SecondGate& gate_;
    std::size_t line_;
    bool started_ = false;
};

} // namespace

bool AllBoardsRun::allDone() const {
    return std::all_of(results.begin(), results.end(),
                       [](const BoardResult& r) { return r.outcome == Outcome::Done || r.outcome == Outcome::Skipped; });
}

namespace {

// The problems of every stored board, each finding once with the boards it concerns.
std::vector<RateProblem> problemsOf(const OfficePlan& plan, const RatesTable& table, int tableCurrencies) {
    std::vector<RateProblem> problems;
    std::vector<BoardAddress> addresses;
    for (const auto& [index, settings] : plan.settings) {
        mergeProblems(problems, checkRates(table, tableCurrencies, shapeOf(settings), plan.frames.at(index)));
        const auto line = std::find_if(plan.lines.begin(), plan.lines.end(), [index = index](const Line& l) {
            return std::find(l.boards.begin(), l.boards.end(), index) != l.boards.end();
        });
        addresses.push_back({index, line->port, settings.devAdr});
    }
    mergeProblems(problems, sharedAddresses(addresses));
    return problems;
}

// The first problem that names the board, or none.
const RateProblem* problemOf(const std::vector<RateProblem>& problems, int board) {
    for (const auto& p : problems)
        if (std::find(p.boards.begin(), p.boards.end(), board) != p.boards.end()) return &p;
    return nullptr;
}

} // namespace

OfficePlan checkOffice(const std::vector<std::string>& labels, const RatesTable& table, int tableCurrencies,
                       const BackendsFactory& makeBackends, const std::set<int>* only) {
    PlatformBackends planning = makeBackends();
    OfficePlan plan = planOffice(labels, planning, only);
    for (const auto& [index, settings] : plan.settings) plan.frames.emplace(index, ratesFrame(settings, table));
    plan.problems = problemsOf(plan, table, tableCurrencies);
    return plan;
}

AllBoardsRun checkThenWriteAllBoards(const std::vector<std::string>& labels, const RatesTable& table,
                                     int tableCurrencies, const WriteOptions& options, Journal& journal,
                                     const BackendsFactory& makeBackends, StatusLine& status) {
    return writeCheckedOffice(checkOffice(labels, table, tableCurrencies, makeBackends), options, journal,
                              makeBackends, status);
}

AllBoardsRun writeCheckedOffice(const OfficePlan& plan, const WriteOptions& options, Journal& journal,
                                const BackendsFactory& makeBackends, StatusLine& status) {
    Collector collected(plan.labels);
    journalSkipped(plan, collected, journal, options.journalAs);

    // The boards the checks stop: every one, or with skipRefused those the problems name.
    std::map<int, bool> refused;
    if (!plan.problems.empty() && !options.force) {
        for (const auto& [index, settings] : plan.settings) {
            const RateProblem* own = problemOf(plan.problems, index);
            if (options.skipRefused && own == nullptr) continue;
            refused[index] = true;
            BoardResult& r = collected.results[static_cast<std::size_t>(index)];
            r.outcome = Outcome::Refused;
            r.detail = (own != nullptr ? own : &plan.problems.front())->text;
            r.cause = r.detail;
            collected.journalled(journal.append({index, r.label, {}, options.journalAs, Outcome::Refused,
                                                 plan.frames.at(index).shownRates()}));
        }
        if (!options.skipRefused) return collected.finish(plan.problems, plan.settingsStore);
    }

    runLines(
        plan, makeBackends, status, collected,
        [&](const Line& line, TCOMMEXCH& link, BoardStatus& lineStatus) {
            for (const int index : line.boards) {
                if (refused.count(index) != 0) continue;
                BoardResult& r = collected.results[static_cast<std::size_t>(index)];
                const LoadedSettings& settings = plan.settings.at(index);
                link.useSettings(settings);
                if (link.interrupted()) {
                    // Asked to stop: the boards not reached are told apart from the
                    // ones that failed. No port was opened for them.
                    r.outcome = Outcome::Interrupted;
                    collected.journalled(journal.append({index, r.label, {}, options.journalAs,
                                                         Outcome::Interrupted, plan.frames.at(index).shownRates()}));
                    continue;
                }
                lineStatus.setBoard(index, r.label);
                const BoardWrite write = writeCheckedBoard(link, r.label, plan.frames.at(index), options, journal);
                showBoardNotes(write.notes, lineStatus);
                r = write.result;
                collected.journalled(write.journal);
            }
        },
        {}, options.interruption);
    return collected.finish(plan.problems, plan.settingsStore);
}

AllBoardsRun writeIntendedOffice(const std::string& folder, const Intent& intent, const OfficePlan& plan,
                                 const RatesTable& table, int tableCurrencies, const WriteOptions& options,
                                 Journal& journal, const BackendsFactory& makeBackends, StatusLine& status) {
    const bool everyBoardStopped = !plan.problems.empty() && !options.force && !options.skipRefused;
    // Nothing is written then: the office means what it meant before.
    if (!everyBoardStopped) intendForAllBoards(folder, intent, tableRates(table, tableCurrencies));
    AllBoardsRun run = writeCheckedOffice(plan, options, journal, makeBackends, status);
    if (everyBoardStopped) return run;
    try {
        settleBoards(folder, run.results);
    } catch (const std::exception& e) {
        run.intentFailure = e.what();
    }
    return run;
}

AllBoardsRun checkThenWriteSomeBoards(const std::vector<std::string>& labels, const std::set<int>& boards,
                                      const RatesTable& table, int tableCurrencies, const WriteOptions& options,
                                      Journal& journal, const BackendsFactory& makeBackends, StatusLine& status) {
    AllBoardsRun run = writeCheckedOffice(checkOffice(labels, table, tableCurrencies, makeBackends, &boards), options,
                                          journal, makeBackends, status);
    std::erase_if(run.results, [&](const BoardResult& r) { return boards.count(r.boardIndex) == 0; });
    return run;
}

AllBoardsRun setClockOfAllBoards(const std::vector<std::string>& labels, Journal& journal,
                                 const BackendsFactory& makeBackends, StatusLine& status) {
    PlatformBackends planning = makeBackends();
    const OfficePlan plan = planOffice(labels, planning, nullptr);
    Collector collected(labels);
    journalSkipped(plan, collected, journal, JournalAction::Clock);
    if (plan.lines.empty()) return collected.finish({}, plan.settingsStore);

    SecondGate gate(plan.lines.size());
    std::thread releaser([&] { gate.release(*planning.clock); });
    const auto work = [&](const Line& line, TCOMMEXCH& link, BoardStatus& lineStatus) {
        const int first = line.boards.front();
        const auto n = static_cast<std::size_t>(&line - plan.lines.data());
        lineStatus.setBoard(first, collected.results[static_cast<std::size_t>(first)].label);
        GateClock clock(gate, n);
        const ExchangeReport sent = SetBoardClock(link, first, clock);
        gate.stayAway(n);
        showBoardNotes(sent.notes, lineStatus);
        const Outcome outcome = sent.result == ExchangeResult::Done ? Outcome::Done : Outcome::LinkError;
        for (const int index : line.boards) {
            BoardResult& r = collected.results[static_cast<std::size_t>(index)];
            r.outcome = outcome;
            collected.journalled(journal.append({index, r.label, link.FPortUsed, JournalAction::Clock, outcome, {}}));
        }
    };
    runLines(plan, makeBackends, status, collected, work, [&gate](std::size_t n) { gate.stayAway(n); });
    releaser.join();
    return collected.finish({}, plan.settingsStore);
}

} // namespace pelunar
