// Runnable by hand under an X server (Xvfb): acts on the top-level window of a process
// on top (found by its _NET_WM_PID), the way a user at the window would.
//   x_window_tool PID title             waits for the window, prints its title
//   x_window_tool PID wait-title TEXT   waits until the title contains TEXT
//   x_window_tool PID close             asks the window to close (WM_DELETE_WINDOW)
//   x_window_tool PID keys KEY...       types keys into it (X key names: Tab, space; with
//                                       modifiers Control+Left, Shift+Tab, Alt+F4; an
//                                       upper-case letter is typed with Shift)
//   x_window_tool PID type TEXT         types the ASCII text TEXT into it, key by key
//   x_window_tool PID hold KEY COUNT    holds KEY down: COUNT presses, then a release; each
//                                       repeat a release and a press of the same server
//                                       time, together, as the X server repeats a held key
//   x_window_tool PID close-by KEY...   types keys into it (a message box) that close it;
//                                       once it is unmapped, gives the X focus to the window
//                                       it was transient for, or else to the process's
//                                       window then on top, as a window manager does when
//                                       the window with the focus closes (exit code 1 when
//                                       it did not close within 10 s)
//   x_window_tool PID away MS           another client takes the keyboard: a window of the
//                                       tool's own has the X focus for MS milliseconds,
//                                       then the window of the process on top gets it back
//                                       (a user who switched to another program and back)
// Every key event carries the X server's time at which it is sent, as the server's own
// do: a client tells a repeat from a new press by that time. Each waits up to 60 s for
// the window; exit code 1 when it did not come.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

std::optional<long> window_pid(Display* display, Window window) {
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long rest = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &rest, &data) != Success ||
        data == nullptr) {
        return std::nullopt;
    }
    std::optional<long> pid;
    if (format == 32 && count == 1) {
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    }
    XFree(data);
    return pid;
}

std::string window_title(Display* display, Window window) {
    const Atom name_atom = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long rest = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, name_atom, 0, 4096, False, utf8, &type, &format, &count,
                           &rest, &data) == Success &&
        data != nullptr) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return title;
}

// Whether `window` is a mapped top-level window of the process that has a title.
bool shown_window_of(Display* display, Window window, long pid) {
    XWindowAttributes attributes{};
    return window_pid(display, window) == pid &&
           XGetWindowAttributes(display, window, &attributes) &&
           attributes.map_state == IsViewable && !window_title(display, window).empty();
}

