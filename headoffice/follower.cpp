#include "headoffice/follower.h"

#include <algorithm>
#include <vector>

#include "files/office_paths.h"
#include "headoffice/background_work.h"
#include "headoffice/document_admission.h"
#include "headoffice/follow_state.h"
#include "headoffice/held_document.h"
#include "headoffice/rates_document.h"
#include "headoffice/signed_document.h"
#include "platform/error.h"
#include "office/intended_rates.h"
#include "office/office_lock.h"
#include "office/texts.h"
#include "platform/file_lock.h"
#include "text/cp1251.h"
#include "text/cp1251_literal.h"
#include "text/decimal_text.h"
#include "text/encoding.h"

namespace pelunar {

namespace {

using namespace std::chrono;

// The longest the follower waits on the broker, or on boards being written, before it
// looks at everything else again.
constexpr milliseconds kServiceWait{200};
// A connection the broker drops sooner than this after accepting it did not hold: the
// wait before the next one keeps growing.
constexpr milliseconds kSteadyConnection = minutes(1);
// So many such drops in a row are another client taking the session over.
constexpr int kTakeOverDrops = 3;

std::string boardNumbers(const std::set<int>& boards) {
    std::string text;
    for (const int b : boards) text += (text.empty() ? "" : ", ") + decimalText(b + 1);
    return text;
}

std::string joinedProblems(const std::vector<std::string>& problems) {
    std::string text;
    for (const auto& p : problems) text += (text.empty() ? "" : "; ") + p;
    return text;
}

// A document that the office still owes something: boards that have not taken it, or,
// when its files could not take it (`whole`), the document as a whole. Tried again
// when `retryAt` comes.
struct Owed {
    RatesDocument document;
    DocumentStatus status; // every board's latest result
    std::set<int> pending;
    milliseconds delay{0}; // the last wait before a try; the next one is twice as long
    milliseconds retryAt{0};
    bool whole = false;
    std::string payload{};             // the document as it came, for the record (whole)
    std::vector<std::string> problems{}; // what its status names beside the office's (whole)
};

// The boards being written on their own thread, and what for.
struct Job {
    // A document; the boards that owe it; the boards that owe the office's intended
    // rates after another writer's run.
    enum class Kind { Apply, Retry, OfficeRetry };
    Kind kind;
    RatesDocument document;
    std::string payload;
    std::vector<std::string> problems; // the document's own, for its status
    std::unique_ptr<StopHold> hold;    // ends after the work's thread, on this thread
    std::unique_ptr<BackgroundWork> work;
};

// A document that passed every check of its own, waiting to be compared with the last.
struct Candidate {
    RatesDocument document;
    std::string payload;
    std::vector<std::string> problems;
};

class Follower {
public:
    Follower(HeadOfficeTransport& transport, const FollowSettings& settings, FollowerOffice& office,
             Journal& journal, FollowReport& report)
        : transport_(transport), settings_(settings), office_(office), journal_(journal), report_(report),
          state_(office.folder, [this](const std::string& problem) {
              report_.say(officeFilePath(office_.folder, kFollowStateFile) + " not written: " + anyTextToUtf8(problem));
          }) {}

    FollowEnd run() {
        const std::string lockPath = officeFilePath(office_.folder, kFollowLockFile);
        const FileLock lock(lockPath);
        if (lock.state() != FileLock::State::Held) {
            if (lock.state() == FileLock::State::InUse) {
                const std::string who = lock.holder() > 0 ? " (process " + decimalText(lock.holder()) + ")" : "";
                report_.say("another follower" + who + " works in this office folder (" + lockPath +
                            " is locked): one follower for one office folder");
            } else {
                report_.say(lockPath + " cannot be made: " + lock.problem());
            }
            return FollowEnd::FolderInUse;
        }
        resumeOwed();
        resumeHeld();
        start_ = now();
        linked_ = transport_.connect(reason_);
        if (!linked_) scheduleReconnect();
        for (;;) {
            if (job_) {
                if (job_->work->finished()) {
                    if (const auto end = finishJob()) return *end;
                    continue;
                }
            } else {
                if (stopRequested()) break;
                if (settings_.once && now() - start_ >= settings_.onceWait) {
                    report_.say("no rates document came in " +
                                decimalText(duration_cast<seconds>(settings_.onceWait).count()) + " s");
                    return FollowEnd::NoDocument;
                }
                if (owed_ && !settings_.once && owed_->retryAt <= now()) {
                    startOwed();
                    continue;
                }
                if (heldDue()) {
                    if (const auto end = applyHeld()) return *end;
                    continue;
                }
                if (!owed_ && !settings_.once && officeCheckAt_ <= now() && startOfficeOwed()) continue;
            }
            if (!linked_) {
                if (now() < reconnectAt_) {
                    pause(waitBefore(reconnectAt_));
                    continue;
                }
                linked_ = transport_.connect(reason_);
                if (!linked_) scheduleReconnect();
                continue;
            }
            // While boards are written the follower waits on them, not on the broker:
            // their status goes out the moment they are done. The connection is looked
            // after between the waits.
            if (job_ && job_->work->waitFinished(kServiceWait)) continue;
            const ConnectionState state = transport_.service(job_ ? milliseconds(0) : kServiceWait, reason_);
            if (const auto end = endFor(state)) {
                finishJobNow();
                return *end;
            }
            if (state == ConnectionState::Lost) {
                lost();
                continue;
            }
            if (transport_.online() && !online_) cameOnline();
            if (!job_) {
                if (const auto end = takeMessages()) return *end;
            }
        }
        return FollowEnd::Stopped;
    }

private:
    milliseconds now() const {
        if (office_.elapsed) return office_.elapsed();
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch());
    }
    std::int64_t officeClock() const {
        if (office_.clock) return office_.clock();
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }
    bool stopRequested() const { return office_.stopRequested && office_.stopRequested(); }

