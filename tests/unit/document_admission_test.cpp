// What an office asks of a document before it is compared with the last one applied:
// its office, its end, its time of issue, by the office's own clock.
#include <gtest/gtest.h>

#include "headoffice/document_admission.h"
#include "headoffice/rates_document.h"
#include "text/cp1251.h"

namespace pelunar::test {
namespace {

// The office's clock in every case: 2026-12-16T12:00:05+03:00.
constexpr std::int64_t kNow = 1797411605000;

struct Case {
    const char* name;
    const char* office;  // "" : the document names none
    const char* issued;
    const char* expires; // "" : the document names no end
    bool trusted;
    bool recordUnreadable;
    const char* refusal; // a part of it, UTF-8; nullptr: admitted
    const char* problem = nullptr; // admitted, and its status says this
};

const Case kCases[] = {
    {"for_this_office", "kyiv-1", "2026-12-16T09:00:00+03:00", "2026-12-19T09:00:00+03:00", true, false, nullptr},
    {"for_another_office_with_keys", "odesa-2", "2026-12-16T09:00:00+03:00", "2026-12-19T09:00:00+03:00", true, false,
     "Документ выпущен для офиса odesa-2, а не для этого (kyiv-1)"},
    {"for_another_office_without_keys", "odesa-2", "2026-12-16T09:00:00+03:00", "", false, false,
     "выпущен для офиса odesa-2"},
    {"for_no_office_with_keys", "", "2026-12-16T09:00:00+03:00", "2026-12-19T09:00:00+03:00", true, false,
     "В документе нет адреса офиса (office)"},
    // A head office not yet updated: taken, and the status says what it lacks.
    {"for_no_office_without_keys", "", "2026-12-16T09:00:00+03:00", "", false, false, nullptr,
     "документ без адреса офиса"},
    {"no_end_with_keys", "kyiv-1", "2026-12-16T09:00:00+03:00", "", true, false,
     "В документе нет срока действия (expires)"},
    {"no_end_without_keys", "kyiv-1", "2026-12-16T09:00:00+03:00", "", false, false, nullptr},
    {"ends_before_issue_with_keys", "kyiv-1", "2026-12-16T09:00:00+03:00", "2026-12-16T08:59:59+03:00", true, false,
     "Срок действия (expires) раньше времени выпуска (issued)"},
    // A validly signed document of 2001, found at a fresh office.
    {"expired_long_ago_with_keys", "kyiv-1", "2001-03-01T09:00:00+02:00", "2001-03-04T09:00:00+02:00", true, false,
     "Срок действия документа истёк 2001-03-04T09:00:00+02:00"},
    {"expired_without_keys", "kyiv-1", "2026-12-13T09:00:00+03:00", "2026-12-16T12:00:05+03:00", false, false,
     "Срок действия документа истёк"},
    {"ends_in_a_millisecond", "kyiv-1", "2026-12-13T09:00:00+03:00", "2026-12-16T09:00:05.001Z", true, false,
     nullptr},
    {"issued_beyond_the_skew", "kyiv-1", "2026-12-16T12:06:00+03:00", "2026-12-19T09:00:00+03:00", true, false,
     "Документ выпущен на 6 мин. позже часов офиса"},
    {"issued_within_the_skew", "kyiv-1", "2026-12-16T12:05:05+03:00", "2026-12-19T09:00:00+03:00", true, false,
     nullptr},
    // Nothing tells what the boards show: only a document with an end to come.
    {"no_end_and_no_record", "kyiv-1", "2026-12-16T09:00:00+03:00", "", false, true,
     "Запись о применённом документе не читается"},
    {"an_end_and_no_record", "kyiv-1", "2026-12-16T09:00:00+03:00", "2026-12-19T09:00:00+03:00", false, true,
     nullptr},
};

class Admitting : public ::testing::TestWithParam<Case> {};

TEST_P(Admitting, TakesOnlyADocumentForThisOfficeThatHasNotExpired) {
    const Case& c = GetParam();
    std::string json = std::string(R"({"issued": ")") + c.issued + R"(", "rates": [])";
    if (*c.office) json += std::string(R"(, "office": ")") + c.office + "\"";
    if (*c.expires) json += std::string(R"(, "expires": ")") + c.expires + "\"";
    const auto reading = readRatesDocument(json + "}");
    ASSERT_TRUE(reading.document) << cp1251::toUtf8(reading.refusal);

    const Admission admission =
        admitDocument(*reading.document, {"kyiv-1", c.trusted, std::chrono::minutes(5), c.recordUnreadable}, kNow);

    if (c.refusal) {
        EXPECT_FALSE(admission.admitted);
        EXPECT_NE(cp1251::toUtf8(admission.refusal).find(c.refusal), std::string::npos)
            << cp1251::toUtf8(admission.refusal);
        return;
    }
    EXPECT_TRUE(admission.admitted) << cp1251::toUtf8(admission.refusal);
    std::vector<std::string> problems;
    for (const auto& p : admission.problems) problems.push_back(cp1251::toUtf8(p));
    EXPECT_EQ(problems, c.problem ? std::vector<std::string>{c.problem} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Documents, Admitting, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Admitting, AnOfficeNamedWithControlCharactersIsToldWithoutThem) {
    const auto reading = readRatesDocument(
        R"({"office": "a\u001b[2Jb\u0007", "issued": "2026-12-16T09:00:00+03:00", "rates": []})");
    ASSERT_TRUE(reading.document);
    const Admission admission = admitDocument(*reading.document, {"kyiv-1", false, std::chrono::minutes(5), false}, kNow);
    EXPECT_FALSE(admission.admitted);
    EXPECT_NE(cp1251::toUtf8(admission.refusal).find("для офиса a?[2Jb?,"), std::string::npos)
        << cp1251::toUtf8(admission.refusal);
}

} // namespace
} // namespace pelunar::test
