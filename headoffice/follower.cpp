#include "headoffice/follower.h"

#include <algorithm>
#include <vector>

#include "files/office_paths.h"
#include "headoffice/background_work.h"
#include "headoffice/held_document.h"
#include "headoffice/rates_document.h"
#include "headoffice/signed_document.h"
#include "platform/error.h"
#include "platform/file_lock.h"
#include "text/cp1251.h"
#include "text/cp1251_literal.h"
#include "text/decimal_text.h"
#include "text/encoding.h"

namespace pelunar {

namespace {

using namespace std::chrono;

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

// A document that some boards have not taken yet, and when they are tried again.
struct Owed {
    RatesDocument document;
    DocumentStatus status; // every board's latest result
    std::set<int> pending;
    milliseconds delay{0}; // the last wait before a try; the next one is twice as long
    milliseconds retryAt{0};
};

// The boards being written on their own thread, and what for.
struct Job {
    enum class Kind { Apply, Retry };
    Kind kind;
    RatesDocument document;
    std::string payload;
    std::unique_ptr<StopHold> hold; // ends after the work's thread, on this thread
    std::unique_ptr<BackgroundWork> work;
};

class Follower {
public:
    Follower(HeadOfficeTransport& transport, const FollowSettings& settings, FollowerOffice& office,
             Journal& journal, FollowReport& report)
        : transport_(transport), settings_(settings), office_(office), journal_(journal), report_(report) {}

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
                    startRetry();
                    continue;
                }
                if (heldDue()) {
                    if (const auto end = applyHeld()) return *end;
                    continue;
                }
            }
            if (!linked_) {
                if (now() < reconnectAt_) {
                    office_.wait(waitBefore(reconnectAt_));
                    continue;
                }
                linked_ = transport_.connect(reason_);
                if (!linked_) scheduleReconnect();
                continue;
            }
            const LinkState state = transport_.service(kServiceWait, reason_);
            if (const auto end = endFor(state)) {
                finishJobNow();
                return *end;
            }
            if (state == LinkState::Lost) {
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
            until = std::min(until, milliseconds(std::max<std::int64_t>(0, *held_->document.effectiveAt - officeClock())));
        return std::max(until, milliseconds(0));
    }

    // ------------------------------------------------------------ the connection

    std::optional<FollowEnd> endFor(LinkState state) {
        switch (state) {
        case LinkState::Refused: report_.say(settings_.brokerName + ": " + reason_); return FollowEnd::ConnectionRefused;
        case LinkState::SubscriptionRefused:
            report_.say(settings_.brokerName + ": the broker refused the subscription to " + settings_.ratesTopic +
                        " (is this user allowed to read it?)");
            return FollowEnd::SubscriptionRefused;
        case LinkState::Untrusted: report_.say(settings_.brokerName + ": " + reason_); return FollowEnd::Untrusted;
        case LinkState::Up:
        case LinkState::Lost: break;
        }
        return std::nullopt;
    }

    void scheduleReconnect() {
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
        onlineSince_ = now();
        report_.say(everOnline_ ? "connected again to " + settings_.brokerName
                                : "following " + settings_.ratesTopic + " at " + settings_.brokerName);
        everOnline_ = true;
        if (unsent_) {
            const DocumentStatus status = *unsent_;
            publishStatus(status);
        }
    }

    // The status document, retained; waited for, so that a run with --once ends with
    // it sent. One that cannot be sent now is sent once the broker is back.
    void publishStatus(DocumentStatus status) {
        if (signature_ && signature_->first == status.issued && !status.issued.empty()) {
            status.signedBy = signature_->second.keyId;
            status.signatureVerified = signature_->second.signature == Signature::Verified;
        }
        status.heldIssued = held_ ? held_->document.issued : std::string();
        status.heldEffective = held_ ? held_->document.effective : std::string();
        lastStatus_ = status;
        unsent_ = status;
        if (!linked_ || !online_) return;
        std::string reason;
        if (!transport_.publish(settings_.statusTopic, statusDocumentJson(status), settings_.ackWait, reason)) {
            report_.say("the status was not sent: " + reason);
            return;
        }
        unsent_.reset();
    }

    // ------------------------------------------------------------ documents

