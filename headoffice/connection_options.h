#pragma once
#include <optional>
#include <string>
#include <vector>

namespace pelunar {

// Where the broker is: mqtt://HOST[:PORT] (1883) or mqtts://HOST[:PORT] (8883, TLS).
struct BrokerAddress {
    std::string host;
    int port = 1883;
    bool tls = false;

    // As the messages name it, with the port always shown.
    std::string name() const;
};

// What the head office connection needs to reach the broker and the office's topics.
struct ConnectionOptions {
    BrokerAddress broker;
    std::string office;
    std::string prefix = "pelunar";
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> cafile;

    // <prefix>/<office>/<leaf>: rates, status, online.
    std::string topic(const std::string& leaf) const { return topicOf(office, leaf); }
    std::string topicOf(const std::string& anOffice, const std::string& leaf) const {
        return prefix + "/" + anOffice + "/" + leaf;
    }
};

// A parsed text, or why it is not one (English, for the command line).
template <typename T>
struct Parsed {
    std::optional<T> value;
    std::string problem;
};

// The connection's options as a command line gives them, before they are checked.
struct ConnectionOptionTexts {
    std::string broker;
    std::optional<std::string> prefix;
    std::optional<std::string> user;
    std::optional<std::string> passwordFile;
    std::optional<std::string> cafile;
};

// The options checked and the password read from its file, for every program that
// connects to the broker; the problem names the option it is about (--broker: ...).
// The office is left to the program: not every one has one.
Parsed<ConnectionOptions> parseConnectionOptions(const ConnectionOptionTexts& texts);

// The broker's URL; an IPv6 address comes in brackets ([::1]:1883).
Parsed<BrokerAddress> parseBrokerUrl(const std::string& url);
// True when `text` can be one level of a topic: not empty, no '/', '+', '#' or NUL.
bool isTopicLevel(const std::string& text);
// The offices of an office list: one ID a line, blanks around it dropped; blank lines
// and lines whose first character is '#' are passed over; an ID given again counts
// once. UTF-8 (a byte order mark is allowed). Each ID must be one level of a topic; the
// problem names the first line that is not, by its number.
Parsed<std::vector<std::string>> parseOfficeList(const std::string& utf8);
// The first line of a password file that only its owner may read; a file others can
// read is refused, as a password others can read is no secret.
Parsed<std::string> readPasswordFile(const std::string& path);

} // namespace pelunar
