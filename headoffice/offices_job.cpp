/*
 * Gathers the retained online and status messages of every office from the broker and judges how
 * the offices stand. gatherOffices connects through connectOrSay, collects the retained messages
 * of both wildcard topics until the broker falls quiet or the limit passes, and disconnects. It
 * then maps how the collection ended onto a HeadOfficeEnd, saying why on the report. Only a clean
 * collection is turned into office states, which officesStanding then reads against a moment.
 */
#include "headoffice/offices_job.h"

#include <algorithm>

namespace pelunar {

OfficesSeen gatherOffices(HeadOfficeSide& transport, const ConnectionOptions& options, HeadOfficeReport& report,
                          RetainedWait wait) {
    OfficesSeen seen;
    // connectOrSay gives an end only when connecting failed, and the offices stay empty then.
    if (const auto failed = connectOrSay(transport, options, wait.connect, report)) {
        seen.end = *failed;
        return seen;
    }
    const Collected collected = transport.collectRetained(
        {options.topicOf("+", "online"), options.topicOf("+", "status")}, wait.quiet, wait.limit);
    // Disconnects before looking at how the collection ended, so every return below leaves the
    // transport closed.
    transport.disconnect();
    switch (collected.end) {
    case ConnectionState::Up: break;
    case ConnectionState::SubscriptionRefused:
        report.say(options.broker.name() + ": the broker will not send " + options.topicOf("+", "status") + " and " +
                   options.topicOf("+", "online") + " to this user");
        seen.end = HeadOfficeEnd::Refused;
        return seen;
    case ConnectionState::Refused:
    case ConnectionState::Untrusted:
        report.say(options.broker.name() + ": " + collected.reason);
        seen.end = HeadOfficeEnd::Refused;
        return seen;
    case ConnectionState::Lost:
        report.say(options.broker.name() + ": " + collected.reason);
        seen.end = HeadOfficeEnd::Incomplete;
        return seen;
    }
    // The connection stayed up but the subscription was not confirmed in time, so the messages may
    // be partial and none are read.
    if (!collected.subscribed) {
        report.say(options.broker.name() + ": no answer from the broker in time");
        seen.end = HeadOfficeEnd::Incomplete;
        return seen;
    }
    seen.offices = officeStates(options.prefix, collected.messages);
    // The end stays Done with no offices: the note only says what may explain the emptiness, and
    // officesStanding judges it.
    if (seen.offices.empty())
        report.say("no office has a status or online topic under " + options.prefix +
                   "/ (a broker that sends no retained messages to a wildcard subscription, as RabbitMQ's MQTT "
                   "plugin, shows none)");
    return seen;
}

HeadOfficeEnd officesStanding(const std::vector<OfficeState>& offices, std::int64_t now) {
    // No offices at all counts as needing attention, as does any one office for which
    // needsAttention(now) holds.
    const bool attention = offices.empty() || std::any_of(offices.begin(), offices.end(), [now](const OfficeState& s) {
                               return s.needsAttention(now);
                           });
    return attention ? HeadOfficeEnd::Incomplete : HeadOfficeEnd::Done;
}

} // namespace pelunar
