// A chain of N offices in one program, for the console's benchmark: each says it is
// online and has applied a document to its two boards (a few are offline, a few had a
// board fail), retained, as N followers would. Then, for each office ID read on
// standard input, that office reports a new document applied, and the moment it was
// sent goes to standard output (milliseconds since 1970), for the page's time to show
// it to be measured against.
//
//   console_offices BROKER_PORT PREFIX N
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "headoffice/mqtt/mqtt_transport.h"
#include "headoffice/rates_document.h"

using namespace pelunar;
using nlohmann::json;

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "console_offices: %s\n", what.c_str());
    std::exit(1);
}

long long nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

json board(int number, int positions, bool written, const std::string& buy, const std::string& sell) {
    json b = {{"board", number}, {"label", std::to_string(number)}, {"result", written ? "выполнено" : "ошибка связи"}};
    if (written) {
        // Every rate here takes four positions (the point shares its digit's): a board of
        // five shows a dark one after it.
        const auto pad = [positions](const std::string& t) { return positions > 4 ? t + " " : t; };
        b["positions"] = positions;
        b["shown"] = {{"Доллар США", pad(buy), pad(sell)}, {"Евро", pad("99.10"), pad("99.90")}};
        b["verified"] = number == 1;
    }
    return b;
}

std::string status(int office, long long at, bool failing) {
    const std::string issued = timestampText(at, 0);
    const std::string buy = "92." + std::to_string(10 + office % 90), sell = "94." + std::to_string(10 + office % 90);
    return json{{"issued", issued},
                {"applied", issued},
                {"result", failing ? "partial" : "applied"},
                {"problems", json::array()},
                {"boards", {board(1, 5, true, buy, sell), board(2, 4, !failing, buy, sell)}}}
        .dump();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) fail("usage: console_offices BROKER_PORT PREFIX N");
    const std::string prefix = argv[2];
    const int offices = std::atoi(argv[3]);
    ConnectionOptions options;
    options.broker.host = "127.0.0.1";
    options.broker.port = std::atoi(argv[1]);
    options.prefix = prefix;
    const MqttLibrary library;
    MqttTransport transport(options, MqttSession{});
    std::string reason;
    if (!transport.connect(reason)) fail(reason);
    for (int i = 0; i < 100 && !transport.online(); ++i) transport.service(std::chrono::milliseconds(50), reason);
    if (!transport.online()) fail("no broker: " + reason);

    const long long start = nowMs();
    std::vector<TopicMessage> messages;
    for (int i = 0; i < offices; ++i) {
        const std::string topic = prefix + "/O" + std::to_string(i);
        // One office in fifty is away, one in a hundred had board 2 fail.
        messages.push_back({topic + "/online", i % 50 == 7 ? "0" : "1"});
        messages.push_back({topic + "/status", status(i, start - 60'000, i % 100 == 3)});
    }
    const auto acknowledged = transport.publishAll(messages, std::chrono::seconds(30), reason);
    for (const bool ok : acknowledged)
        if (!ok) fail("not every status was taken: " + reason);
    std::cout << "ready" << std::endl;

    for (std::string office; std::getline(std::cin, office);) {
        const long long at = nowMs();
        const int number = std::atoi(office.c_str() + 1);
        if (!transport.publish(prefix + "/" + office + "/status", status(number, at, false), std::chrono::seconds(10),
                               reason))
            fail("publish: " + reason);
        std::cout << at << std::endl;
    }
    return 0;
}
