#pragma once
// What an office says of itself on the broker: its status document (the follower's
// statusDocumentJson) and its online flag. Whatever arrives is bounded and checked
// before anything of it is kept: an office, or whoever writes in its name, may send
// anything.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelunar::hq {

// A status larger than this is not read (a follower's is a few hundred bytes).
inline constexpr std::size_t kMaxStatusBytes = 64 * 1024;
inline constexpr std::size_t kMaxStatusText = 1024;  // bytes of one text, escaped
inline constexpr std::size_t kMaxStatusTime = 64;    // bytes of a time
inline constexpr std::size_t kMaxStatusProblems = 32;
inline constexpr std::size_t kMaxStatusBoards = 64;
inline constexpr std::size_t kMaxShownRows = 255;   // a document's rows at most
inline constexpr std::size_t kMaxShownText = 255;   // bytes of one shown text
inline constexpr int kMaxBoardPositions = 255;

struct BoardState {
    int board = 0;       // as the office numbers it, from 1
    std::string name;    // the board's label
    std::string result;  // the journal's word: "выполнено", "ошибка связи", ...
    bool written = false;
    bool failed = false; // neither written nor skipped
    // What the board was sent, when the office says: its positions of one value, and
    // one row a currency it shows (name, buy, sell), the rates cut to those positions
    // as the frame carried them; whether reading the board back found them there.
    // Followers from before say none of it.
    int positions = 0;
    std::vector<std::array<std::string, 3>> shown;
    bool verified = false;
    bool operator==(const BoardState&) const = default;
};

// A document the office refused, beside the one it applied.
struct StatusRefusal {
    std::string issued; // the refused document's, or empty when it had none
    std::string time;
    std::string reason;
    bool operator==(const StatusRefusal&) const = default;
};

// A document held until its time.
struct StatusPending {
    std::string issued;
    std::string effective;
    bool operator==(const StatusPending&) const = default;
};

// Every text here is UTF-8 with control characters and broken bytes escaped
// (untrusted_text.h), cut to its bound.
struct OfficeStatus {
    bool readable = false;  // false: not JSON, not an object, or too big; only `result` says so
    std::string issued;     // the document applied last
    std::string applied;    // when
    std::string result;     // applied, partial, failed, refused; "unreadable"; anything else as it came
    std::vector<std::string> problems;
    std::vector<BoardState> boards;
    std::string key;        // the key that signed it, when it was signed
    bool verified = false;  // and whether the office checked that signature
    std::string expires;    // when the document applied stops being valid, when the office says
    std::optional<StatusRefusal> refused;
    std::optional<StatusPending> pending;
    bool operator==(const OfficeStatus&) const = default;

    int written() const;
    int failed() const;
};

// Never throws: a status, readable or not.
OfficeStatus readOfficeStatus(std::string_view payload);

// The status as the record keeps it: JSON that readOfficeStatus reads back to the same.
std::string storedStatusJson(const OfficeStatus& status);

// "1" online, "0" offline; none for anything else.
std::optional<bool> readOnlineFlag(std::string_view payload);

// The office and the leaf ("status", "online") of <prefix>/<office>/<leaf>; none for
// any other topic.
struct StatusTopic {
    std::string office;
    std::string leaf;
};
std::optional<StatusTopic> splitStatusTopic(std::string_view prefix, std::string_view topic);

} // namespace pelunar::hq