// The mapped top-level window of the process that has a title.
std::optional<Window> find_window(Display* display, long pid) {
    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) {
        return std::nullopt;
    }
    // The children come bottom first: the last one found is the window on top (a
    // dialog over its main window), where the keyboard of a user goes.
    std::optional<Window> found;
    for (unsigned int i = 0; i < count; ++i) {
        if (shown_window_of(display, children[i], pid)) {
            found = children[i];
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

std::optional<Window> wait_for(Display* display, long pid, const char* title_part) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
        if (auto window = find_window(display, pid)) {
            if (title_part == nullptr ||
                window_title(display, *window).find(title_part) != std::string::npos) {
                return window;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
}

// The X server's time now: that of a property change on a window of the tool's own
// (the one way a client reads the server's clock).
class ServerClock {
public:
    explicit ServerClock(Display* display)
        : display_(display),
          window_(XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, InputOnly,
                                CopyFromParent, 0, nullptr)),
          atom_(XInternAtom(display, "ZUD_X_WINDOW_TOOL_TIME", False)) {
        XSelectInput(display, window_, PropertyChangeMask);
    }
    ~ServerClock() { XDestroyWindow(display_, window_); }
    ServerClock(const ServerClock&) = delete;
    ServerClock& operator=(const ServerClock&) = delete;

    Time now() {
        const unsigned char nothing = 0;
        XChangeProperty(display_, window_, atom_, XA_INTEGER, 8, PropModeReplace, &nothing, 0);
        XEvent event{};
        XWindowEvent(display_, window_, PropertyChangeMask, &event);
        return event.xproperty.time;
    }

private:
    Display* display_;
    Window window_;
    Atom atom_;
};

// One press or release of the key `symbol` (with Shift where the symbol needs it), at
// the server time `time`; sent at once unless `flush` is false (the release of a
// repeat goes out with its press).
void send_key_event(Display* display, Window window, KeySym symbol, unsigned int state, int type,
                    Time time, int pause_ms, bool flush = true) {
    XKeyEvent event{};
    event.display = display;
    event.window = window;
    event.root = DefaultRootWindow(display);
    event.subwindow = None;
    event.time = time;
    event.same_screen = True;
    event.keycode = XKeysymToKeycode(display, symbol);
    if (XkbKeycodeToKeysym(display, static_cast<KeyCode>(event.keycode), 0, 0) != symbol &&
        XkbKeycodeToKeysym(display, static_cast<KeyCode>(event.keycode), 0, 1) == symbol)
        state |= ShiftMask;
    event.state = state;
    event.type = type;
    XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask,
               reinterpret_cast<XEvent*>(&event));
    if (!flush)
        return;
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
}

// A key pressed and let go, each at the server's time then.
void send_key(Display* display, ServerClock& clock, Window window, KeySym symbol,
              unsigned int state, int pause_ms = 300) {
    send_key_event(display, window, symbol, state, KeyPress, clock.now(), 0);
    send_key_event(display, window, symbol, state, KeyRelease, clock.now(), pause_ms);
}

// Gives the window the X focus, as a window manager does when the user picks it.
void focus(Display* display, ServerClock& clock, Window window) {
    XSetInputFocus(display, window, RevertToParent, clock.now());
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// A window of the tool's own takes the X focus for `ms` milliseconds (another program
// the user switched to); then the window of process `pid` on top gets it back. False
// where the X server did not give the tool's window the focus.
bool go_away(Display* display, ServerClock& clock, long pid, long ms) {
    const Window other =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0);
    XStoreName(display, other, "x_window_tool");
    XSelectInput(display, other, StructureNotifyMask);
    XMapRaised(display, other);
    XEvent event{};
    do
        XWindowEvent(display, other, StructureNotifyMask, &event);
    while (event.type != MapNotify);
    XSetInputFocus(display, other, RevertToParent, clock.now());
    XSync(display, False);
    Window focused = None;
    int revert = 0;
    XGetInputFocus(display, &focused, &revert);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    bool back = false;
    if (const auto window = find_window(display, pid)) {
        XSetInputFocus(display, *window, RevertToParent, clock.now());
        back = true;
    }
    XDestroyWindow(display, other);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (focused != other)
        std::fprintf(stderr, "the tool's window did not get the X focus\n");
    if (!back)
        std::fprintf(stderr, "no window of process %ld to give the X focus back to\n", pid);
    return focused == other && back;
}

// A request on a window that is gone meanwhile (a closing window may be destroyed at
// any moment) fails with BadWindow: not fatal. Any other error is told.
int pass_gone_window(Display*, XErrorEvent* error) {
    if (error->error_code != BadWindow)
        std::fprintf(stderr, "X error %d of request %d\n", error->error_code, error->request_code);
    return 0;
}

// Once `window` (which had the X focus) is unmapped or destroyed, within 10 s: the
// window it was transient for (WM_TRANSIENT_FOR, read before) where that is a shown
// window of process `pid`, else the window of the process then on top, gets the X
// focus at the server's time. A window manager does so when the window with the focus
// closes; with none the X server leaves the focus on the root window, and no window
// of the process hears that it has the keyboard again. False where `window` did not
// close or no window of the process was left to take the focus.
bool focus_after_close(Display* display, ServerClock& clock, long pid, Window window,
                       Window transient_for) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() < until) {
        XEvent event{};
        while (!closed && XCheckWindowEvent(display, window, StructureNotifyMask, &event))
            closed = event.type == UnmapNotify || event.type == DestroyNotify;
        if (!closed)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!closed) {
        std::fprintf(stderr, "the window did not close\n");
        return false;
    }
    std::optional<Window> next;
    if (transient_for != None && shown_window_of(display, transient_for, pid))
        next = transient_for;
    else
        next = find_window(display, pid);
    if (!next) {
        std::fprintf(stderr, "no window of process %ld to give the X focus to\n", pid);
        return false;
    }
    focus(display, clock, *next);
    return true;
}

// A key as "Control+Shift+Left": its symbol and the modifier state; nothing when a
// part is unknown.
std::optional<std::pair<KeySym, unsigned int>> parse_key(const std::string& text) {
    unsigned int state = 0;
    std::string rest = text;
    for (std::size_t plus;
         (plus = rest.find('+')) != std::string::npos && plus + 1 < rest.size();) {
        const std::string modifier = rest.substr(0, plus);
        if (modifier == "Control")
            state |= ControlMask;
        else if (modifier == "Shift")
            state |= ShiftMask;
        else if (modifier == "Alt")
            state |= Mod1Mask;
        else
            return std::nullopt;
        rest = rest.substr(plus + 1);
    }
    const KeySym symbol = XStringToKeysym(rest.c_str());
    if (symbol == NoSymbol)
        return std::nullopt;
    if (rest.size() == 1 && rest[0] >= 'A' && rest[0] <= 'Z')
        state |= ShiftMask;
    return std::make_pair(symbol, state);
}

