#pragma once
// Server-Sent Events: what happens (office status changes, publications and their
// outcomes, alerts), handed to every page that listens on /api/events as it happens.
// A listener that falls too far behind is let go: its page connects again and reads
// the state afresh.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pelunar::hq {

inline constexpr std::size_t kMaxListeners = 64;
inline constexpr std::size_t kMaxQueuedEvents = 4096;

class EventHub;

class Listener {
public:
    // The next event as the stream's text ("id: 7\nevent: office\ndata: {...}\n\n"),
    // waiting at most `wait`; none when the wait ended without one or the listener was
    // let go (closed() then says so).
    std::optional<std::string> next(std::chrono::milliseconds wait);
    bool closed() const;

private:
    friend class EventHub;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::string> queue_;
    bool closed_ = false;
};

class EventHub {
public:
    // A new listener; none when there are as many as allowed.
    std::shared_ptr<Listener> listen();
    void forget(const std::shared_ptr<Listener>& listener);
    // `type`: "office", "publication", "outcome", "alert"; `json`: one line.
    void publish(const std::string& type, const std::string& json);
    bool anyone() const;
    // Lets every listener go (the service is ending).
    void closeAll();

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Listener>> listeners_;
    std::uint64_t lastId_ = 0;
};

} // namespace pelunar::hq