    // How long to wait now for `due`: not past a retry that falls due sooner, and only
    // a moment while boards are being written, to see them end.
    milliseconds waitBefore(milliseconds due) const {
        milliseconds until = due - now();
        if (job_) {
            until = std::min(until, kServiceWait);
        } else if (owed_ && !settings_.once) {
            until = std::min(until, std::max(milliseconds(0), owed_->retryAt - now()));
        }
        if (held_ && !job_)
            until = std::min(until, milliseconds(std::max<std::int64_t>(
                                        0, held_->candidate.document.effectiveAt.value_or(0) - officeClock())));
        return std::max(until, milliseconds(0));
    }

    // Waits, but not past the end of boards being written.
    void pause(milliseconds wait) {
        if (job_) {
            job_->work->waitFinished(wait);
        } else {
            office_.wait(wait);
        }
    }

    // ------------------------------------------------------------ the connection

    std::optional<FollowEnd> endFor(ConnectionState state) {
        switch (state) {
        case ConnectionState::Refused: report_.say(settings_.brokerName + ": " + reason_); return FollowEnd::ConnectionRefused;
        case ConnectionState::SubscriptionRefused:
            report_.say(settings_.brokerName + ": the broker refused the subscription to " + settings_.ratesTopic +
                        " (is this user allowed to read it?)");
            return FollowEnd::SubscriptionRefused;
        case ConnectionState::Untrusted: report_.say(settings_.brokerName + ": " + reason_); return FollowEnd::Untrusted;
        case ConnectionState::Up:
        case ConnectionState::Lost: break;
        }
        return std::nullopt;
    }

    void scheduleReconnect() {
        // The window's bar tells since when the head office is out of reach.
        state_.offline(office_.now());
        const seconds wait = settings_.once ? seconds(1) : backOff_;
        reconnectAt_ = now() + wait;
        report_.say(settings_.brokerName + ": " + reason_ + "; trying again in " + decimalText(wait.count()) + " s");
        backOff_ = std::min(backOff_ * 2, seconds(settings_.longestBackOffSeconds));
    }

    void lost() {
        linked_ = false;
        reason_ = "the connection was lost (" + reason_ + ")";
        if (online_) {
            online_ = false;
            if (now() - onlineSince_ < kSteadyConnection) {
                ++briefConnections_;
            } else {
                briefConnections_ = 0;
                backOff_ = seconds(1);
            }
            // The broker lets one client of an id in: a second follower of this office,
            // in another folder or on another computer, knocks this one off, and back.
            if (briefConnections_ >= kTakeOverDrops)
                reason_ += ", " + decimalText(briefConnections_) +
                           " times in a row soon after the broker accepted it: another client with the client id " +
                           settings_.clientId +
                           " takes this office's session over (is the office followed from another folder or "
                           "computer?)";
        }
        scheduleReconnect();
    }

    void cameOnline() {
        online_ = true;
        state_.online();
        onlineSince_ = now();
        report_.say(everOnline_ ? "connected again to " + settings_.brokerName
                                : "following " + settings_.ratesTopic + " at " + settings_.brokerName);
        everOnline_ = true;
        if (unsent_) {
            const std::string status = *unsent_;
            sendStatus(status);
        }
    }

    // The status document, retained; waited for, so that a run with --once ends with
    // it sent. One that cannot be sent now is sent once the broker is back.
    // Every status names the document held until its time, while one is.
    void sendStatus(const std::string& told) {
        const std::string json = statusWithHeld(told, held_ ? &held_->candidate.document : nullptr, office_.now());
        unsent_ = json;
        if (!linked_ || !online_) return;
        std::string reason;
        if (!transport_.publish(settings_.statusTopic, json, settings_.ackWait, reason)) {
            report_.say("the status was not sent: " + reason);
            return;
        }
        unsent_.reset();
    }

