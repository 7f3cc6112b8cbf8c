/*
 * Asks the X server, over a connection of its own, which windows a process shows, whether they
 * answer, where the focus is and how large the screen is. Connection holds the display, the root
 * window and the property readers; open() fills it, and the other calls rely on that. windowsOf()
 * passes the managed windows and then the popups through describe(), which drops what is hidden or
 * belongs to another process. windowsOf() and answersPing() read the same event queue and throw
 * away what they do not need, so they must not overlap: one could swallow the answer the other
 * waits for.
 */
#include "WalkWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <algorithm>
#include <cstring>

namespace Testing {

namespace {

// A window may go between the moment it is listed and the moment it is
// asked about; the X library's own handler would end the test program.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

} // namespace

struct XWindows::Connection {
    Display* display = nullptr;
    Window root = 0;
    // Grows by one with each ping, so a late answer to an earlier ping is not taken for the answer
    // to the present one.
    long pingStamp = 0;

    // False makes the server create a name it does not know yet, so callers compare atoms without
    // a check for None.
    Atom atom(const char* name) { return XInternAtom(display, name, False); }

    // The property's 32-bit items (longs in the X library's hands).
    std::vector<unsigned long> longs(Window window, const char* name, Atom type)
    {
        std::vector<unsigned long> values;
        Atom actualType = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // The limit of 1024 counts 32-bit units, so a longer list is cut there. A property that is
        // missing, of another type or on a window already gone gives an empty list.
        if (XGetWindowProperty(display, window, atom(name), 0, 1024, False, type, &actualType, &format, &count,
                               &after, &data)
                == Success
            && data != nullptr && format == 32) {
            // For format 32 the library hands out an array of C longs, 8 bytes each on 64-bit
            // Linux, so the items must not be read as 32-bit integers.
            const auto* items = reinterpret_cast<const unsigned long*>(data);
            values.assign(items, items + count);
        }
        if (data)
            XFree(data);
        return values;
    }

    std::string text(Window window)
    {
        Atom actualType = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        std::string title;
        // Here the 1024 units are 4096 bytes, as the text has format 8. A window without this
        // property gets an empty title.
        if (XGetWindowProperty(display, window, atom("_NET_WM_NAME"), 0, 1024, False, atom("UTF8_STRING"),
                               &actualType, &format, &count, &after, &data)
                == Success
            && data != nullptr && format == 8)
            title.assign(reinterpret_cast<const char*>(data), count);
        if (data)
            XFree(data);
        return title;
    }

