#include "platform/win32/follow_window.h"

#include <vector>

namespace pelunar::win32 {

namespace {

constexpr wchar_t kWindowClass[] = L"PelunarFollow";
// The program's own message: its work is over, the window goes.
constexpr UINT kWindowEnds = WM_APP + 1;
// Windows lets a program hold a session's end back for about five seconds before it
// offers the user to end it.
constexpr DWORD kSessionEndGraceMs = 4500;
// How long `--autostart off` waits for the followers it asked to end.
constexpr DWORD kCloseWaitMs = 5000;

// The titles are the logon entries' names: ASCII.
std::wstring widened(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

HANDLE newEvent() { return ::CreateEventW(nullptr, TRUE, FALSE, nullptr); }

} // namespace

FollowWindow::FollowWindow(const std::string& name)
    : stopEvent_(newEvent()), doneEvent_(newEvent()), readyEvent_(newEvent()) {
    // One name, one program: a mutex of the session, held while this one lives.
    instance_.reset(::CreateMutexW(nullptr, FALSE, (L"Local\\" + widened(name)).c_str()));
    first_ = !instance_ || ::GetLastError() != ERROR_ALREADY_EXISTS;
    if (!first_ || !stopEvent_ || !doneEvent_ || !readyEvent_) return;
    thread_ = std::thread([this, title = widened(name)] { run(title); });
    ::WaitForSingleObject(readyEvent_.get(), INFINITE);
}

FollowWindow::~FollowWindow() {
    finished();
    if (const HWND window = window_.load()) ::PostMessageW(window, kWindowEnds, 0, 0);
    if (thread_.joinable()) thread_.join();
}

void FollowWindow::wait(std::chrono::milliseconds wait) const {
    const auto ms = static_cast<DWORD>(wait.count());
    // Without its event (the system had none to give) a wait is still a wait.
    if (stopEvent_)
        ::WaitForSingleObject(stopEvent_.get(), ms);
    else
        ::Sleep(ms);
}

void FollowWindow::finished() {
    if (doneEvent_) ::SetEvent(doneEvent_.get());
}

void FollowWindow::requestStop(bool sessionEnds) {
    // The first request names the reason.
    if (!stop_.load()) sessionEnds_.store(sessionEnds);
    stop_.store(true);
    ::SetEvent(stopEvent_.get());
}

// The window lives on a thread of its own, so that it answers the system while the
// program's thread writes boards.
void FollowWindow::run(const std::wstring& title) {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowClass;
    ::RegisterClassExW(&windowClass);
    // A top-level window: a message-only one is not told of the session's end.
    const HWND window = ::CreateWindowExW(0, kWindowClass, title.c_str(), WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                          nullptr, instance, this);
    window_.store(window);
    ::SetEvent(readyEvent_.get());
    if (window == nullptr) return;
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

LRESULT CALLBACK FollowWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto* self = reinterpret_cast<FollowWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_QUERYENDSESSION:
        // The session may end: nothing of ours needs the user.
        return TRUE;
    case WM_ENDSESSION:
        // The process ends once this returns; the board being written is finished first.
        if (wParam != FALSE && self != nullptr) {
            self->requestStop(true);
            ::WaitForSingleObject(self->doneEvent_.get(), kSessionEndGraceMs);
        }
        return 0;
    case WM_CLOSE:
        if (self != nullptr) self->requestStop(false);
        return 0;
    case kWindowEnds:
        ::DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        ::PostQuitMessage(0);
        return 0;
    default:
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

int closeFollowWindows(const std::optional<std::string>& name) {
    const std::wstring title = name ? widened(*name) : std::wstring();
    std::vector<Unique<EventTraits>> processes;
    int asked = 0;
    HWND window = nullptr;
    while ((window = ::FindWindowExW(nullptr, window, kWindowClass, name ? title.c_str() : nullptr)) != nullptr) {
        DWORD processId = 0;
        ::GetWindowThreadProcessId(window, &processId);
        // A program never waits for itself to end.
        if (processId != ::GetCurrentProcessId()) {
            if (const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, processId)) processes.emplace_back(process);
        }
        ::PostMessageW(window, WM_CLOSE, 0, 0);
        ++asked;
    }
    // Gone, not only asked: the uninstaller removes their program next.
    const DWORD start = ::GetTickCount();
    for (const auto& process : processes) {
        const DWORD spent = ::GetTickCount() - start;
        ::WaitForSingleObject(process.get(), spent < kCloseWaitMs ? kCloseWaitMs - spent : 0);
    }
    return asked;
}

} // namespace pelunar::win32