    // The minutes a moment lies ahead of the office's clock beyond the skew allowed;
    // none when it does not.
    std::optional<std::int64_t> minutesAhead(std::int64_t at) const {
        const std::int64_t ahead = at - officeClock();
        if (ahead <= duration_cast<milliseconds>(settings_.maxSkew).count()) return std::nullopt;
        return (ahead + 59'999) / 60'000;
    }

    void refuse(const std::string& issued, const std::string& reason) {
        if (issued.empty()) {
            report_.say("a rates document was refused: " + cp1251::toUtf8(reason));
        } else {
            report_.say("the rates issued " + issued + " were refused: " + cp1251::toUtf8(reason));
        }
        publishStatus(refusedDocument(issued, office_.now(), reason));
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
        bool refused = false;
        std::optional<std::pair<RatesDocument, std::string>> newest;
        std::string newestPayload;
        std::optional<Unwrapping> newestSignature;
        for (auto& payload : payloads) {
            // The signature first: what a trusted key did not sign is not even read.
            Unwrapping unwrapped = settings_.trust ? unwrapDocument(payload, *settings_.trust) : unwrapDocument(payload);
            if (unwrapped.signature == Signature::Refused) {
                refuse({}, unwrapped.refusal);
                refused = true;
                continue;
            }
            if (unwrapped.signature != Signature::Unsigned) report_.say(cp1251::toUtf8(signatureNote(unwrapped)));
            DocumentReading reading = readRatesDocument(unwrapped.document);
            if (!reading.document) {
                refuse({}, reading.refusal);
                refused = true;
                continue;
            }
            if (const auto ahead = minutesAhead(reading.document->issuedAt)) {
                refuse(reading.document->issued, std::string("Документ выпущен на "_cp1251) + decimalText(*ahead) +
                                                     std::string(" мин. позже часов офиса: проверьте часы "
                                                                 "головного офиса."_cp1251));
                refused = true;
                continue;
            }
            if (newest && newest->first.issuedAt > reading.document->issuedAt) {
                report_.say("the rates issued " + reading.document->issued + " are passed over for newer ones (" +
                            newest->first.issued + ")");
                continue;
            }
            if (newest)
                report_.say("the rates issued " + newest->first.issued + " are passed over for newer ones (" +
                            reading.document->issued + ")");
            // What is kept for the boards' retries is the document itself: its
            // signature was checked now, as it came.
            newest.emplace(std::move(*reading.document), std::move(unwrapped.document));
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
            signature_.emplace(newest->first.issued, std::move(*newestSignature));
        }
        std::optional<FollowEnd> end;
        if (heldInstead(newest->first, newest->second, newestPayload, end)) return end;
        return handleDocument(newest->first, newest->second);
    }

    std::optional<FollowEnd> handleDocument(const RatesDocument& document, const std::string& payload) {
        std::optional<std::string> last;
        try {
            if (const auto record = readAppliedRecord(office_.folder)) last = record->issued;
        } catch (const Error& e) {
            refuse(document.issued, officeFileProblem(e.what()));
            return settings_.once ? std::optional(FollowEnd::Refused) : std::nullopt;
        }
        if (last) {
            // Applied before this office refused documents from a wrong clock: such a
            // record would hold back every real document after it.
            const auto lastAt = instantOf(*last);
            if (lastAt && minutesAhead(*lastAt)) {
                report_.say("the rates applied last (" + *last +
                            ") are dated ahead of this office's clock: they hold no later rates back");
                last.reset();
            }
        }
        if (!isNewerThan(document, last)) {
            if (owed_ && owed_->document.issued == document.issued) {
                // The same document again (after a reconnection, or a new --once run):
                // the boards that owe it are tried now.
                startRetry();
                return std::nullopt;
            }
            report_.say("the rates issued " + document.issued + " are no newer than those applied (" +
                        last.value_or("") + "): left as they are");
            return settings_.once ? std::optional(FollowEnd::AlreadyApplied) : std::nullopt;
        }
        startApply(document, payload);
        return std::nullopt;
    }

    // ------------------------------------------------------------ boards on their thread

    void startJob(Job::Kind kind, const RatesDocument& document, const std::string& payload,
                  std::function<AppliedDocument()> work) {
        // Made here, before the boards' threads: they take this thread's hold with them.
        auto hold = office_.holdStops ? office_.holdStops() : nullptr;
        job_ = Job{kind, document, payload, std::move(hold), nullptr};
        job_->work = std::make_unique<BackgroundWork>(std::move(work));
    }

    void startApply(const RatesDocument& document, const std::string& payload) {
        const std::string at = office_.now();
        startJob(Job::Kind::Apply, document, payload, [this, document, at] {
            return applyRatesDocument(document, office_.folder, at, journal_, office_.makeBackends, *office_.status);
        });
    }

    void startRetry() {
        const std::string at = office_.now();
        const RatesDocument document = owed_->document;
        const std::set<int> boards = owed_->pending;
        startJob(Job::Kind::Retry, document, {}, [this, document, boards, at] {
            return writeOwedBoards(document, boards, office_.folder, at, journal_, office_.makeBackends,
                                   *office_.status);
        });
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
        return retryEnded(job, applied);
    }

    void remember(const std::string& issued, const std::set<int>& pending, const std::set<int>& took,
                  const std::string& payload) {
        try {
            rememberApplied(office_.folder, AppliedRecord{issued, pending, took}, payload);
        } catch (const Error& e) {
            report_.say(anyTextToUtf8(e.what()));
        }
    }

    void sayOwed() {
        report_.say("board(s) " + boardNumbers(owed_->pending) + " did not take the rates issued " +
                    owed_->document.issued + ": trying again in " +
                    decimalText(duration_cast<seconds>(owed_->delay).count()) + " s");
    }

    std::optional<FollowEnd> applyEnded(const Job& job, const AppliedDocument& applied) {
        const DocumentStatus& status = applied.status;
        for (const auto& p : status.problems) report_.problem(p);
        if (status.refused) report_.say("the rates issued " + status.issued + " were refused: nothing written");
        for (const auto& r : status.boards) report_.board(r);
        if (!status.refused) {
            const std::set<int> pending = applied.owedBoards();
            std::set<int> took;
            for (const auto& b : status.boards)
                if (b.outcome == Outcome::Done) took.insert(b.boardIndex);
            remember(job.document.issued, pending, took, job.payload);
            owed_.reset();
            if (!pending.empty()) {
                owed_ = Owed{job.document, status, pending, settings_.firstRetry, now() + settings_.firstRetry};
                if (!settings_.once) sayOwed();
            }
        }
        publishStatus(status);
        if (!settings_.once) return std::nullopt;
        if (status.refused) return FollowEnd::Refused;
        return applied.boardsDone() ? FollowEnd::Applied : FollowEnd::BoardFailed;
    }

    std::optional<FollowEnd> retryEnded(const Job& job, const AppliedDocument& applied) {
        if (!owed_ || owed_->document.issued != job.document.issued) return std::nullopt;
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
            remember(job.document.issued, pending, took, {});
            owed_->status.applied = office_.now();
            publishStatus(owed_->status);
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

    // A follower started again goes on writing the boards that owed the last document.
    void resumeOwed() {
        std::optional<AppliedRecord> record;
        try {
            record = readAppliedRecord(office_.folder);
        } catch (const Error&) {
            return; // said when a document comes
        }
        if (!record || record->pendingBoards.empty()) return;
        const auto payload = readAppliedDocument(office_.folder);
        const DocumentReading reading = payload ? readRatesDocument(*payload) : DocumentReading{};
        if (!reading.document || reading.document->issued != record->issued) {
            report_.say("board(s) " + boardNumbers(record->pendingBoards) + " did not take the rates issued " +
                        record->issued + ", and " + kAppliedDocumentFile +
                        " no longer holds them: they get the next document");
            return;
        }
        DocumentStatus status{record->issued, office_.now(), false, {}, {}};
        for (const int b : record->tookBoards) status.boards.push_back({b, boardNumberLabel(b), Outcome::Done, {}});
        for (const int b : record->pendingBoards)
            status.boards.push_back({b, boardNumberLabel(b), Outcome::LinkError, {}});
        std::sort(status.boards.begin(), status.boards.end(),
                  [](const BoardResult& a, const BoardResult& b) { return a.boardIndex < b.boardIndex; });
        // Tried at once; a failure then waits the first wait.
        owed_ = Owed{*reading.document, status, record->pendingBoards,
                     duration_cast<milliseconds>(settings_.firstRetry) / 2, milliseconds(0)};
        report_.say("board(s) " + boardNumbers(record->pendingBoards) + " still owe the rates issued " +
                    record->issued + (settings_.once ? "" : ": trying again now"));
    }

    // ------------------------------------------------------------ documents held until their time

    // Whether `document` goes no further now: one the head office scheduled ahead is
    // held until its time (and said so in the status, so the head office knows the
    // office has it); one no newer than the document held is passed over. A later
    // document that takes effect at once replaces the one held. `end`: how a run with
    // --once ends for it.
    bool heldInstead(const RatesDocument& document, const std::string& text, const std::string& payload,
                     std::optional<FollowEnd>& end) {
        if (held_ && document.issuedAt <= held_->document.issuedAt) {
            if (document.issued != held_->document.issued)
                report_.say("the rates issued " + document.issued + " are passed over for those held until " +
                            held_->document.effective + " (" + held_->document.issued + ")");
            if (settings_.once) end = FollowEnd::Held;
            return true;
        }
        if (!takesEffectLater(document, officeClock())) {
            if (held_) {
                report_.say("the rates issued " + document.issued + " replace those held until " +
                            held_->document.effective);
                dropHeld();
            }
            return false;
        }
        try {
            const auto record = readAppliedRecord(office_.folder);
            // Not newer than what the boards show: the usual answer says so.
            if (record && !isNewerThan(document, record->issued)) return false;
            keepHeldDocument(office_.folder, payload);
        } catch (const Error& e) {
            refuse(document.issued, officeFileProblem(e.what()));
            if (settings_.once) end = FollowEnd::Refused;
            return true;
        }
        held_ = Held{document, text, signature_ ? std::optional(signature_->second) : std::nullopt};
        report_.say("the rates issued " + document.issued + " take effect at " + document.effective +
                    ": held until then");
        publishStatus(statusBesideHeld());
        if (settings_.once) end = FollowEnd::Held;
        return true;
    }

    // The status the office tells while it holds a document: that of the document the
    // boards show, as last told, or as the record keeps it after a restart.
    DocumentStatus statusBesideHeld() {
        if (lastStatus_) return *lastStatus_;
        DocumentStatus status;
        status.applied = office_.now();
        try {
            if (const auto record = readAppliedRecord(office_.folder)) {
                status.issued = record->issued;
                for (const int b : record->tookBoards) status.boards.push_back({b, boardNumberLabel(b), Outcome::Done, {}});
                for (const int b : record->pendingBoards)
                    status.boards.push_back({b, boardNumberLabel(b), Outcome::LinkError, {}});
                // A record of its first line alone is a document every board took.
                if (status.boards.empty()) status.boards.push_back({0, boardNumberLabel(0), Outcome::Done, {}});
            }
        } catch (const Error&) {
            // Said when a document is applied; the held one is what this status tells.
        }
        return status;
    }

    bool heldDue() const { return held_ && officeClock() >= held_->document.effectiveAt.value_or(0); }

    // The held document's time has come: it is applied as any document is. The file
    // goes first: should the follower end meanwhile, the broker still keeps the
    // document, and it is no longer ahead of its time.
    std::optional<FollowEnd> applyHeld() {
        Held held = std::move(*held_);
        dropHeld();
        report_.say("the rates issued " + held.document.issued + " take effect now (" + held.document.effective + ")");
        if (held.signature) {
            signature_.emplace(held.document.issued, std::move(*held.signature));
        } else {
            signature_.reset();
        }
        return handleDocument(held.document, held.text);
    }

    void dropHeld() {
        held_.reset();
        try {
            keepHeldDocument(office_.folder, std::nullopt);
        } catch (const Error& e) {
            report_.say(anyTextToUtf8(e.what()));
        }
    }

    // A follower started again takes up the document it held: applied at once when its
    // time came meanwhile, held again otherwise; checked again as it came.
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

    static std::string boardNumberLabel(int board) { return decimalText(board + 1); }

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
    std::optional<DocumentStatus> unsent_;
    // The signature of the document being applied: its issue time and what was found.
    std::optional<std::pair<std::string, Unwrapping>> signature_;
    // A document held until its time: as read, its text, its signature.
    struct Held {
        RatesDocument document;
        std::string text;
        std::optional<Unwrapping> signature;
    };
    std::optional<Held> held_;
    // The status told last, which a status beside a held document repeats.
    std::optional<DocumentStatus> lastStatus_;
};

} // namespace

FollowEnd followHeadOffice(HeadOfficeTransport& transport, const FollowSettings& settings, FollowerOffice& office,
                           Journal& journal, FollowReport& report) {
    return Follower(transport, settings, office, journal, report).run();
}

} // namespace pelunar
