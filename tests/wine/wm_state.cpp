// The one thing of a window manager that wine waits for, on the window tests' bare
// virtual display: each top-level window's WM_STATE, kept as a window manager keeps it
// (NormalState while mapped, WithdrawnState once unmapped). Wine's X11 driver hides a
// captioned window only after the window manager has acknowledged it, and without one
// waits 2 s for that every time a dialog, a message box or a file dialog closes.
// Nothing else a window manager does is done: no frame, no reparenting, no moves, no
// focus, so a window's X window stays its client area.
//
//     wm-state
//
// Prints "ready" once it watches the display named by DISPLAY, then runs until the
// display goes away or it is terminated.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>

namespace {

// ICCCM 4.1.3.1.
constexpr long kWithdrawnState = 0;
constexpr long kNormalState = 1;

void setState(Display* display, Atom wmState, Window window, long state) {
    const long value[2] = {state, None};
    XChangeProperty(display, window, wmState, wmState, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(value), 2);
    XFlush(display);
}

// A window may be gone by the time its event is read.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

} // namespace

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "wm-state: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(ignoreErrors);
    const Window root = DefaultRootWindow(display);
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        switch (event.type) {
        case MapNotify:
            if (!event.xmap.override_redirect && event.xmap.event == root)
                setState(display, wmState, event.xmap.window, kNormalState);
            break;
        case UnmapNotify:
            // The window itself tells the root when it withdraws (ICCCM 4.1.4); a plain
            // unmap is seen here as well.
            if (event.xunmap.event == root) setState(display, wmState, event.xunmap.window, kWithdrawnState);
            break;
        default: break;
        }
    }
}