    // The first type the window names that the walk knows; a popup that
    // names none (a drag's picture) is of no kind the walk acts on.
    ShownWindow::Kind kindOf(Window window, bool popup)
    {
        // A window lists its types in order of preference, so the outer loop goes over the
        // window's list and not over the known names: an unknown type followed by DIALOG gives
        // DIALOG.
        const std::vector<unsigned long> types = longs(window, "_NET_WM_WINDOW_TYPE", XA_ATOM);
        for (const unsigned long type : types) {
            if (type == atom("_NET_WM_WINDOW_TYPE_DIALOG"))
                return ShownWindow::DIALOG;
            for (const char* menu : {"_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                                     "_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_COMBO"})
                if (type == atom(menu))
                    return ShownWindow::MENU;
            if (type == atom("_NET_WM_WINDOW_TYPE_TOOLTIP"))
                return ShownWindow::TOOLTIP;
            if (type == atom("_NET_WM_WINDOW_TYPE_SPLASH"))
                return ShownWindow::SPLASH;
            // A popup that calls itself normal still counts as OTHER, so that NORMAL stays for
            // windows under the window manager.
            if (type == atom("_NET_WM_WINDOW_TYPE_NORMAL"))
                return popup ? ShownWindow::OTHER : ShownWindow::NORMAL;
        }
        return popup ? ShownWindow::OTHER : ShownWindow::NORMAL;
    }

    // The window as shown, when it is viewable and belongs to the process.
    bool describe(Window window, pid_t pid, ShownWindow& shown)
    {
        // `shown` is filled only after the last check, so it is left untouched when the result is
        // false.
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
            return false;
        // A window that does not name its process cannot be matched and is left out.
        const std::vector<unsigned long> owner = longs(window, "_NET_WM_PID", XA_CARDINAL);
        if (owner.empty() || pid_t(owner.front()) != pid)
            return false;
        int x = 0;
        int y = 0;
        Window child = 0;
        // The x and y of the attributes are relative to the parent, which is often the window
        // manager's frame; translating the window's own corner (0, 0) to the root gives its place
        // on the screen.
        if (!XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child))
            return false;
        shown.id = window;
        shown.kind = kindOf(window, attributes.override_redirect);
        shown.x = x;
        shown.y = y;
        shown.width = attributes.width;
        shown.height = attributes.height;
        shown.title = text(window);
        const std::vector<unsigned long> states = longs(window, "_NET_WM_STATE", XA_ATOM);
        shown.fullScreen =
            std::find(states.begin(), states.end(), atom("_NET_WM_STATE_FULLSCREEN")) != states.end();
        return true;
    }
};

std::unique_ptr<XWindows> XWindows::open(std::string& whyNot)
{
    // The handler holds for the whole process and not just for this connection. It is set before
    // the first request, and a failed request then shows only in its return value.
    XSetErrorHandler(ignoreErrors);
    std::unique_ptr<XWindows> windows(new XWindows);
    windows->_x = std::make_unique<Connection>();
    windows->_x->display = XOpenDisplay(nullptr);
    // The half-built object is destroyed on return; the destructor checks for the null display.
    if (windows->_x->display == nullptr) {
        whyNot = "cannot connect to the X display";
        return nullptr;
    }
    windows->_x->root = DefaultRootWindow(windows->_x->display);
    // The answers to pings go to the root window, for the clients that
    // watch its structure.
    XSelectInput(windows->_x->display, windows->_x->root, StructureNotifyMask);
    return windows;
}

XWindows::~XWindows()
{
    if (_x && _x->display)
        XCloseDisplay(_x->display);
}

std::vector<ShownWindow> XWindows::windowsOf(pid_t pid)
{
    std::vector<ShownWindow> shown;
    Display* display = _x->display;
    // Events that only say that windows came and went.
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
    }
    // The window manager keeps this list from bottom to top. Without one the property is absent
    // and the loop does nothing.
    for (unsigned long client : _x->longs(_x->root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW)) {
        ShownWindow window;
        if (_x->describe(Window(client), pid, window))
            shown.push_back(window);
    }
    // Menus and tooltips are never managed: they are the root's own
    // children, above every frame.
    Window rootOut = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // The children also come bottom first, and they are added after the managed windows, so the
    // whole result keeps that order.
    if (XQueryTree(display, _x->root, &rootOut, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            // Skipping what is not override-redirect leaves out the window manager's frames, and
            // also managed windows that sit directly under the root, which the first loop has
            // already listed.
            if (!XGetWindowAttributes(display, children[i], &attributes) || !attributes.override_redirect)
                continue;
            ShownWindow window;
            if (_x->describe(children[i], pid, window))
                shown.push_back(window);
        }
        if (children)
            XFree(children);
    }
    return shown;
}

bool XWindows::answersPing(unsigned long window, std::chrono::milliseconds limit)
{
    Display* display = _x->display;
    // The protocol has a timestamp in this field; the program sends it back unchanged, so a
    // counter serves to tell the answers apart.
    const long stamp = ++_x->pingStamp;
    XEvent ping{};
    ping.xclient.type = ClientMessage;
    ping.xclient.window = Window(window);
    ping.xclient.message_type = _x->atom("WM_PROTOCOLS");
    ping.xclient.format = 32;
    ping.xclient.data.l[0] = long(_x->atom("_NET_WM_PING"));
    ping.xclient.data.l[1] = stamp;
    ping.xclient.data.l[2] = long(window);
    // With an empty event mask the server delivers the message to the client that created the
    // window, whatever events that client selected.
    XSendEvent(display, Window(window), False, NoEventMask, &ping);
    XFlush(display);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The queue is emptied before the deadline is checked and before poll(): an event the
        // library has already read no longer makes the socket readable, and an answer that came at
        // the last moment still counts.
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            // The answer comes back with the root in its window field, so the match is on
            // protocol, ping atom and stamp. Other events are dropped.
            if (event.type == ClientMessage && event.xclient.message_type == _x->atom("WM_PROTOCOLS")
                && Atom(event.xclient.data.l[0]) == _x->atom("_NET_WM_PING") && event.xclient.data.l[1] == stamp)
                return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        // Waits in slices of at most 100 ms: a limit of 250 ms with no events gives about 100, 100
        // and 50.
        pollfd p{ConnectionNumber(display), POLLIN, 0};
        ::poll(&p, 1, int(std::min<long long>(left.count(), 100)));
    }
}

void XWindows::askToClose(unsigned long window)
{
    // This is a request and nothing waits for its effect: the program may ask the user first or
    // stay open, so callers must look at the windows again.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = Window(window);
    close.xclient.message_type = _x->atom("WM_PROTOCOLS");
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(_x->atom("WM_DELETE_WINDOW"));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(_x->display, Window(window), False, NoEventMask, &close);
    // Without the flush the message could stay in the library's buffer until the next request that
    // needs a reply.
    XFlush(_x->display);
}

unsigned long XWindows::focusedWindow()
{
    Window focus = 0;
    int revert = 0;
    // The server may also report PointerRoot, which is 1 and no real window, or a child inside a
    // top-level window, so the result need not be an id from windowsOf().
    XGetInputFocus(_x->display, &focus, &revert);
    return focus;
}

// Both sizes come from what the server told when the connection was opened, without a new request.
int XWindows::screenWidth() const { return DisplayWidth(_x->display, DefaultScreen(_x->display)); }

int XWindows::screenHeight() const { return DisplayHeight(_x->display, DefaultScreen(_x->display)); }

} // namespace Testing