// The keys named from argv[3] on; nothing, with the unknown name told, when one is unknown.
std::optional<std::vector<std::pair<KeySym, unsigned int>>> parse_keys(int argc, char** argv) {
    std::vector<std::pair<KeySym, unsigned int>> keys;
    for (int i = 3; i < argc; ++i) {
        const auto key = parse_key(argv[i]);
        if (!key) {
            std::fprintf(stderr, "unknown key %s\n", argv[i]);
            return std::nullopt;
        }
        keys.push_back(*key);
    }
    return keys;
}

// The X key name of an ASCII character.
std::string key_name_of(char c) {
    switch (c) {
        case ' ':
            return "space";
        case '-':
            return "minus";
        case '.':
            return "period";
        case ',':
            return "comma";
        case ':':
            return "colon";
        case '/':
            return "slash";
        case '@':
            return "at";
        case '_':
            return "underscore";
        default:
            return std::string(1, c);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: x_window_tool PID title|wait-title TEXT|close|keys KEY...|type TEXT|\n"
                     "close-by KEY...|hold KEY COUNT|away MS\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    // Closed on every way out, so a run that finds no window leaks nothing.
    const std::unique_ptr<Display, int (*)(Display*)> display_owner(display, XCloseDisplay);
    const long pid = std::strtol(argv[1], nullptr, 10);
    const std::string command = argv[2];
    ServerClock clock(display);
    const char* title_part = command == "wait-title" && argc > 3 ? argv[3] : nullptr;
    const auto window = wait_for(display, pid, title_part);
    if (!window) {
        std::fprintf(stderr, "no window of process %ld%s%s\n", pid, title_part ? " titled " : "",
                     title_part ? title_part : "");
        return 1;
    }
    if (command == "title" || command == "wait-title") {
        std::printf("%s\n", window_title(display, *window).c_str());
    } else if (command == "close") {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = *window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] =
            static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, *window, False, NoEventMask, &event);
        XSync(display, False);
    } else if (command == "keys") {
        const auto keys = parse_keys(argc, argv);
        if (!keys) {
            return 2;
        }
        focus(display, clock, *window);
        for (const auto& [symbol, state] : *keys)
            send_key(display, clock, *window, symbol, state);
    } else if (command == "close-by" && argc > 3) {
        const auto keys = parse_keys(argc, argv);
        if (!keys) {
            return 2;
        }
        XSetErrorHandler(pass_gone_window);
        Window transient_for = None;
        XGetTransientForHint(display, *window, &transient_for);
        XSelectInput(display, *window, StructureNotifyMask);
        focus(display, clock, *window);
        for (const auto& [symbol, state] : *keys)
            send_key(display, clock, *window, symbol, state);
        if (!focus_after_close(display, clock, pid, *window, transient_for))
            return 1;
    } else if (command == "hold" && argc > 4) {
        // A key held down: the keyboard repeats it (`count` presses in all, 50 ms
        // apart), then lets it go. The X server reports each repeat to a client that
        // did not ask for detectable auto-repeat (Qt does not) as a release and a
        // press of one time, sent together: the client sees the press waiting behind
        // the release and takes both as a repeat. A release of its own time, or one
        // whose press comes later, is the key let go.
        const auto key = parse_key(argv[3]);
        const long count = std::strtol(argv[4], nullptr, 10);
        if (!key || count < 1) {
            std::fprintf(stderr, "cannot hold %s %s\n", argv[3], argv[4]);
            return 2;
        }
        focus(display, clock, *window);
        send_key_event(display, *window, key->first, key->second, KeyPress, clock.now(), 50);
        for (long i = 1; i < count; ++i) {
            const Time repeat = clock.now();
            send_key_event(display, *window, key->first, key->second, KeyRelease, repeat, 0, false);
            send_key_event(display, *window, key->first, key->second, KeyPress, repeat, 50);
        }
        send_key_event(display, *window, key->first, key->second, KeyRelease, clock.now(), 300);
    } else if (command == "away" && argc > 3) {
        const long ms = std::strtol(argv[3], nullptr, 10);
        if (ms < 0) {
            std::fprintf(stderr, "cannot be away for %s ms\n", argv[3]);
            return 2;
        }
        if (!go_away(display, clock, pid, ms))
            return 1;
    } else if (command == "type" && argc > 3) {
        focus(display, clock, *window);
        for (const char* c = argv[3]; *c != '\0'; ++c) {
            const auto key = parse_key(key_name_of(*c));
            if (!key) {
                std::fprintf(stderr, "cannot type %c\n", *c);
                return 2;
            }
            send_key(display, clock, *window, key->first, key->second, 60);
        }
    } else {
        std::fprintf(stderr, "unknown command %s\n", command.c_str());
        return 2;
    }
    return 0;
}
