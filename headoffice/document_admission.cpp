/*
 * Decides whether a rates document is taken, and refuses it with a Windows-1251 reason at the
 * first rule it breaks. The checks run in order: the office it names; with `trusted`, that it has
 * an end and that the end is not before its issue; how far its issue is ahead of the clock;
 * whether its end has come; and whether the record is unreadable. A document naming no office is
 * taken by an untrusting office, with kNoOfficeProblem added to its problems.
 */
#include "headoffice/document_admission.h"

#include "text/cp1251.h"
#include "text/decimal_text.h"

namespace pelunar {

namespace {

// An office ID from a document, for a sentence of the status: whoever wrote the
// document chose it, so no control character of it reaches a terminal or a log, and
// no more of it than an ID needs.
std::string shownOffice(const std::string& utf8) {
    // After conversion the ID is cut at 64 characters and "..." is added, so a long ID cannot
    // flood a status sentence.
    constexpr std::size_t kLongest = 64;
    std::string text = cp1251::fromUtf8(utf8);
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The check works byte by byte on the Windows-1251 text: bytes below 0x20 and 0x7F become
        // '?'.
        if (byte < 0x20 || byte == 0x7F) c = '?';
    }
    if (text.size() > kLongest) text = text.substr(0, kLongest) + "...";
    return text;
}

// Not admitted, the reason given, no problems.
Admission refused(std::string reason) { return {false, std::move(reason), {}}; }

} // namespace

Admission admitDocument(const RatesDocument& document, const AdmissionRules& rules, std::int64_t now) {
    Admission admission{true, {}, {}};
    // An empty office is refused only when `trusted`; otherwise the document is marked and the
    // checks go on.
    if (document.office.empty()) {
        if (rules.trusted)
            return refused(std::string("В документе нет адреса офиса (office): офис, который проверяет подпись, "
                                       "принимает только документы, выпущенные для него"_cp1251));
        admission.problems.emplace_back(kNoOfficeProblem);
    } else if (document.office != rules.office) {
        return refused(std::string("Документ выпущен для офиса "_cp1251) + shownOffice(document.office) +
                       std::string(", а не для этого ("_cp1251) + shownOffice(rules.office) + ")");
    }
    if (rules.trusted && !document.expiresAt)
        return refused(std::string("В документе нет срока действия (expires)"_cp1251));
    // Dereferencing is sound here: with `trusted`, a missing end has already returned.
    if (rules.trusted && *document.expiresAt < document.issuedAt)
        return refused(std::string("Срок действия (expires) раньше времени выпуска (issued)"_cp1251));

    // Milliseconds by which the issue is after `now`. The minutes shown round up: with the
    // 5-minute skew, an `ahead` of 300001 is refused and shown as (300001+59999)/60000 = 6.
    const std::int64_t ahead = document.issuedAt - now;
    if (ahead > std::chrono::duration_cast<std::chrono::milliseconds>(rules.maxSkew).count())
        return refused(std::string("Документ выпущен на "_cp1251) + decimalText((ahead + 59'999) / 60'000) +
                       std::string(" мин. позже часов офиса: проверьте часы головного офиса."_cp1251));
    // An end equal to `now` counts as come.
    if (document.expiresAt && *document.expiresAt <= now)
        return refused(std::string("Срок действия документа истёк "_cp1251) + document.expires +
                       std::string(": головной офис за него больше не ручается; курсы на табло оставлены как "
                                   "есть"_cp1251));
    // Only an untrusting office's document can lack an end here; nothing then bounds how old it
    // is.
    if (rules.recordUnreadable && !document.expiresAt)
        return refused(std::string("Запись о применённом документе не читается, а у документа нет срока "
                                   "действия (expires): он может быть старше курсов на табло"_cp1251));
    return admission;
}

} // namespace pelunar