    // The status with the signature of the document it tells of, when it had one.
    DocumentStatus withSignature(DocumentStatus status) const {
        if (signature_ && signature_->first == status.issued && !status.issued.empty()) {
            status.signedBy = signature_->second.keyId;
            status.signatureVerified = signature_->second.signature == Signature::Verified;
        }
        return status;
    }

    // What the boards now show: the status of an applied document, which the next
    // refusal is told beside. `recordProblem`: the record of it could not be written.
    void publishApplied(DocumentStatus status, const std::optional<std::string>& recordProblem) {
        if (recordProblem) {
            status.recorded = false;
            status.problems.push_back(*recordProblem);
            report_.say(cp1251::toUtf8(*recordProblem));
        }
        lastApplied_ = statusDocumentJson(status);
        state_.applied(status);
        sendStatus(lastApplied_);
    }

    // A refusal leaves the boards as they are, and the status tells both.
    void refuse(const std::string& issued, const std::string& reason) {
        if (issued.empty()) {
            report_.say("a rates document was refused: " + cp1251::toUtf8(reason));
        } else {
            report_.say("the rates issued " + issued + " were refused: " + cp1251::toUtf8(reason));
        }
        state_.refused(issued, reason);
        sendStatus(refusalStatusJson(lastApplied_, {issued, office_.now(), reason}));
    }

    // A document refused as it came: refused as any, and journalled once, however often
    // the broker hands the same one over again (after a reconnection, a restart).
    void refuseArriving(const std::string& payload, const std::string& issued, const std::string& reason,
                        const std::vector<RateText>& rates = {}) {
        const bool toldBefore = state_.state().refusal == reason && state_.state().refused == issued;
        refuse(issued, reason);
        const std::size_t key = std::hash<std::string>{}(payload + '\n' + reason);
        if (!journalledRefusals_.insert(key).second || toldBefore) return;
        JournalEntry entry;
        entry.noBoard = true;
        entry.action = JournalAction::Document;
        entry.outcome = Outcome::Refused;
        entry.rates = rates;
        const AppendOutcome appended = journal_.append(entry);
        if (!appended.appended) report_.say(journal_.path() + " not written: " + anyTextToUtf8(appended.reason));
    }

    // ------------------------------------------------------------ documents

    RecordReading readRecord() const { return readRecordAt(office_.folder, officeClock(), settings_.maxSkew); }

    // The payload as the office's keys allow it: unchecked without a trust file; with
    // one, checked against the keys it holds now, and refused when it holds none.
    Unwrapping unwrap(const std::string& payload, const TrustListLoading* keys) const {
        if (!keys) return unwrapDocument(payload);
        if (!keys->keys)
            return {Signature::Refused, {}, {}, keys->refusal + std::string("; без доверенных ключей документы "
                                                                            "не принимаются"_cp1251)};
        return unwrapDocument(payload, *keys->keys);
    }

    // Every document waiting is read; only the newest of them is applied: after an
    // absence the boards go straight to the latest rates, never through older ones.
    std::optional<FollowEnd> takeMessages() {
        std::vector<std::string> payloads;
        while (auto payload = transport_.nextMessage()) payloads.push_back(std::move(*payload));
        return takePayloads(std::move(payloads));
    }

