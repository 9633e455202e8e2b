#pragma once
#include <windows.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/win32/win32_handles.h"

namespace pelunar::win32 {

// An event: its maker reports failure as a null handle.
struct EventTraits {
    using Value = HANDLE;
    static Value none() { return nullptr; }
    static void free(Value value) { ::CloseHandle(value); }
};

// The follow program's window, never shown: a program without a console hears the end
// of the user's session (log-off, shutdown: WM_QUERYENDSESSION, WM_ENDSESSION) and a
// request to close (WM_CLOSE, as taskkill and `pelunarctl follow --autostart off` send
// it) only through a window. Either becomes a stop request. At the session's end the
// window holds the system back until the program has finished (the board being
// written is done), for at most a few seconds.
class FollowWindow {
public:
    // `name`: the logon entry's name, which is the window's title, so that the
    // follower of one folder can be asked to end.
    explicit FollowWindow(const std::string& name);
    ~FollowWindow();
    FollowWindow(const FollowWindow&) = delete;
    FollowWindow& operator=(const FollowWindow&) = delete;

    // False when the window could not be made: then nothing but the program's own end
    // stops it.
    bool valid() const { return window_.load() != nullptr; }
    // False when a follow program of the same name runs already in this session: two
    // would take turns at the same boards.
    bool first() const { return first_; }
    bool stopRequested() const { return stop_.load(); }
    // True when the stop request is the session's end rather than a request to close.
    bool sessionEnds() const { return sessionEnds_.load(); }
    // Waits `wait`, less when a stop is requested meanwhile.
    void wait(std::chrono::milliseconds wait) const;
    // The program's work is over: a session's end may go on.
    void finished();

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void run(const std::wstring& title);
    void requestStop(bool sessionEnds);

    Unique<EventTraits> instance_;
    bool first_ = true;
    std::atomic<bool> stop_{false};
    std::atomic<bool> sessionEnds_{false};
    std::atomic<HWND> window_{nullptr};
    Unique<EventTraits> stopEvent_;
    Unique<EventTraits> doneEvent_;
    Unique<EventTraits> readyEvent_;
    std::thread thread_;
};

// Asks the follow programs of this session to end, the one named or every one, and
// waits a few seconds for their windows to go. How many were asked.
int closeFollowWindows(const std::optional<std::string>& name);

} // namespace pelunar::win32
