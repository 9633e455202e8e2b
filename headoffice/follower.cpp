#include "headoffice/follower.h"

#include <algorithm>

#include "headoffice/rates_document.h"
#include "platform/error.h"
#include "text/cp1251.h"
#include "text/decimal_text.h"
#include "text/encoding.h"

namespace pelunar {

namespace {

// The status document, retained; waited for, so that a run with --once ends with it sent.
void publishStatus(const DocumentStatus& status, HeadOfficeTransport& transport, const FollowSettings& settings,
                   FollowReport& report) {
    std::string reason;
    if (!transport.publish(settings.statusTopic, statusDocumentJson(status), settings.ackWait, reason))
        report.say("the status was not sent: " + reason);
}

void tell(const AppliedDocument& applied, FollowReport& report) {
    for (const auto& p : applied.status.problems) report.problem(p);
    if (applied.status.refused)
        report.say("the rates issued " + applied.status.issued + " were refused: nothing written");
    for (const auto& r : applied.status.boards) report.board(r);
}

bool stopRequested(const FollowerOffice& office) { return office.stopRequested && office.stopRequested(); }

} // namespace

FollowEnd handleRatesDocument(const std::string& payload, HeadOfficeTransport& transport,
                              const FollowSettings& settings, FollowerOffice& office, Journal& journal,
                              FollowReport& report) {
    const std::string now = office.now();
    const DocumentReading reading = readRatesDocument(payload);
    if (!reading.document) {
        report.say("a rates document was refused: " + cp1251::toUtf8(reading.refusal));
        publishStatus(refusedDocument({}, now, reading.refusal), transport, settings, report);
        return FollowEnd::Refused;
    }
    const RatesDocument& document = *reading.document;
    try {
        const auto last = lastAppliedIssued(office.folder);
        if (!isNewerThan(document, last)) {
            report.say("the rates issued " + document.issued + " are no newer than those applied (" +
                       last.value_or("") + "): left as they are");
            return FollowEnd::AlreadyApplied;
        }
        AppliedDocument applied;
        {
            const auto held = office.holdStops ? office.holdStops() : nullptr;
            applied = applyRatesDocument(document, office.folder, now, journal, office.makeBackends, *office.status);
            if (!applied.status.refused) rememberApplied(office.folder, document.issued);
        }
        for (const auto& reason : applied.journalFailures)
            report.say(journal.path() + " not written: " + anyTextToUtf8(reason));
        tell(applied, report);
        publishStatus(applied.status, transport, settings, report);
        if (applied.status.refused) return FollowEnd::Refused;
        return applied.boardsDone() ? FollowEnd::Applied : FollowEnd::BoardFailed;
    } catch (const Error& e) {
        report.say(anyTextToUtf8(e.what()));
        publishStatus(refusedDocument(document.issued, now, e.what()), transport, settings, report);
        return FollowEnd::Refused;
    }
}

FollowEnd followHeadOffice(HeadOfficeTransport& transport, const FollowSettings& settings, FollowerOffice& office,
                           Journal& journal, FollowReport& report) {
    using namespace std::chrono;
    std::string reason;
    bool linked = transport.connect(reason);
    if (linked) report.say("following " + settings.ratesTopic + " at " + settings.brokerName);
    int backOff = 1;
    milliseconds waited{0};
    while (!stopRequested(office)) {
        if (settings.once && waited >= settings.onceWait) {
            report.say("no rates document came in " + decimalText(duration_cast<seconds>(settings.onceWait).count()) +
                       " s");
            return FollowEnd::NoDocument;
        }
        if (!linked) {
            const int wait = settings.once ? 1 : backOff;
            report.say(settings.brokerName + ": " + reason + "; trying again in " + decimalText(wait) + " s");
            office.wait(seconds(wait));
            waited += seconds(wait);
            backOff = std::min(backOff * 2, settings.longestBackOffSeconds);
            if (stopRequested(office)) break;
            linked = transport.connect(reason);
            if (linked) report.say("connected again to " + settings.brokerName);
            continue;
        }
        const auto serviceWait = milliseconds(200);
        const LinkState state = transport.service(serviceWait, reason);
        waited += serviceWait;
        if (state == LinkState::Refused) {
            report.say(settings.brokerName + ": " + reason);
            return FollowEnd::ConnectionRefused;
        }
        if (state == LinkState::SubscriptionRefused) {
            report.say(settings.brokerName + ": the broker refused the subscription to " + settings.ratesTopic +
                       " (is this user allowed to read it?)");
            return FollowEnd::SubscriptionRefused;
        }
        if (state == LinkState::Lost) {
            linked = false;
            reason = "the connection was lost (" + reason + ")";
            continue;
        }
        if (transport.online()) backOff = 1;
        // A stop request is taken between documents, never inside one.
        while (!stopRequested(office)) {
            const auto payload = transport.nextMessage();
            if (!payload) break;
            const FollowEnd handled = handleRatesDocument(*payload, transport, settings, office, journal, report);
            if (settings.once) return handled;
        }
    }
    return FollowEnd::Stopped;
}

} // namespace pelunar
