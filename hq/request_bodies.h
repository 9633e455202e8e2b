#pragma once
// The bodies the API takes: JSON objects of the members each call names and no other,
// each of its type and within its bounds, read before anything is done with them.
// A body that is not one is refused with the reason (Windows-1251), never guessed at.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelunar::hq {

// A body larger than this is refused before it is read (HTTP 413).
inline constexpr std::size_t kMaxBodyBytes = 1024 * 1024;

template <typename Body>
struct BodyReading {
    std::optional<Body> body;
    std::string problem; // Windows-1251, when there is no body
};

struct LoginBody {
    std::string user;
    std::string password;
};

struct PublishBody {
    std::optional<std::vector<std::string>> offices; // null or absent: by groups, or all
    std::optional<std::vector<std::string>> groups;
    std::vector<std::array<std::string, 3>> rates;   // UTF-8, as they came
    std::optional<std::string> effective;
    std::optional<int> validHours;
};

// A publication to check, not to send, and the office whose boards to show it on.
struct PublishCheckBody {
    PublishBody publish;
    std::optional<std::string> preview;
};

struct OfficeBody {
    std::string office;
    std::string name;
    std::vector<std::string> groups;
};

struct OfficeChangeBody {
    std::optional<std::string> name;
    std::optional<std::vector<std::string>> groups;
};

struct UserBody {
    std::string user;
    std::string role;
    std::string password;
};

struct UserChangeBody {
    std::optional<std::string> role;
    std::optional<std::string> password;
};

BodyReading<LoginBody> readLoginBody(std::string_view text);
BodyReading<PublishBody> readPublishBody(std::string_view text);
BodyReading<PublishCheckBody> readPublishCheckBody(std::string_view text);
BodyReading<OfficeBody> readOfficeBody(std::string_view text);
BodyReading<OfficeChangeBody> readOfficeChangeBody(std::string_view text);
BodyReading<UserBody> readUserBody(std::string_view text);
BodyReading<UserChangeBody> readUserChangeBody(std::string_view text);

} // namespace pelunar::hq
