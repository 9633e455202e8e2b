/*
 * Two fake MQTT brokers for the end-to-end tests, each listening on a loopback port the kernel
 * picks and serving from its own thread, which the constructor starts. Both read packets with
 * readPacket: it takes the fixed header's first byte, then the variable-length remaining length,
 * then exactly that many body bytes, and gives up after kPatienceMs of silence. WithholdingBroker
 * serves a single connection and records PUBLISH topics into topics_, which the test reads only
 * after joining the thread. OldBroker accepts connections one after another until stopping_ is
 * set, and guards levels_ with a mutex because the test reads it while the thread runs.
 */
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
    // Loops because read may return fewer bytes than asked. Each round polls first, so a silent
    // peer fails after kPatienceMs instead of blocking, and a read of 0 (the peer closed) or an
    // error also fails.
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

// The remaining length comes seven bits per byte, low bits first, and a set top bit means another
// byte follows. shift takes the values 0, 7, 14 and 21, so at most four length bytes are read and
// a fifth fails the packet. Example: bytes 0xC8 0x01 give 0x48 + (1 << 7) = 200.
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
    // An empty body needs no read, as for PINGREQ and DISCONNECT, whose length is 0.
    if (length > 0 && !readExactly(fd, packet.body.data(), length)) return std::nullopt;
    return packet;
}

// A client that has gone must not take the test down with SIGPIPE.
void send(int fd, const std::vector<std::uint8_t>& bytes) {
    [[maybe_unused]] const auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// A packet: its first byte, the remaining length as MQTT writes it, the body.
std::vector<std::uint8_t> packet(std::uint8_t first, const std::vector<std::uint8_t>& body) {
    // Uses the same seven-bit encoding that readPacket decodes: 200 gives 0xC8 then 0x01. An empty
    // body still gets one 0x00 length byte, because the check comes after the push.
    std::vector<std::uint8_t> bytes{first};
    for (std::size_t rest = body.size();; rest >>= 7) {
        bytes.push_back(static_cast<std::uint8_t>((rest & 0x7F) | (rest > 0x7F ? 0x80 : 0)));
        if (rest <= 0x7F) break;
    }
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

int listenOnLoopback(int& port) {
    // Binding with sin_port left at zero lets the kernel choose a free port, and getsockname then
    // reads that port back into `port`.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("the fake broker cannot listen");
    port = ntohs(address.sin_port);
    return fd;
}

} // namespace

WithholdingBroker::WithholdingBroker(std::size_t expected, std::set<std::string> silentTopics)
    : expected_(expected), silent_(std::move(silentTopics)) {
    // Builds the same loopback listener as listenOnLoopback, with a backlog of one since only one
    // connection is served. The thread starts last, after listener_ and port_ are set, because
    // serve uses listener_ at once.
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

// Joining first lets serve finish its connection before the listener is closed.
WithholdingBroker::~WithholdingBroker() {
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
}

// The join blocks until serve has returned, which also makes its writes to topics_ visible here
// without a lock.
std::vector<std::string> WithholdingBroker::received() {
    if (thread_.joinable()) thread_.join();
    return topics_;
}

// Waits once for a single client. If none comes within kPatienceMs, nothing is recorded and the
// thread ends.
void WithholdingBroker::serve() {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, kPatienceMs) <= 0) return;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::vector<std::pair<std::string, std::uint16_t>> held; // topic, packet id
    // Acknowledgements are collected here, not sent, until expected_ PUBLISH packets are held. The
    // loop also ends early on a read failure, a DISCONNECT or a malformed body, and whatever was
    // held by then is still acknowledged below.
    while (held.size() < expected_) {
        const auto packet = readPacket(fd);
        if (!packet) break;
        const int type = packet->type >> 4;
        if (type == 1) send(fd, {0x20, 0x02, 0x00, 0x00}); // CONNECT: accepted
        if (type == 12) send(fd, {0xD0, 0x00});            // PINGREQ
        if (type == 14) break;                             // DISCONNECT
        if (type == 8 || type == 10) {                     // SUBSCRIBE, UNSUBSCRIBE: granted, nothing retained
            const auto& b = packet->body;
            if (b.size() < 2) break;
            std::vector<std::uint8_t> codes;
            // Counts the topic filters after the two-byte packet id: each entry is a two-byte
            // length and the name, plus one options byte for SUBSCRIBE. Example: body 00 01 00 03
            // 'a' '/' 'b' 01 moves at from 2 to 8, yields one code, and gives the SUBACK 90 03 00
            // 01 00.
            for (std::size_t at = 2; at + 2 <= b.size();) {
                at += 2 + (static_cast<std::size_t>(b[at]) << 8 | b[at + 1]) + (type == 8 ? 1 : 0);
                codes.push_back(0);
            }
            // A SUBACK carries the packet id and one granted code (0) per filter; an UNSUBACK
            // carries only the id.
            const std::size_t length = 2 + (type == 8 ? codes.size() : 0);
            std::vector<std::uint8_t> answer{static_cast<std::uint8_t>(type == 8 ? 0x90 : 0xB0)};
            for (std::size_t rest = length;; rest >>= 7) {
                answer.push_back(static_cast<std::uint8_t>((rest & 0x7F) | (rest > 0x7F ? 0x80 : 0)));
                if (rest <= 0x7F) break;
            }
            answer.insert(answer.end(), {b[0], b[1]});
            if (type == 8) answer.insert(answer.end(), codes.begin(), codes.end());
            send(fd, answer);
            continue;
        }
        // Other packet types, PUBACK among them, are ignored.
        if (type != 3) continue;                           // PUBLISH
        const auto& b = packet->body;
        if (b.size() < 2) break;
        // A PUBLISH body is read as a two-byte topic length, the topic, then a two-byte packet id.
        // The size check covers all of it before any index is used.
        const std::size_t topicLength = static_cast<std::size_t>(b[0]) << 8 | b[1];
        if (b.size() < 2 + topicLength + 2) break;
        std::string topic(b.begin() + 2, b.begin() + 2 + static_cast<std::ptrdiff_t>(topicLength));
        const auto id = static_cast<std::uint16_t>(b[2 + topicLength] << 8 | b[3 + topicLength]);
        topics_.push_back(topic);
        held.emplace_back(std::move(topic), id);
    }
    // Sends a PUBACK (0x40, length 2, packet id) for each held message in arrival order, skipping
    // those whose topic is in silent_.
    for (const auto& [topic, id] : held)
        if (silent_.count(topic) == 0)
            send(fd, {0x40, 0x02, static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id & 0xFF)});
    // Ends its side, and reads on until the client closes its own: closing with bytes
    // unread would reset the connection, and the client could lose the answers.
    ::shutdown(fd, SHUT_WR);
    // The drain ends when the client closes (read returns 0), on an error, or after kPatienceMs
    // without data.
    std::uint8_t rest[256];
    for (pollfd q{fd, POLLIN, 0}; ::poll(&q, 1, kPatienceMs) > 0 && ::read(fd, rest, sizeof rest) > 0;) {
    }
    ::close(fd);
}

