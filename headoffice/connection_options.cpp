#include "headoffice/connection_options.h"

#include <algorithm>

#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/private_file.h"
#include "text/decimal_text.h"

namespace pelunar {

std::string BrokerAddress::name() const {
    const bool v6 = host.find(':') != std::string::npos;
    return std::string(tls ? "mqtts://" : "mqtt://") + (v6 ? "[" + host + "]" : host) + ":" + decimalText(port);
}

Parsed<BrokerAddress> parseBrokerUrl(const std::string& url) {
    BrokerAddress broker;
    std::string rest;
    if (url.rfind("mqtt://", 0) == 0) {
        rest = url.substr(7);
    } else if (url.rfind("mqtts://", 0) == 0) {
        rest = url.substr(8);
        broker.tls = true;
        broker.port = 8883;
    } else {
        return {std::nullopt, "'" + url + "' is not mqtt://HOST[:PORT] or mqtts://HOST[:PORT]"};
    }
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    const auto colon = rest.rfind(':');
    const bool bracketed = !rest.empty() && rest.front() == '[';
    const auto close = rest.find(']');
    // In a bracketed host a colon counts as the port separator only after ']': "[::1]" keeps all
    // its colons, and "[::1]:9000" gives port 9000.
    if (colon != std::string::npos && (!bracketed || (close != std::string::npos && colon > close))) {
        const auto port = parseInt32(rest.substr(colon + 1));
        if (!port || *port < 1 || *port > 65535)
            return {std::nullopt, "'" + url + "' has no port number from 1 to 65535 after the colon"};
        broker.port = *port;
        rest.resize(colon);
    }
    if (bracketed) {
        // With the port cut off, ']' must end the text: "[::1]x" is refused.
        if (close == std::string::npos || close + 1 != rest.size())
            return {std::nullopt, "'" + url + "' has an unclosed bracket"};
        rest = rest.substr(1, close - 1);
    }
    // A path, query, fragment, user part or space after the host makes the URL name no host.
    if (rest.empty() || rest.find_first_of("/?#@ ") != std::string::npos)
        return {std::nullopt, "'" + url + "' names no host"};
    broker.host = rest;
    return {broker, {}};
}

Parsed<ConnectionOptions> parseConnectionOptions(const ConnectionOptionTexts& texts) {
    ConnectionOptions o;
    const auto address = parseBrokerUrl(texts.broker);
    if (!address.value) return {std::nullopt, "--broker: " + address.problem};
    o.broker = *address.value;
    if (texts.prefix) {
        if (!isTopicLevel(*texts.prefix))
            return {std::nullopt, "--prefix: '" + *texts.prefix +
                                      "' cannot be one level of an MQTT topic (no /, + or #)"};
        o.prefix = *texts.prefix;
    }
    o.user = texts.user;
    if (texts.passwordFile) {
        // A password is accepted only with a user name.
        if (!o.user) return {std::nullopt, "--password-file needs --user"};
        const auto password = readPasswordFile(*texts.passwordFile);
        if (!password.value) return {std::nullopt, "--password-file: " + password.problem};
        o.password = *password.value;
    }
    o.cafile = texts.cafile;
    if (o.cafile && !o.broker.tls) return {std::nullopt, "--cafile is for an mqtts:// broker"};
    return {std::move(o), {}};
}

bool isTopicLevel(const std::string& text) {
    return !text.empty() && text.find_first_of("/+#") == std::string::npos && text.find('\0') == std::string::npos;
}

Parsed<std::vector<std::string>> parseOfficeList(const std::string& utf8) {
    std::vector<std::string> offices;
    // A leading UTF-8 byte order mark is skipped.
    std::size_t start = utf8.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    // The loop runs while start <= size, so a last line without a newline is still read; a final
    // newline yields one empty line, which is skipped.
    for (int line = 1; start <= utf8.size(); ++line) {
        auto end = utf8.find('\n', start);
        if (end == std::string::npos) end = utf8.size();
        std::string id = utf8.substr(start, end - start);
        start = end + 1;
        const auto first = id.find_first_not_of(" \t\r");
        // Blank lines and lines starting with '#' are skipped but still counted, so error line
        // numbers match the file.
        if (first == std::string::npos || id[first] == '#') continue;
        id = id.substr(first, id.find_last_not_of(" \t\r") + 1 - first);
        if (!isTopicLevel(id))
            return {std::nullopt, "line " + decimalText(line) + ": '" + id +
                                      "' cannot be one level of an MQTT topic (no /, + or #)"};
        // A repeated office is kept once, at its first place.
        if (std::find(offices.begin(), offices.end(), id) == offices.end()) offices.push_back(std::move(id));
    }
    return {std::move(offices), {}};
}

Parsed<std::string> readPasswordFile(const std::string& path) {
    if (!fileExists(path)) return {std::nullopt, "cannot open " + path};
    // Permissions are checked before the file is read, so a readable but shared file is refused
    // without its content being loaded.
    if (othersMayAccess(path))
        return {std::nullopt, path + " may be read by others than its owner; make it private (chmod 600)"};
    try {
        std::string text = readWholeFile(path);
        // Only the first line is the password: "secret\r\nmore" gives "secret"; an empty file
        // gives an empty password.
        if (const auto end = text.find_first_of("\r\n"); end != std::string::npos) text.resize(end);
        return {text, {}};
    } catch (const Error& e) {
        return {std::nullopt, e.what()};
    }
}

} // namespace pelunar
