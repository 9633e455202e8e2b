/*
 * Hands each event to the queue of every listener, formatted once as the stream's text under the
 * next id, with each listener's queue guarded by its own mutex while the hub's is held. A page's
 * thread waits in next() on its listener. publish() lets go of a listener whose queue already
 * holds kMaxQueuedEvents: it clears the queue and marks it closed. closeAll() marks every listener
 * closed when the service ends.
 */
#include "hq/events.h"

#include <algorithm>

namespace pelunar::hq {

std::optional<std::string> Listener::next(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    // Wakes on an event or on the listener being let go; when the wait runs out first, the queue
    // is still empty and none is returned.
    arrived_.wait_for(lock, wait, [&] { return !queue_.empty() || closed_; });
    if (queue_.empty()) return std::nullopt;
    std::string event = std::move(queue_.front());
    queue_.pop_front();
    return event;
}

bool Listener::closed() const {
    const std::lock_guard lock(mutex_);
    // Reads closed only once everything queued before is read; a listener let go for falling
    // behind has its queue cleared, so it reads closed at once.
    return closed_ && queue_.empty();
}

std::shared_ptr<Listener> EventHub::listen() {
    const std::lock_guard lock(mutex_);
    if (listeners_.size() >= kMaxListeners) return nullptr;
    listeners_.push_back(std::make_shared<Listener>());
    return listeners_.back();
}

void EventHub::forget(const std::shared_ptr<Listener>& listener) {
    const std::lock_guard lock(mutex_);
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void EventHub::publish(const std::string& type, const std::string& json) {
    const std::lock_guard lock(mutex_);
    const std::string text = "id: " + std::to_string(++lastId_) + "\nevent: " + type + "\ndata: " + json + "\n\n";
    for (auto it = listeners_.begin(); it != listeners_.end();) {
        Listener& listener = **it;
        bool dropped = false;
        {
            const std::lock_guard queued(listener.mutex_);
            if (listener.queue_.size() >= kMaxQueuedEvents) {
                listener.closed_ = dropped = true;
                listener.queue_.clear();
            } else {
                listener.queue_.push_back(text);
            }
        }
        listener.arrived_.notify_one();
        if (dropped) {
            it = listeners_.erase(it);
        } else {
            ++it;
        }
    }
}

bool EventHub::anyone() const {
    const std::lock_guard lock(mutex_);
    return !listeners_.empty();
}

void EventHub::closeAll() {
    const std::lock_guard lock(mutex_);
    for (const auto& listener : listeners_) {
        {
            const std::lock_guard queued(listener->mutex_);
            listener->closed_ = true;
        }
        listener->arrived_.notify_all();
    }
    listeners_.clear();
}

} // namespace pelunar::hq