    std::optional<FollowEnd> takePayloads(std::vector<std::string> payloads) {
        if (payloads.empty()) return std::nullopt;
        RecordReading record = readRecord();
        // The document the boards show, as the record names it even when it tells
        // nothing else (dated ahead of a clock that has since gone back).
        std::optional<AppliedRecord> shownRecord = record.record;
        if (!shownRecord) {
            try {
                shownRecord = readAppliedRecord(office_.folder);
            } catch (const Error&) {
            }
        }
        if (!record.unreadable.empty())
            report_.say(cp1251::toUtf8(record.unreadable) +
                        ": only documents whose end (expires) has not come are taken");
        // Read now, for these documents: a key taken out of it no longer signs anything.
        const TrustListLoading* keys = settings_.trust ? &settings_.trust->current() : nullptr;
        const AdmissionRules rules{settings_.office, keys != nullptr, settings_.maxSkew, !record.unreadable.empty()};
        bool refused = false;
        std::optional<Candidate> newest;
        std::string newestPayload; // as it came, signed or not: what a held document is kept as
        std::optional<Unwrapping> newestSignature;
        for (auto& payload : payloads) {
            // The signature first: what a trusted key did not sign is not even read.
            Unwrapping unwrapped = unwrap(payload, keys);
            if (unwrapped.signature == Signature::Refused) {
                refuseArriving(payload, {}, unwrapped.refusal);
                refused = true;
                continue;
            }
            if (unwrapped.signature != Signature::Unsigned) report_.say(cp1251::toUtf8(signatureNote(unwrapped)));
            DocumentReading reading = readRatesDocument(unwrapped.document);
            if (!reading.document) {
                refuseArriving(payload, {}, reading.refusal);
                refused = true;
                continue;
            }
            // The document the boards already show is not judged again: a clock that
            // has drifted since, or its end coming, changes nothing it did.
            const bool shown = shownRecord && shownRecord->issued == reading.document->issued;
            Admission admission = shown ? Admission{true, {}, {}}
                                        : admitDocument(*reading.document, rules, officeClock());
            if (!admission.admitted) {
                refuseArriving(payload, reading.document->issued, admission.refusal, reading.document->rates);
                refused = true;
                continue;
            }
            if (newest && newest->document.issuedAt > reading.document->issuedAt) {
                report_.say("the rates issued " + reading.document->issued + " are passed over for newer ones (" +
                            newest->document.issued + ")");
                continue;
            }
            if (newest)
                report_.say("the rates issued " + newest->document.issued + " are passed over for newer ones (" +
                            reading.document->issued + ")");
            // What is kept for the boards' retries is the document itself: its
            // signature was checked now, as it came.
            newest = Candidate{std::move(*reading.document), std::move(unwrapped.document),
                               std::move(admission.problems)};
            newestSignature = std::move(unwrapped);
            newestPayload = payload;
        }
        if (!newest) {
            if (settings_.once && refused) return FollowEnd::Refused;
            return std::nullopt;
        }
        if (newestSignature->signature == Signature::Unsigned) {
            signature_.reset();
        } else {
            signature_.emplace(newest->document.issued, std::move(*newestSignature));
        }
        if (!record.record && shownRecord && shownRecord->issued == newest->document.issued) {
            // The boards show it already: it is compared as the record's own.
            record.record = shownRecord;
            record.unreadable.clear();
        }
        if (!record.unreadable.empty())
            newest->problems.push_back(record.unreadable +
                                       std::string(": принимаются только документы, срок действия которых не "
                                                   "истёк"_cp1251));
        std::optional<FollowEnd> end;
        if (heldInstead(*newest, newestPayload, record, end)) return end;
        return handleDocument(*newest, record);
    }

    std::optional<FollowEnd> handleDocument(const Candidate& candidate, const RecordReading& record) {
        const RatesDocument& document = candidate.document;
        if (record.record && !isNewerThan(document, record.record->issued)) {
            if (owed_ && owed_->document.issued == document.issued) {
                // The same document again (after a reconnection, or a new --once run):
                // what is owed of it is tried now.
                startOwed();
                return std::nullopt;
            }
            if (!owed_ && record.record->issued == document.issued && !record.record->pendingBoards.empty()) {
                // Boards owe this very document, whose kept copy was lost: the broker's
                // copy, checked as it came, serves as well.
                oweAgain(candidate, *record.record);
                startOwed();
                return std::nullopt;
            }
            report_.say("the rates issued " + document.issued + " are no newer than those applied (" +
                        record.record->issued + "): left as they are");
            return settings_.once ? std::optional(FollowEnd::AlreadyApplied) : std::nullopt;
        }
        startApply(document, candidate.payload, candidate.problems);
        return std::nullopt;
    }

    // ------------------------------------------------------------ boards on their thread

    void startJob(Job::Kind kind, const RatesDocument& document, const std::string& payload,
                  const std::vector<std::string>& problems, std::function<AppliedDocument()> work) {
        // Made here, before the boards' threads: they take this thread's hold with them.
        auto hold = office_.holdStops ? office_.holdStops() : nullptr;
        job_ = Job{kind, document, payload, problems, std::move(hold), nullptr};
        job_->work = std::make_unique<BackgroundWork>(std::move(work));
    }

    // The office's boards, for a job's work, on its thread: waited for while another
    // program (the window, pelunarctl) has them, from reading the lists to the last
    // board. The follower's own clocks are not touched from here.
    OfficeLock takeBoards() const {
        OfficeLockWait wait;
        wait.waiting = [this] {
            if (office_.status) office_.status->setText(std::string(texts::kBoardsBusy));
        };
        wait.stopRequested = office_.stopRequested;
        wait.patience = settings_.boardsPatience;
        return OfficeLock::take(office_.folder, wait);
    }

    static AppliedDocument boardsBusy(const RatesDocument& document, const std::string& at, const OfficeLock& lock) {
        AppliedDocument busy;
        busy.status = {document.issued, at, false, {}, {}};
        busy.boardsBusy = officeLockRefusal(lock);
        return busy;
    }

