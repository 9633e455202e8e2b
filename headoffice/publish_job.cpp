/*
 * Publishes one set of rates to many offices, a separate document each, over one broker
 * connection. publishRates connects and reads the offices' retained statuses through
 * appliedStatuses. It picks each office's issue moment with issueFor so the document follows what
 * the office applied, builds each document with documentFor and reads it back, signs it when a key
 * is given, and publishes the whole batch before disconnecting. publishRefusal runs the same
 * read-back on a trial document, so a caller can refuse before connecting.
 */
#include "headoffice/publish_job.h"

#include <map>

#include "headoffice/rates_document.h"
#include "headoffice/signed_document.h"
#include "text/cp1251.h"

namespace pelunar {

namespace {

// The document for one office, scheduled when the request says so.
RatesDocument documentFor(const PublishRequest& request, const std::string& office, std::int64_t issued,
                          int utcOffset) {
    RatesDocument document = officeDocument(office, issued, utcOffset, request.validHours, request.rates);
    if (request.effective) {
        // The effective text is copied as given. When it is no timestamp, readRatesDocument
        // refuses the written document later, so a bad time never reaches a broker.
        document.effective = *request.effective;
        document.effectiveAt = instantOf(*request.effective);
    }
    return document;
}

// What the offices' statuses say they applied: office ID -> the status's payload.
// A broker that cannot tell is no reason not to publish: the documents are then
// issued by this computer's clock alone.
std::map<std::string, std::string> appliedStatuses(HeadOfficeSide& transport, const PublishRequest& request,
                                                   HeadOfficeReport& report) {
    const ConnectionOptions& options = request.options;
    std::vector<std::string> topics;
    for (const auto& office : request.offices) topics.push_back(options.topicOf(office, "status"));
    // Only the status topics of the named offices are asked for, waiting at most ackWait.
    const Collected collected = transport.retainedNow(topics, request.ackWait);
    // A failure here is only reported, and publishing goes on. Offices left without a status are
    // issued by this computer's clock.
    if (collected.end != ConnectionState::Up || !collected.subscribed)
        report.say(options.broker.name() + ": the offices' statuses could not be read (" +
                   (collected.reason.empty() ? "the broker refused to send them" : collected.reason) +
                   "): each document is issued by this computer's clock, and an office whose last document was "
                   "issued later passes it over");
    std::map<std::string, std::string> statuses;
    // Each office keeps the payload of its own status topic. An office with no retained status
    // gets no entry, and a later message on the same topic replaces an earlier one.
    for (const auto& office : request.offices)
        for (const auto& m : collected.messages)
            if (m.topic == options.topicOf(office, "status")) statuses[office] = m.payload;
    return statuses;
}

// The moment the office's document is issued, said when this computer's clock did not
// decide it.
std::int64_t issueFor(const std::string& office, const std::optional<std::string>& applied, std::int64_t now,
                      int utcOffset, HeadOfficeReport& report) {
    // applied has already passed appliedIssuedOf's check, so its moment is read again here for
    // issueMoment.
    const std::optional<std::int64_t> appliedAt = applied ? instantOf(*applied) : std::nullopt;
    const IssueMoment moment = issueMoment(now, appliedAt);
    switch (moment.because) {
    case IssueMoment::Because::OwnClock: break;
    case IssueMoment::Because::AfterApplied:
        report.say("часы этого компьютера отстают от документа, применённого офисом " + office + " (выпущен " +
                   *applied + "): новый документ выпущен на 1 мс позже него, " + timestampText(moment.at, utcOffset));
        break;
    case IssueMoment::Because::StatusAhead:
        report.say("статус офиса " + office + " говорит о документе, выпущенном " + *applied + ", на " +
                   std::to_string((*appliedAt - now + 59'999) / 60'000) +
                   " мин. позже часов этого компьютера: такой статус мог быть только подложен, и ему не следуют; "
                   "документ выпущен по часам этого компьютера");
        break;
    }
    return moment.at;
}

} // namespace

std::optional<std::string> publishRefusal(const PublishRequest& request) {
    // With no offices there is no document to refuse.
    if (request.offices.empty()) return std::nullopt;
    // Issuing at 0 with offset 0 is enough for the trial, since the documents differ only in
    // office and time.
    if (const auto trial = readRatesDocument(ratesDocumentJson(documentFor(request, request.offices.front(), 0, 0)));
        !trial.document)
        return trial.refusal;
    return std::nullopt;
}

HeadOfficeEnd publishRates(HeadOfficeSide& transport, const PublishRequest& request, HeadOfficeReport& report) {
    const ConnectionOptions& options = request.options;
    const std::vector<std::string>& offices = request.offices;
    // connectOrSay returns an end only when the connection failed, and that end is passed on.
    if (const auto failed = connectOrSay(transport, options, request.ackWait, report)) return *failed;
    const std::map<std::string, std::string> statuses = appliedStatuses(transport, request, report);

    // One document an office, each naming it: a document signed for one office is
    // refused by every other.
    const std::string now = request.now();
    const std::int64_t nowAt = *instantOf(now);
    const int utcOffset = *utcOffsetOf(now);
    std::vector<TopicMessage> messages;
    for (const auto& office : offices) {
        const auto status = statuses.find(office);
        const auto applied = status == statuses.end() ? std::nullopt : appliedIssuedOf(status->second);
        const std::int64_t issued = issueFor(office, applied, nowAt, utcOffset, report);
        std::string document = ratesDocumentJson(documentFor(request, office, issued, utcOffset));
        // Each document is read back as an office would read it. The first refusal ends the run
        // before anything is published, since publishing happens only after the loop.
        if (const auto reading = readRatesDocument(document); !reading.document) {
            report.say("the rates cannot be sent: " + cp1251::toUtf8(reading.refusal));
            transport.disconnect();
            return HeadOfficeEnd::Refused;
        }
        if (request.key) {
            const Signing signing = signDocument(document, *request.key);
            if (!signing.envelope) {
                report.say("the rates cannot be signed: " + cp1251::toUtf8(signing.refusal));
                transport.disconnect();
                return HeadOfficeEnd::Refused;
            }
            // The signed envelope replaces the plain JSON as the payload sent on the rates topic.
            document = *signing.envelope;
        }
        messages.push_back({options.topicOf(office, "rates"), std::move(document)});
    }
    if (request.key) report.say("signed with key " + request.key->id);
    std::string reason;
    // publishAll returns one flag per message, in order; offices past the end of a short vector
    // are counted as unacknowledged below.
    const std::vector<bool> acked = transport.publishAll(messages, request.ackWait, reason);
    transport.disconnect();

    std::string missing;
    std::size_t missed = 0;
    for (std::size_t i = 0; i < offices.size(); ++i) {
        if (i < acked.size() && acked[i]) continue;
        // For example, offices A, B and C with acked {true, false} give missing "B, C" and missed
        // 2.
        missing += (missing.empty() ? "" : ", ") + offices[i];
        ++missed;
    }
    if (missed > 0) {
        report.say(options.broker.name() + ": the rates of " + std::to_string(missed) + " of " +
                   std::to_string(offices.size()) + " offices were not acknowledged (" + reason + "): " + missing);
        return HeadOfficeEnd::Incomplete;
    }
    // A single office is named with its exact topic, while several are shown with the topic
    // pattern.
    if (offices.size() == 1)
        report.say("rates for " + offices[0] + " published on " + options.topicOf(offices[0], "rates"));
    else
        report.say("rates for " + std::to_string(offices.size()) + " offices published on " +
                   options.topicOf("<office>", "rates"));
    return HeadOfficeEnd::Done;
}

} // namespace pelunar
