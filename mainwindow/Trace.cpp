/*
 * Sends trace texts as global atoms; until RegisterTraceMessage has stored a nonzero message
 * number, PostTrace returns at once.
 */
#include "mainwindow/Trace.h"

#include "platform/base/Text.h"
#include "platform/winmsg/Atoms.h"
#include "platform/winmsg/Window.h"

#include <atomic>

namespace {
std::atomic<unsigned> g_traceMessage{0};
constexpr const char *kTracerClass = "TLoglarkFrm";
} // namespace

void RegisterTraceMessage()
{
    g_traceMessage = winmsg::registerWindowMessage("LoglarkMsg");
}

unsigned TraceMessage()
{
    return g_traceMessage;
}

void PostTrace(const std::string &text)
{
    const unsigned message = g_traceMessage;
    if (message == 0)
        return;
    const winmsg::WindowHandle tracer = winmsg::findWindow(kTracerClass);
    if (!tracer)
        return;
    // The atom is added only after a tracer was found, so none stays behind in the global table
    // when there is nobody to delete it.
    const winmsg::Atom atom = winmsg::globalAddAtom(platform::leftChars(text, winmsg::kMaxAtomChars));
    if (atom == winmsg::kNoAtom)
        return;
    // The tracer reads and deletes the atom; one that never got there is ours.
    if (!winmsg::postMessage(tracer, message, atom, atom))
        winmsg::globalDeleteAtom(atom);
}
