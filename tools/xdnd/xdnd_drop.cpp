// tomelo-xdnd-drop [--result FILE] X Y FILE...: drops the files at the root-window point (X, Y)
// through the X drag-and-drop protocol (version 5), as a file manager dropping onto that point
// would.
//
// The source offers "text/uri-list" from a window of its own, sends enter and position to the
// drop-aware top-level window under the point, drops once that window accepts, answers the
// target's requests for the data, and waits for its "finished". Exit code 0 when the target
// accepted and finished, 2 when it refused, 3 on a timeout, 1 on a usage or display error; with
// --result the code is also written to that file (a Wine program that starts this one gets no
// handle to wait on).
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr long kVersion = 5;
constexpr int kTimeoutMs = 15000;

struct Atoms {
    Atom aware, selection, enter, position, status, drop, leave, finished, copy, uriList;
    explicit Atoms(Display* d)
        : aware(XInternAtom(d, "XdndAware", False)),
          selection(XInternAtom(d, "XdndSelection", False)),
          enter(XInternAtom(d, "XdndEnter", False)),
          position(XInternAtom(d, "XdndPosition", False)),
          status(XInternAtom(d, "XdndStatus", False)),
          drop(XInternAtom(d, "XdndDrop", False)),
          leave(XInternAtom(d, "XdndLeave", False)),
          finished(XInternAtom(d, "XdndFinished", False)),
          copy(XInternAtom(d, "XdndActionCopy", False)),
          uriList(XInternAtom(d, "text/uri-list", False)) {}
};

bool IsAware(Display* d, Window w, Atom aware) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(d, w, aware, 0, 1, False, AnyPropertyType, &type, &format,
                                          &count, &after, &data) == Success &&
                       type != None && count > 0;
    if (data != nullptr) XFree(data);
    return found;
}

// The outermost drop-aware window on the way from the root down to the point.
Window TargetAt(Display* d, Window root, int x, int y, Atom aware) {
    Window current = root;
    for (int depth = 0; depth < 32; ++depth) {
        int cx = 0, cy = 0;
        Window child = None;
        if (!XTranslateCoordinates(d, root, current, x, y, &cx, &cy, &child) || child == None) {
            return None;
        }
        if (IsAware(d, child, aware)) return child;
        current = child;
    }
    return None;
}

void Send(Display* d, Window target, Atom type, const long (&l)[5]) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = d;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    for (int i = 0; i < 5; ++i) event.xclient.data.l[i] = l[i];
    XSendEvent(d, target, False, NoEventMask, &event);
    XFlush(d);
}

std::string FileUri(const char* path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const unsigned char c : std::string(path)) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            std::strchr("/-._~", c) != nullptr) {
            uri.push_back(static_cast<char>(c));
        } else {
            uri.push_back('%');
            uri.push_back(kHex[c >> 4]);
            uri.push_back(kHex[c & 15]);
        }
    }
    return uri;
}

// Hands the offered data to a target that asks for it.
void Answer(Display* d, const XSelectionRequestEvent& request, const Atoms& atoms,
            const std::string& uris) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = d;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = None;
    if (request.selection == atoms.selection && request.target == atoms.uriList) {
        const Atom property = request.property != None ? request.property : request.target;
        XChangeProperty(d, request.requestor, property, request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(uris.data()),
                        static_cast<int>(uris.size()));
        reply.xselection.property = property;
    }
    XSendEvent(d, request.requestor, False, NoEventMask, &reply);
    XFlush(d);
}

}  // namespace

int Drop(int x, int y, const std::string& uris);

int main(int argc, char** argv) {
    const char* result = nullptr;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--result") == 0) {
        result = argv[2];
        first = 3;
    }
    if (argc - first < 3) {
        std::fprintf(stderr, "usage: tomelo-xdnd-drop [--result FILE] X Y FILE...\n");
        return 1;
    }
    std::string uris;
    for (int i = first + 2; i < argc; ++i) {
        // The real path: a file manager offers no links, and Wine names a file reached through
        // its drive links ("dosdevices/c:") by that odd path instead of by its drive.
        char* real = realpath(argv[i], nullptr);
        uris += FileUri(real != nullptr ? real : argv[i]) + "\r\n";
        std::free(real);
    }
    const int code = Drop(std::atoi(argv[first]), std::atoi(argv[first + 1]), uris);
    if (result != nullptr) {
        // Written whole under another name first: a reader never sees half a file.
        const std::string partial = std::string(result) + ".part";
        if (FILE* out = std::fopen(partial.c_str(), "w")) {
            std::fprintf(out, "%d\n", code);
            std::fclose(out);
            std::rename(partial.c_str(), result);
        }
    }
    return code;
}

int Drop(int x, int y, const std::string& uris) {

    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        std::fprintf(stderr, "tomelo-xdnd-drop: cannot open the display\n");
        return 1;
    }
    const Atoms atoms(d);
    const Window root = DefaultRootWindow(d);
    const Window source = XCreateSimpleWindow(d, root, -10, -10, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, atoms.selection, source, CurrentTime);
    const Window target = TargetAt(d, root, x, y, atoms.aware);
    if (target == None) {
        std::fprintf(stderr, "tomelo-xdnd-drop: no drop-aware window at %d,%d\n", x, y);
        return 2;
    }

    Send(d, target, atoms.enter, {long(source), kVersion << 24, long(atoms.uriList), 0, 0});
    Send(d, target, atoms.position,
         {long(source), 0, (long(x) << 16) | (y & 0xFFFF), CurrentTime, long(atoms.copy)});

    enum class Stage { Positioned, Dropped } stage = Stage::Positioned;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (XPending(d) == 0) {
            pollfd fd{ConnectionNumber(d), POLLIN, 0};
            poll(&fd, 1, 50);
            continue;
        }
        XEvent event;
        XNextEvent(d, &event);
        if (event.type == SelectionRequest) {
            Answer(d, event.xselectionrequest, atoms, uris);
        } else if (event.type == ClientMessage && event.xclient.message_type == atoms.status &&
                   stage == Stage::Positioned) {
            if ((event.xclient.data.l[1] & 1) == 0) {
                Send(d, target, atoms.leave, {long(source), 0, 0, 0, 0});
                std::fprintf(stderr, "tomelo-xdnd-drop: the window refused the drop\n");
                XCloseDisplay(d);
                return 2;
            }
            Send(d, target, atoms.drop, {long(source), 0, CurrentTime, 0, 0});
            stage = Stage::Dropped;
        } else if (event.type == ClientMessage && event.xclient.message_type == atoms.finished) {
            XCloseDisplay(d);
            return 0;
        }
    }
    std::fprintf(stderr, "tomelo-xdnd-drop: no answer from the window\n");
    XCloseDisplay(d);
    return 3;
}