    void startApply(const RatesDocument& document, const std::string& payload,
                    const std::vector<std::string>& problems) {
        const std::string at = office_.now();
        startJob(Job::Kind::Apply, document, payload, problems, [this, document, at] {
            const OfficeLock boards = takeBoards();
            if (!boards.held()) return boardsBusy(document, at, boards);
            return applyRatesDocument(document, office_.folder, at, journal_, office_.makeBackends, *office_.status);
        });
    }

    void startRetry() {
        const std::string at = office_.now();
        const RatesDocument document = owed_->document;
        const std::set<int> boards = owed_->pending;
        startJob(Job::Kind::Retry, document, {}, {}, [this, document, boards, at] {
            const OfficeLock held = takeBoards();
            if (!held.held()) return boardsBusy(document, at, held);
            return writeOwedBoards(document, boards, office_.folder, at, journal_, office_.makeBackends,
                                   *office_.status);
        });
    }

    // Boards that owe the office's intended rates after another writer's run (the
    // window's, a cron job's) are tried as the follower's own are; true when a try began.
    bool startOfficeOwed() {
        std::set<int> owed;
        try {
            if (const auto intended = readIntendedRates(office_.folder)) owed = intended->owed;
        } catch (const Error&) {
        }
        if (owed.empty()) {
            officeDelay_ = milliseconds(0);
            officeCheckAt_ = now() + duration_cast<milliseconds>(settings_.firstRetry);
            return false;
        }
        const std::string at = office_.now();
        startJob(Job::Kind::OfficeRetry, {}, {}, {}, [this, owed, at] {
            const OfficeLock held = takeBoards();
            if (!held.held()) return boardsBusy({}, at, held);
            return writeOwedBoards({}, owed, office_.folder, at, journal_, office_.makeBackends, *office_.status);
        });
        return true;
    }

    void officeRetryEnded(const AppliedDocument& applied) {
        for (const auto& r : applied.status.boards) report_.board(r);
        if (!applied.boardsBusy.empty()) report_.say(cp1251::toUtf8(applied.boardsBusy));
        std::set<int> still;
        try {
            if (const auto intended = readIntendedRates(office_.folder)) still = intended->owed;
        } catch (const Error&) {
        }
        if (still.empty()) {
            officeDelay_ = milliseconds(0);
            officeCheckAt_ = now() + duration_cast<milliseconds>(settings_.firstRetry);
            return;
        }
        officeDelay_ = officeDelay_ == milliseconds(0)
                           ? duration_cast<milliseconds>(settings_.firstRetry)
                           : std::min(officeDelay_ * 2, duration_cast<milliseconds>(settings_.longestRetry));
        officeCheckAt_ = now() + officeDelay_;
        report_.say("board(s) " + boardNumbers(still) + " owe the office's rates: trying again in " +
                    decimalText(duration_cast<seconds>(officeDelay_).count()) + " s");
    }

    // What is owed, tried now; unless the document has expired meanwhile: then the
    // boards keep what they show, and nothing more is tried.
    void startOwed() {
        if (owed_->document.expiresAt && *owed_->document.expiresAt <= officeClock()) {
            report_.say("the rates issued " + owed_->document.issued + " expired at " + owed_->document.expires +
                        (owed_->whole ? ": no longer tried"
                                      : ": board(s) " + boardNumbers(owed_->pending) +
                                            " are no longer tried; they show what they showed"));
            owed_.reset();
            return;
        }
        if (owed_->whole) {
            startApply(owed_->document, owed_->payload, owed_->problems);
        } else {
            startRetry();
        }
    }

    // Waits for boards still being written, and settles them: the office's files and
    // status must tell what the boards hold, whatever ends following.
    void finishJobNow() {
        if (job_) finishJob();
    }

    std::optional<FollowEnd> finishJob() {
        AppliedDocument applied = job_->work->take();
        const Job job = std::move(*job_);
        job_.reset();
        for (const auto& reason : applied.journalFailures)
            report_.say(journal_.path() + " not written: " + anyTextToUtf8(reason));
        if (job.kind == Job::Kind::Apply) return applyEnded(job, applied);
        if (job.kind == Job::Kind::OfficeRetry) {
            officeRetryEnded(applied);
            return std::nullopt;
        }
        return retryEnded(job, applied);
    }

    // Writes the record, with the status that tells of it; the problem, in the words
    // of the status, when it could not be written.
    std::optional<std::string> remember(const std::string& issued, const std::set<int>& pending,
                                        const std::set<int>& took, const std::string& payload,
                                        const std::string& status) {
        try {
            rememberApplied(office_.folder, AppliedRecord{issued, pending, took}, payload, status);
        } catch (const Error& e) {
            return officeFileProblem(e.what()) +
                   std::string(": табло получили курсы, но запись о них не сохранена, и более старый документ "
                               "может вернуться на табло"_cp1251);
        }
        return std::nullopt;
    }