// listener_ and port_ are set before the thread starts, for the same reason as in
// WithholdingBroker.
OldBroker::OldBroker(std::string retained) : retained_(std::move(retained)) {
    listener_ = listenOnLoopback(port_);
    thread_ = std::thread([this] { serve(); });
}

OldBroker::~OldBroker() {
    // serve checks stopping_ at least every 100 ms between connections, so the join returns soon
    // after, unless a conversation is still under way.
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
}

// Copied under mutex_, since serve may append at the same time.
std::vector<int> OldBroker::levels() {
    const std::lock_guard lock(mutex_);
    return levels_;
}

// Takes one connection at a time: the next accept happens only after converse returns and the
// socket is closed.
void OldBroker::serve() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        converse(fd);
        ::close(fd);
    }
}

void OldBroker::converse(int fd) {
    for (;;) {
        const auto in = readPacket(fd);
        if (!in) return;
        const auto& b = in->body;
        switch (in->type >> 4) {
        case 1: { // CONNECT: "MQTT", then the protocol level
            // The CONNECT body begins with the two-byte length 00 04, then 'M' 'Q' 'T' 'T', so
            // index 6 is the protocol level. A body too short to hold it records 0 and is refused.
            const int level = b.size() > 6 ? b[6] : 0;
            {
                const std::lock_guard lock(mutex_);
                levels_.push_back(level);
            }
            // Return code 1 refuses the connection, and returning lets serve close it.
            if (level != 4) {
                send(fd, {0x20, 0x02, 0x00, 0x01}); // unacceptable protocol version
                return;
            }
            send(fd, {0x20, 0x02, 0x00, 0x00});
            break;
        }
        case 8: { // SUBSCRIBE one topic: granted QoS 1, then what is kept on it
            // Only the first topic filter is read: bytes 0-1 are the packet id, 2-3 its length,
            // then the name.
            if (b.size() < 5) return;
            const std::size_t length = static_cast<std::size_t>(b[2]) << 8 | b[3];
            if (b.size() < 4 + length) return;
            const std::vector<std::uint8_t> topic(b.begin() + 4, b.begin() + 4 + static_cast<std::ptrdiff_t>(length));
            // Grants QoS 1 for that filter, then sends retained_ as the payload of a PUBLISH on
            // the same topic. First byte 0x31 is type 3 with the retain flag and QoS 0, so no
            // packet id is written between topic and payload.
            send(fd, packet(0x90, {b[0], b[1], 0x01}));
            std::vector<std::uint8_t> publish{b[2], b[3]};
            publish.insert(publish.end(), topic.begin(), topic.end());
            publish.insert(publish.end(), retained_.begin(), retained_.end());
            send(fd, packet(0x31, publish)); // QoS 0, retained
            break;
        }
        case 3: { // PUBLISH: acknowledged when QoS 1
            // QoS is bits 1-2 of the first byte, and only QoS 1 is acknowledged. With QoS 1 the
            // body holds the topic length, the topic and the packet id, hence the check for 4 +
            // length bytes before the id is copied into the PUBACK.
            if (((in->type >> 1) & 3) != 1 || b.size() < 2) break;
            const std::size_t length = static_cast<std::size_t>(b[0]) << 8 | b[1];
            if (b.size() < 4 + length) return;
            send(fd, {0x40, 0x02, b[2 + length], b[3 + length]});
            break;
        }
        case 12: send(fd, {0xD0, 0x00}); break; // PINGREQ
        case 14: return;                        // DISCONNECT
        default: break;
        }
    }
}

} // namespace pelunar::e2e
