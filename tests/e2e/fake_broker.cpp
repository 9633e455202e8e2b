#include "fake_broker.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace pelunar::e2e {

namespace {

// The test never waits longer than this for the client.
constexpr int kPatienceMs = 20'000;

// Reads exactly `size` bytes, or fails when the peer goes away or keeps silent.
bool readExactly(int fd, std::uint8_t* into, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kPatienceMs) <= 0) return false;
        const ssize_t n = ::read(fd, into + done, size - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

struct Packet {
    std::uint8_t type = 0; // the fixed header's first byte
    std::vector<std::uint8_t> body;
};

std::optional<Packet> readPacket(int fd) {
    Packet packet;
    if (!readExactly(fd, &packet.type, 1)) return std::nullopt;
    std::size_t length = 0;
    for (int shift = 0;; shift += 7) {
        std::uint8_t byte = 0;
        if (shift > 21 || !readExactly(fd, &byte, 1)) return std::nullopt;
        length |= static_cast<std::size_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) break;
    }
    packet.body.resize(length);
    if (length > 0 && !readExactly(fd, packet.body.data(), length)) return std::nullopt;
    return packet;
}

// A client that has gone must not take the test down with SIGPIPE.
void send(int fd, const std::vector<std::uint8_t>& bytes) {
    [[maybe_unused]] const auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

} // namespace

WithholdingBroker::WithholdingBroker(std::size_t expected, std::set<std::string> silentTopics)
    : expected_(expected), silent_(std::move(silentTopics)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener_, 1) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("the fake broker cannot listen");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

WithholdingBroker::~WithholdingBroker() {
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
}

std::vector<std::string> WithholdingBroker::received() {
    if (thread_.joinable()) thread_.join();
    return topics_;
}

void WithholdingBroker::serve() {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, kPatienceMs) <= 0) return;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::vector<std::pair<std::string, std::uint16_t>> held; // topic, packet id
    while (held.size() < expected_) {
        const auto packet = readPacket(fd);
        if (!packet) break;
        const int type = packet->type >> 4;
        if (type == 1) send(fd, {0x20, 0x02, 0x00, 0x00}); // CONNECT: accepted
        if (type == 12) send(fd, {0xD0, 0x00});            // PINGREQ
        if (type == 14) break;                             // DISCONNECT
        if (type != 3) continue;                           // PUBLISH
        const auto& b = packet->body;
        if (b.size() < 2) break;
        const std::size_t topicLength = static_cast<std::size_t>(b[0]) << 8 | b[1];
        if (b.size() < 2 + topicLength + 2) break;
        std::string topic(b.begin() + 2, b.begin() + 2 + static_cast<std::ptrdiff_t>(topicLength));
        const auto id = static_cast<std::uint16_t>(b[2 + topicLength] << 8 | b[3 + topicLength]);
        topics_.push_back(topic);
        held.emplace_back(std::move(topic), id);
    }
    for (const auto& [topic, id] : held)
        if (silent_.count(topic) == 0)
            send(fd, {0x40, 0x02, static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id & 0xFF)});
    // Ends its side, and reads on until the client closes its own: closing with bytes
    // unread would reset the connection, and the client could lose the answers.
    ::shutdown(fd, SHUT_WR);
    std::uint8_t rest[256];
    for (pollfd q{fd, POLLIN, 0}; ::poll(&q, 1, kPatienceMs) > 0 && ::read(fd, rest, sizeof rest) > 0;) {
    }
    ::close(fd);
}

} // namespace pelunar::e2e