    void sayOwed() {
        if (owed_->whole) {
            report_.say("the rates issued " + owed_->document.issued +
                        " could not be written to the office's files: trying again in " +
                        decimalText(duration_cast<seconds>(owed_->delay).count()) + " s");
            return;
        }
        report_.say("board(s) " + boardNumbers(owed_->pending) + " did not take the rates issued " +
                    owed_->document.issued + ": trying again in " +
                    decimalText(duration_cast<seconds>(owed_->delay).count()) + " s");
    }

    // The next wait for what is owed of `document`: the first, or twice the last when
    // the same was owed before.
    milliseconds nextDelay(const RatesDocument& document, bool whole) const {
        if (owed_ && owed_->whole == whole && owed_->document.issued == document.issued)
            return std::min(owed_->delay * 2, duration_cast<milliseconds>(settings_.longestRetry));
        return duration_cast<milliseconds>(settings_.firstRetry);
    }

    std::optional<FollowEnd> applyEnded(const Job& job, const AppliedDocument& applied) {
        if (!applied.boardsBusy.empty()) {
            // Nothing was done: the document waits for the boards, as one the files
            // could not take waits for them.
            const milliseconds delay = nextDelay(job.document, true);
            owed_ = Owed{job.document, {}, {}, delay, now() + delay, true, job.payload, job.problems};
            report_.say("the rates issued " + job.document.issued + " wait: " + cp1251::toUtf8(applied.boardsBusy) +
                        (settings_.once ? "" : " Trying again in " + decimalText(duration_cast<seconds>(delay).count()) +
                                                   " s"));
            return settings_.once ? std::optional(FollowEnd::BoardFailed) : std::nullopt;
        }
        DocumentStatus status = applied.status;
        status.problems.insert(status.problems.begin(), job.problems.begin(), job.problems.end());
        for (const auto& p : status.problems) report_.problem(p);
        if (status.refused) report_.say("the rates issued " + status.issued + " were refused: nothing written");
        for (const auto& r : status.boards) report_.board(r);
        if (status.refused) {
            if (applied.filesFailed) {
                // A full disk or a file held elsewhere passes: the document is tried
                // again, as a board that failed is.
                const milliseconds delay = nextDelay(job.document, true);
                owed_ = Owed{job.document, {}, {}, delay, now() + delay, true, job.payload, job.problems};
                if (!settings_.once) sayOwed();
            }
            refuse(job.document.issued, joinedProblems(applied.status.problems));
            if (!settings_.once) return std::nullopt;
            return FollowEnd::Refused;
        }
        const std::set<int> pending = applied.owedBoards();
        std::set<int> took;
        for (const auto& b : status.boards)
            if (b.outcome == Outcome::Done) took.insert(b.boardIndex);
        status.expires = job.document.expires;
        status = withSignature(std::move(status));
        const auto recordProblem = remember(job.document.issued, pending, took, job.payload, statusDocumentJson(status));
        owed_.reset();
        if (!pending.empty()) {
            owed_ = Owed{job.document, status, pending, settings_.firstRetry, now() + settings_.firstRetry};
            if (!settings_.once) sayOwed();
        }
        publishApplied(status, recordProblem);
        if (!settings_.once) return std::nullopt;
        return applied.boardsDone() ? FollowEnd::Applied : FollowEnd::BoardFailed;
    }

