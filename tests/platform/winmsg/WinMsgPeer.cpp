// The other process of the message-layer tests.
//
//   winmsg_peer serve <class>          a window that answers the Peer*
//                                      messages below until PeerQuit
//   winmsg_peer send <class> <msg> <w> <l>
//                                      finds the window, sends once, prints
//                                      the result (no window, no Qt)
//   winmsg_peer exclusive <class> <hold-ms>
//                                      tries to create the class exclusively;
//                                      exit 0 when it got it, 1 when not
//   winmsg_peer raw <socket> <number>  sends a plain message straight to a
//                                      socket path; prints "answered <r>" or
//                                      "refused"

#include "platform/base/Text.h"
#include "platform/winmsg/Desktop.h"
#include "platform/winmsg/Window.h"
#include "platform/winmsg/Wire.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace winmsg;
using namespace std::chrono_literals;

namespace {

int serve(const std::string &className)
{
    // Registered in another order than the test host does, so the numbers
    // differ between the two processes.
    const Msg quit = registerWindowMessage("PeerQuit");
    const Msg add = registerWindowMessage("PeerAdd");
    const Msg text = registerWindowMessage("PeerText");
    const Msg start = registerWindowMessage("PeerStart");
    const Msg cancel = registerWindowMessage("PeerCancel");
    const Msg crash = registerWindowMessage("PeerCrash");
    const Msg postBack = registerWindowMessage("PeerPostBack");
    const Msg count = registerWindowMessage("PeerCount");
    const Msg hostText = registerWindowMessage("HostText");
    const Msg hostProgress = registerWindowMessage("HostProgress");
    const Msg hostDone = registerWindowMessage("HostDone");
    const Msg hostPosted = registerWindowMessage("HostPosted");

    bool done = false, encoding = false, cancelled = false;
    LResult handled = 0;
    auto handler = [&](Msg msg, WParam w, LParam l) -> LResult {
        ++handled;
        if (msg == quit) {
            done = true;
        } else if (msg == add) {
            return static_cast<LResult>(w) + l;
        } else if (msg == text) {
            Atom atom = atomFromParam(l);
            auto name = globalGetAtomName(atom);
            (void)globalDeleteAtom(atom);
            if (!name)
                return -1;
            // Answers with an atom of its own while the host still waits.
            Atom reply = globalAddAtom(*name + "!");
            sendMessage(findWindow("TestHost"), hostText, 0, reply);
            return static_cast<LResult>(platform::charCount(*name));
        } else if (msg == start) {
            encoding = true;
        } else if (msg == cancel) {
            cancelled = true;
            return 77;
        } else if (msg == crash) {
            _exit(3);
        } else if (msg == postBack) {
            Atom a = globalAddAtom("posted " + std::to_string(w));
            return postMessage(findWindow("TestHost"), hostPosted, w, a) ? 1 : 0;
        } else if (msg == count) {
            return handled;
        }
        return 0;
    };
    std::string error;
    auto window = Window::create(className, handler, &error);
    if (!window) {
        std::fprintf(stderr, "peer: %s\n", error.c_str());
        return 2;
    }
    while (!done) {
        pumpMessages(100ms);
        if (encoding) {
            // Like an encoder's progress loop: a send per step, pending
            // messages processed between steps, stopped by a cancel.
            encoding = false;
            WindowHandle host = findWindow("TestHost");
            int v = 0;
            while (v < 500 && !cancelled) {
                ++v;
                sendMessage(host, hostProgress, v, v);
                processPendingMessages();
            }
            sendMessage(host, hostDone, v, cancelled ? 1 : 0);
            cancelled = false;
        }
    }
    return 0;
}

int sendOnce(const std::string &className, const std::string &name, long w, long l)
{
    WindowHandle target = findWindow(className);
    if (!target)
        return 1;
    LResult r = sendMessage(target, registerWindowMessage(name), w, l);
    std::printf("%ld\n", static_cast<long>(r));
    return 0;
}

int exclusive(const std::string &className, int holdMs)
{
    auto window = Window::createExclusive(className, [](Msg, WParam, LParam) -> LResult { return 0; });
    if (!window)
        return 1;
    pumpMessages(std::chrono::milliseconds(holdMs));
    return 0;
}

int raw(const std::string &path, Msg number)
{
    // Connects without the layer, so without its check of the window's owner.
    const desktop::SocketAddress addr(path);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || addr.error() != 0 || connect(fd, addr.get(), addr.size()) != 0) {
        std::printf("unreachable\n");
        return 1;
    }
    wire::Frame frame;
    frame.number = number;
    frame.lParam.value = 1;
    (void)desktop::writeAll(fd, wire::encode(frame), 2000);
    char reply[wire::kReplySize];
    if (desktop::readExact(fd, reply, sizeof reply, 5000))
        std::printf("answered %ld\n", static_cast<long>(*wire::decodeReply(std::string_view(reply, sizeof reply))));
    else
        std::printf("refused\n");
    close(fd);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "serve" && argc == 3)
        return serve(argv[2]);
    if (mode == "send" && argc == 6)
        return sendOnce(argv[2], argv[3], std::atol(argv[4]), std::atol(argv[5]));
    if (mode == "exclusive" && argc == 4)
        return exclusive(argv[2], std::atoi(argv[3]));
    if (mode == "raw" && argc == 4)
        return raw(argv[2], static_cast<Msg>(std::atol(argv[3])));
    std::fprintf(stderr, "usage: winmsg_peer serve|send|exclusive|raw ...\n");
    return 2;
}
