/*
 * Builds the text of the line above the rates table from facts gathered elsewhere. The facts are
 * what the head office last sent, its hold, refusal and lost link, the boards still owed a write,
 * an offer of board rates and a journal fault. The first group of parts joins on one line with ";
 * ", and each later part starts in lower case. The offer and the journal fault each follow on a
 * line of their own.
 */
#include "presenters/office_bar.h"

#include "headoffice/office_time.h"
#include "office/texts.h"
#include "text/cp1251_literal.h"
#include "text/decimal_text.h"

namespace pelunar {

namespace {

std::string signatureWords(const FollowState& s) {
    // No signer at all reads as unsigned. Only a named signer gets verified or not verified.
    if (s.signedBy.empty()) return std::string("без подписи"_cp1251);
    return std::string(s.signatureVerified ? "подпись проверена"_cp1251 : "подпись не проверена"_cp1251);
}

// The head office's part: what it sent last and how much of it the boards show.
std::string headOfficeLine(const FollowState& s, const std::optional<IntendedRates>& intended,
                           const LocalTimestamp& now) {
    // Nothing applied yet means nothing has come. Intent and counts are then not looked at.
    if (s.applied.empty()) return std::string("Курсы головного офиса ещё не приходили"_cp1251);
    std::string line = std::string("Курсы головного офиса от "_cp1251) + officeClockText(s.applied, now) + " (" +
                       signatureWords(s) + ")";
    // Another writer set other rates for every board since: the head office's are no
    // longer what the boards show.
    if (intended && !intended->intent.at.empty() &&
        !(intended->intent.by == IntentSource::HeadOffice && intended->intent.document == s.applied))
        return line + std::string(": в табло теперь "_cp1251) + intentWords(intended->intent, now);
    // The head office's rates still stand, so the line counts the boards that took them against
    // those set up, for example "в табло 3 из 4".
    return line + std::string(": в табло "_cp1251) + decimalText(s.boardsTook) + std::string(" из "_cp1251) +
           decimalText(s.boardsSetUp);
}

std::string owedWords(const std::set<int>& owed) {
    std::string text = texts::boardsText(std::vector<int>(owed.begin(), owed.end()));
    return text + std::string(owed.size() == 1 ? " ждёт записи"_cp1251 : " ждут записи"_cp1251);
}

// The first letter in lower case, for a part that follows another one.
std::string lowerFirst(std::string text) {
    // An empty text tests as 0 and stays unchanged. Windows-1251 capitals А..Я (0xC0..0xDF) sit
    // 0x20 below their small letters, as Latin ones do.
    const auto c = static_cast<unsigned char>(text.empty() ? 0 : text[0]);
    if (c >= 0xC0 && c <= 0xDF) text[0] = static_cast<char>(c + 0x20); // А..Я
    if (c >= 'A' && c <= 'Z') text[0] = static_cast<char>(c + 0x20);
    return text;
}

} // namespace

std::string intentWords(const Intent& intent, const LocalTimestamp& now) {
    switch (intent.by) {
    case IntentSource::HeadOffice:
        return std::string("курсы головного офиса от "_cp1251) +
               officeClockText(intent.document.empty() ? intent.at : intent.document, now);
    case IntentSource::Command: return std::string("курсы pelunarctl от "_cp1251) + officeClockText(intent.at, now);
    // Window falls through to the return after the switch, so any value not listed also reads as
    // the window's rates.
    case IntentSource::Window: break;
    }
    return std::string("курсы окна программы от "_cp1251) + officeClockText(intent.at, now);
}

OfficeBar officeBar(const OfficeBarFacts& facts) {
    std::vector<std::string> parts;
    if (facts.following) {
        if (facts.follow) {
            parts.push_back(headOfficeLine(*facts.follow, facts.intended, facts.now));
            if (!facts.follow->heldUntil.empty())
                parts.push_back(std::string("в "_cp1251) + officeClockText(facts.follow->heldUntil, facts.now) +
                                std::string(" вступят курсы головного офиса"_cp1251));
            if (!facts.follow->refusal.empty())
                parts.push_back(std::string("документ отклонён: "_cp1251) + facts.follow->refusal);
        } else {
            parts.push_back(std::string("Курсы головного офиса ещё не приходили"_cp1251));
        }
    }
    if (facts.intended && !facts.intended->owed.empty()) parts.push_back(owedWords(facts.intended->owed));
    // The lost link is told only when following is on and the follow state was read.
    if (facts.following && facts.follow && !facts.follow->offlineSince.empty())
        parts.push_back(std::string("нет связи с головным офисом с "_cp1251) +
                        officeClockText(facts.follow->offlineSince, facts.now));

    OfficeBar bar;
    // Parts "A" and "Б" become "A; б".
    for (std::size_t i = 0; i < parts.size(); ++i) bar.text += i == 0 ? parts[i] : "; " + lowerFirst(parts[i]);
    for (const std::string* line : {&facts.offer, &facts.journalFault}) {
        if (line->empty()) continue;
        if (!bar.text.empty()) bar.text += "\n";
        bar.text += *line;
    }
    bar.offer = !facts.offer.empty();
    return bar;
}

} // namespace pelunar