    std::optional<FollowEnd> retryEnded(const Job& job, const AppliedDocument& applied) {
        if (!owed_ || owed_->whole || owed_->document.issued != job.document.issued) return std::nullopt;
        if (!applied.boardsBusy.empty()) {
            // Nothing was written this round; the boards still owe the rates.
            report_.say(cp1251::toUtf8(applied.boardsBusy));
            owed_->delay = std::min(owed_->delay * 2, duration_cast<milliseconds>(settings_.longestRetry));
            owed_->retryAt = now() + owed_->delay;
            if (!settings_.once) sayOwed();
            return settings_.once ? std::optional(FollowEnd::BoardFailed) : std::nullopt;
        }
        bool changed = false;
        std::set<int> pending;
        for (const auto& r : applied.status.boards) {
            report_.board(r);
            auto& boards = owed_->status.boards;
            const auto known = std::find_if(boards.begin(), boards.end(),
                                            [&](const BoardResult& b) { return b.boardIndex == r.boardIndex; });
            if (known == boards.end()) {
                boards.push_back(r);
                changed = true;
            } else {
                changed = changed || known->outcome != r.outcome;
                *known = r;
            }
            // What the board shows now is what this try sent it, or nothing known.
            if (const auto shown = applied.status.shown.find(r.boardIndex); shown != applied.status.shown.end())
                owed_->status.shown[r.boardIndex] = shown->second;
            else
                owed_->status.shown.erase(r.boardIndex);
            if (r.outcome == Outcome::LinkError || r.outcome == Outcome::NoReply || r.outcome == Outcome::Mismatch)
                pending.insert(r.boardIndex);
        }
        if (applied.status.refused) {
            // Nothing was written this round; the boards still owe the rates.
            for (const auto& p : applied.status.problems) report_.problem(p);
            pending = owed_->pending;
        }
        std::sort(owed_->status.boards.begin(), owed_->status.boards.end(),
                  [](const BoardResult& a, const BoardResult& b) { return a.boardIndex < b.boardIndex; });
        changed = changed || pending != owed_->pending;
        owed_->pending = pending;
        if (changed) {
            std::set<int> took;
            for (const auto& b : owed_->status.boards)
                if (b.outcome == Outcome::Done) took.insert(b.boardIndex);
            owed_->status.applied = office_.now();
            const auto recordProblem =
                remember(job.document.issued, pending, took, {}, statusDocumentJson(owed_->status));
            publishApplied(owed_->status, recordProblem);
        }
        const bool done = owed_->status.result() == DocumentResult::Applied;
        if (pending.empty()) {
            if (done) report_.say("every board has taken the rates issued " + job.document.issued);
            owed_.reset();
        } else {
            owed_->delay = std::min(owed_->delay * 2, duration_cast<milliseconds>(settings_.longestRetry));
            owed_->retryAt = now() + owed_->delay;
            if (!settings_.once) sayOwed();
        }
        if (!settings_.once) return std::nullopt;
        return done ? FollowEnd::Applied : FollowEnd::BoardFailed;
    }

    // The boards of the record that still owe `candidate`'s document, to be written
    // from it; and the document kept again beside the record.
    void oweAgain(const Candidate& candidate, const AppliedRecord& record) {
        DocumentStatus status{record.issued, office_.now(), false, {}, recordedBoards(record)};
        status.expires = candidate.document.expires;
        status = withSignature(std::move(status));
        owed_ = Owed{candidate.document, status, record.pendingBoards,
                     duration_cast<milliseconds>(settings_.firstRetry) / 2, milliseconds(0)};
        report_.say("board(s) " + boardNumbers(record.pendingBoards) + " still owe the rates issued " + record.issued +
                    ": written from the broker's copy");
        if (const auto problem =
                remember(record.issued, record.pendingBoards, record.tookBoards, candidate.payload, {}))
            report_.say(cp1251::toUtf8(*problem));
    }

    // A follower started again goes on writing the boards that owed the last document,
    // and tells a refusal beside the last document applied.
    void resumeOwed() {
        const RecordReading reading = readRecord();
        if (!reading.record) return; // an unreadable one is said when a document comes
        const AppliedRecord& record = *reading.record;
        lastApplied_ = readAppliedStatus(office_.folder).value_or(recordStatusJson(record));
        if (record.pendingBoards.empty()) return;
        const auto payload = readAppliedDocument(office_.folder);
        const DocumentReading kept = payload ? readRatesDocument(*payload) : DocumentReading{};
        if (!kept.document || kept.document->issued != record.issued) {
            report_.say("board(s) " + boardNumbers(record.pendingBoards) + " did not take the rates issued " +
                        record.issued + ", and " + kAppliedDocumentFile +
                        " no longer holds them: they are written when the broker hands that document over again");
            return;
        }
        DocumentStatus status{record.issued, office_.now(), false, {}, recordedBoards(record)};
        status.expires = kept.document->expires;
        // Tried at once; a failure then waits the first wait.
        owed_ = Owed{*kept.document, status, record.pendingBoards,
                     duration_cast<milliseconds>(settings_.firstRetry) / 2, milliseconds(0)};
        report_.say("board(s) " + boardNumbers(record.pendingBoards) + " still owe the rates issued " +
                    record.issued + (settings_.once ? "" : ": trying again now"));
    }

    // ------------------------------------------------------------ documents held until their time

