#pragma once
// A real mosquitto for the head office link's end-to-end tests: the chain's users with
// passwords of their own and the access rules an installation gives them.
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "processes.h"
#include "temp_folder.h"

namespace pelunar::e2e {

inline constexpr const char* kMosquitto = "/usr/sbin/mosquitto";
inline constexpr const char* kMosquittoPasswd = "/usr/bin/mosquitto_passwd";
inline constexpr const char* kMosquittoPub = "/usr/bin/mosquitto_pub";
inline constexpr const char* kMosquittoSub = "/usr/bin/mosquitto_sub";
inline constexpr const char* kOpenssl = "/usr/bin/openssl";

// Waits until `ready` holds; false after `limit`.
template <typename Ready>
bool waitFor(Ready ready, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The password of a chain user in these tests.
inline std::string chainPassword(const std::string& user) { return user + "-secret"; }

// Writes the broker's password file, access rules and configuration into `folder`:
// every office reads only its own rates and writes only its own status and online
// topics; `head` writes every office's rates and reads everything.
inline void writeChainBroker(const test::TempFolder& folder, int port, const std::vector<std::string>& users,
                             const std::string& head) {
    folder.write("passwd", "");
    for (const auto& user : users) {
        const auto r = runProgram({kMosquittoPasswd, "-b", folder.file("passwd"), user, chainPassword(user)},
                                  folder.path(), {});
        if (r.status != 0) throw std::runtime_error("mosquitto_passwd: " + r.err);
    }
    folder.write("acl", "pattern read pelunar/%u/rates\n"
                        "pattern write pelunar/%u/status\n"
                        "pattern write pelunar/%u/online\n"
                        "user " + head + "\n"
                        "topic write pelunar/+/rates\n"
                        "topic read pelunar/#\n");
    // Started as root, mosquitto would become a user who cannot read this folder.
    folder.write("mosquitto.conf", "user root\n"
                                   "listener " + std::to_string(port) + " 127.0.0.1\n"
                                   "allow_anonymous false\n"
                                   "password_file " + folder.file("passwd") + "\n"
                                   "acl_file " + folder.file("acl") + "\n"
                                   "persistence false\n"
                                   "log_dest stderr\n"
                                   "log_type error\n");
}

// Starts the mosquitto `folder` configures and waits until it takes connections.
inline std::unique_ptr<RunningProgram> startChainBroker(const test::TempFolder& folder, int port) {
    auto process = std::make_unique<RunningProgram>(
        std::vector<std::string>{kMosquitto, "-c", folder.file("mosquitto.conf")}, folder.path(),
        std::map<std::string, std::string>{});
    if (!waitFor([&] { return accepting(port); }, std::chrono::seconds(10)))
        throw std::runtime_error("mosquitto did not start: " + process->finish(std::chrono::seconds(1)).err);
    return process;
}

} // namespace pelunar::e2e
