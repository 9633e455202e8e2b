/*
 * Reads and writes the follower's record of the document it last applied, as plain lines: the
 * issue time, then optional "pending" and "took" lines of board numbers from 1, held in memory as
 * sets of indices from 0. readRecordAt wraps readAppliedRecord and turns a read error, or an issue
 * time too far ahead of the office clock, into an `unreadable` sentence. recordedBoards and
 * recordStatusJson build board results and a status JSON from a record alone. rememberApplied
 * hands the record, document and status to a single writeWholeFiles call.
 */
#include "headoffice/applied_record.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "files/office_paths.h"
#include "headoffice/document_apply.h"
#include "headoffice/rates_document.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "text/cp1251_literal.h"
#include "text/decimal_text.h"

namespace pelunar {

namespace {

constexpr std::string_view kPending = "pending";
constexpr std::string_view kTook = "took";

// "<word> 1 2 3": the numbers as board indices from 0; nothing when the word differs.
std::set<int> boardsOn(const std::string& line, std::string_view word) {
    std::set<int> boards;
    // A line that does not begin with the word gives an empty set, so a missing second or third
    // line reads as no boards.
    if (!line.starts_with(word)) return boards;
    std::size_t from = word.size();
    while (from < line.size()) {
        const auto start = line.find_first_not_of(' ', from);
        if (start == std::string::npos) break;
        const auto end = line.find(' ', start);
        const auto number = parseInt32(std::string_view(line).substr(start, end == std::string::npos ? std::string::npos : end - start));
        // Tokens that do not parse and numbers below 1 are skipped: "pending 3 0 x 3" gives {2},
        // the repeated 3 collapsing in the set.
        if (number && *number >= 1) boards.insert(*number - 1);
        from = end == std::string::npos ? line.size() : end;
    }
    return boards;
}

std::string boardsLine(std::string_view word, const std::set<int>& boards) {
    std::string line(word);
    // The set writes its boards in ascending order and from 1: {0, 4} with "took" gives "took 1
    // 5\n".
    for (const int board : boards) line += " " + decimalText(board + 1);
    return line + "\n";
}

std::string nextLine(const std::string& text, std::size_t& from) {
    const auto end = text.find('\n', from);
    std::string line = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
    from = end == std::string::npos ? text.size() : end + 1;
    // A trailing CR is dropped, so a file saved with CRLF line ends reads the same; once past the
    // end, `from` stays at text.size() and later calls return empty lines.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

} // namespace

std::optional<AppliedRecord> readAppliedRecord(const std::string& folder) {
    const std::string path = officeFilePath(folder, kLastAppliedFile);
    if (!pathExists(path)) return std::nullopt;
    const std::string text = readWholeFile(path);
    std::size_t at = 0;
    AppliedRecord record;
    record.issued = nextLine(text, at);
    // Only the first line is checked; a damaged second or third line reduces to empty sets rather
    // than raising Error.
    if (!instantOf(record.issued))
        throw Error(std::string("Файл "_cp1251) + kLastAppliedFile +
                    std::string(" повреждён: в нём нет времени выпуска документа"_cp1251));
    record.pendingBoards = boardsOn(nextLine(text, at), kPending);
    record.tookBoards = boardsOn(nextLine(text, at), kTook);
    return record;
}

std::optional<std::string> readAppliedDocument(const std::string& folder) {
    const std::string path = officeFilePath(folder, kAppliedDocumentFile);
    // A read failure is swallowed here, so a kept document that cannot be read looks the same as
    // none.
    try {
        if (fileExists(path)) return readWholeFile(path);
    } catch (const Error&) {
    }
    return std::nullopt;
}

std::optional<std::string> readAppliedStatus(const std::string& folder) {
    const std::string path = officeFilePath(folder, kAppliedStatusFile);
    try {
        if (fileExists(path)) return readWholeFile(path);
    } catch (const Error&) {
    }
    return std::nullopt;
}

void rememberApplied(const std::string& folder, const AppliedRecord& record, const std::string& document,
                     const std::string& status) {
    std::string text = record.issued + "\n";
    // The two board lines are written only together and only while some board is pending; once
    // none is, the file shrinks to the first line, which readers take as every board took.
    if (!record.pendingBoards.empty()) text += boardsLine(kPending, record.pendingBoards) + boardsLine(kTook, record.tookBoards);
    std::vector<std::pair<std::string, std::string>> files;
    // An empty document or status stays out of the batch, so the file already kept is not touched.
    if (!document.empty()) files.emplace_back(officeFilePath(folder, kAppliedDocumentFile), document);
    if (!status.empty()) files.emplace_back(officeFilePath(folder, kAppliedStatusFile), status);
    files.emplace_back(officeFilePath(folder, kLastAppliedFile), std::move(text));
    writeWholeFiles(files);
}

RecordReading readRecordAt(const std::string& folder, std::int64_t now, std::chrono::minutes maxSkew) {
    RecordReading reading;
    try {
        reading.record = readAppliedRecord(folder);
    } catch (const Error& e) {
        reading.unreadable = officeFileProblem(e.what());
        return reading;
    }
    if (!reading.record) return reading;
    const auto at = instantOf(reading.record->issued);
    // readAppliedRecord has already refused a time it cannot parse, so `at` is set here.
    const std::int64_t ahead = at ? *at - now : 0;
    if (ahead > std::chrono::duration_cast<std::chrono::milliseconds>(maxSkew).count()) {
        // The lead is rounded up to whole minutes: with maxSkew of 5 minutes, 300001 ms ahead
        // gives (300001 + 59999) / 60000 = 6.
        reading.unreadable = std::string("Файл "_cp1251) + kLastAppliedFile + std::string(" датирован на "_cp1251) +
                             decimalText((ahead + 59'999) / 60'000) + std::string(" мин. позже часов офиса"_cp1251);
        // The record is dropped, so the reading carries only the explanation.
        reading.record.reset();
    }
    return reading;
}

std::vector<BoardResult> recordedBoards(const AppliedRecord& record) {
    std::vector<BoardResult> boards;
    // Boards that took become Done and pending ones LinkError; the sort then merges the two runs
    // by index, so took {2} and pending {0} give board 1 as LinkError, then board 3 as Done.
    for (const int b : record.tookBoards) boards.push_back({b, decimalText(b + 1), Outcome::Done, {}});
    for (const int b : record.pendingBoards) boards.push_back({b, decimalText(b + 1), Outcome::LinkError, {}});
    std::sort(boards.begin(), boards.end(),
              [](const BoardResult& a, const BoardResult& b) { return a.boardIndex < b.boardIndex; });
    return boards;
}

std::string recordStatusJson(const AppliedRecord& record) {
    const DocumentStatus status{record.issued, {}, false, {}, recordedBoards(record)};
    if (!record.pendingBoards.empty()) return statusDocumentJson(status);
    // A record of the first line alone is a document every board took: which boards
    // those were, it does not say.
    auto json = nlohmann::json::parse(statusDocumentJson(status));
    json["result"] = resultWord(DocumentResult::Applied);
    // error_handler_t::replace makes dump substitute bytes that are not valid UTF-8 rather than
    // throw, so a record whose `issued` is not UTF-8 still gives a status.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::string> lastAppliedIssued(const std::string& folder) {
    const auto record = readAppliedRecord(folder);
    if (!record) return std::nullopt;
    return record->issued;
}

// Both sets are empty, so only the first line is written.
void rememberApplied(const std::string& folder, const std::string& issued) { rememberApplied(folder, AppliedRecord{issued, {}, {}}); }

} // namespace pelunar