    // Whether `candidate` goes no further now: a document the head office scheduled
    // ahead is held until its time (and the status names it, so the head office knows
    // the office has it); one no newer than the document held is passed over. A later
    // document that takes effect at once replaces the one held. `payload`: as it came.
    // `end`: how a run with --once ends for it.
    bool heldInstead(const Candidate& candidate, const std::string& payload, const RecordReading& record,
                     std::optional<FollowEnd>& end) {
        const RatesDocument& document = candidate.document;
        if (held_ && document.issuedAt <= held_->candidate.document.issuedAt) {
            if (document.issued != held_->candidate.document.issued)
                report_.say("the rates issued " + document.issued + " are passed over for those held until " +
                            held_->candidate.document.effective + " (" + held_->candidate.document.issued + ")");
            if (settings_.once) end = FollowEnd::Held;
            return true;
        }
        if (!takesEffectLater(document, officeClock())) {
            if (held_) {
                report_.say("the rates issued " + document.issued + " replace those held until " +
                            held_->candidate.document.effective);
                dropHeld();
            }
            return false;
        }
        // Not newer than what the boards show: the usual answer says so.
        if (record.record && !isNewerThan(document, record.record->issued)) return false;
        try {
            keepHeldDocument(office_.folder, payload);
        } catch (const Error& e) {
            refuse(document.issued, officeFileProblem(e.what()));
            if (settings_.once) end = FollowEnd::Refused;
            return true;
        }
        held_ = Held{candidate, signature_ ? std::optional(signature_->second) : std::nullopt};
        state_.held(document.effective);
        report_.say("the rates issued " + document.issued + " take effect at " + document.effective +
                    ": held until then");
        sendStatus(lastApplied_);
        if (settings_.once) end = FollowEnd::Held;
        return true;
    }

    bool heldDue() const { return held_ && officeClock() >= held_->candidate.document.effectiveAt.value_or(0); }

    // The held document's time has come: it is applied as any document is. The file
    // goes first: should the follower end meanwhile, the broker still keeps the
    // document, and it is no longer ahead of its time.
    std::optional<FollowEnd> applyHeld() {
        Held held = std::move(*held_);
        dropHeld();
        report_.say("the rates issued " + held.candidate.document.issued + " take effect now (" +
                    held.candidate.document.effective + ")");
        if (held.signature) {
            signature_.emplace(held.candidate.document.issued, std::move(*held.signature));
        } else {
            signature_.reset();
        }
        // Its end may have come while it was held.
        const RecordReading record = readRecord();
        const AdmissionRules rules{settings_.office, settings_.trust != nullptr, settings_.maxSkew,
                                   !record.unreadable.empty()};
        if (const Admission admission = admitDocument(held.candidate.document, rules, officeClock()); !admission.admitted) {
            refuse(held.candidate.document.issued, admission.refusal);
            return settings_.once ? std::optional(FollowEnd::Refused) : std::nullopt;
        }
        return handleDocument(held.candidate, record);
    }

    void dropHeld() {
        held_.reset();
        state_.heldNoMore();
        try {
            keepHeldDocument(office_.folder, std::nullopt);
        } catch (const Error& e) {
            report_.say(anyTextToUtf8(e.what()));
        }
    }

    // A follower started again takes up the document it held: applied at once when its
    // time came meanwhile, held again otherwise; checked again as it came (its
    // signature, its office, its end).
    void resumeHeld() {
        std::optional<std::string> payload;
        try {
            payload = readHeldDocument(office_.folder);
        } catch (const Error& e) {
            report_.say(anyTextToUtf8(e.what()) + ": the document held there is lost; the broker still keeps it");
            return;
        }
        if (!payload) return;
        takePayloads({*payload});
        // Applied at once, refused, or older than what the boards show: held no more.
        if (!held_) dropHeld();
    }

    HeadOfficeTransport& transport_;
    const FollowSettings& settings_;
    FollowerOffice& office_;
    Journal& journal_;
    FollowReport& report_;

    milliseconds start_{0};
    bool linked_ = false;
    bool online_ = false;
    bool everOnline_ = false;
    std::string reason_;
    seconds backOff_{1};
    milliseconds reconnectAt_{0};
    milliseconds onlineSince_{0};
    int briefConnections_ = 0;
    std::optional<Owed> owed_;
    std::optional<Job> job_;
    std::optional<std::string> unsent_;
    // What the office's own programs are told (the window's bar).
    FollowStateKeeper state_;
    // The refused documents already journalled in this run.
    std::set<std::size_t> journalledRefusals_;
    // When the boards that owe the office's intended rates are looked at next, and the
    // last wait before that.
    milliseconds officeCheckAt_{0};
    milliseconds officeDelay_{0};
    // The status of the last document applied, as sent; empty while none was.
    std::string lastApplied_;
    // The signature of the document being applied: its issue time and what was found.
    std::optional<std::pair<std::string, Unwrapping>> signature_;
    // A document held until its time, as read, with its signature.
    struct Held {
        Candidate candidate;
        std::optional<Unwrapping> signature;
    };
    std::optional<Held> held_;
};

} // namespace

FollowEnd followHeadOffice(HeadOfficeTransport& transport, const FollowSettings& settings, FollowerOffice& office,
                           Journal& journal, FollowReport& report) {
    return Follower(transport, settings, office, journal, report).run();
}

} // namespace pelunar
