/*
 * Stands in for Tunemill's window by opening one of its class and recording what arrives in public
 * fields. Message numbers are turned back into registered names, since names are what the two
 * programs agree on. Flavor chunks pass through an assembler, which hands over the whole list only
 * with the last chunk.
 */
#include "tests/e2e/TunemillWindowDouble.h"

#include "encoder/protocol/MessageNames.h"

#include <stdexcept>

using namespace encoder;

TunemillWindowDouble::TunemillWindowDouble()
{
    for (const char *name : kAllMessages)
        (void)winmsg::registerWindowMessage(name);
    std::string error;
    m_window = winmsg::Window::create(
        kTunemillWindowClass,
        [this](winmsg::Msg msg, winmsg::WParam wParam, winmsg::LParam lParam) {
            handle(msg, wParam, lParam);
            return winmsg::LResult(0);
        },
        &error);
    if (!m_window)
        throw std::runtime_error("cannot create the test window: " + error);
}

void TunemillWindowDouble::sendToTonepress(const char *name, winmsg::WParam wParam, winmsg::LParam lParam)
{
    (void)winmsg::sendMessage(winmsg::findWindow(kTonepressWindowClass), winmsg::registerWindowMessage(name), wParam,
                              lParam);
}

void TunemillWindowDouble::handle(winmsg::Msg msg, winmsg::WParam wParam, winmsg::LParam lParam)
{
    auto name = winmsg::registeredMessageName(msg).value_or("");
    if (name == kMsgFlavors) {
        // The chunk travels as a global atom. Its text is copied out before the atom is deleted,
        // because the number alone is useless afterwards.
        winmsg::Atom atom = winmsg::atomFromParam(uint64_t(lParam));
        std::string chunk = winmsg::globalGetAtomName(atom).value_or("");
        winmsg::globalDeleteAtom(atom);
        flavorChunks.push_back(chunk);
        if (auto list = m_assembler.add(chunk, wParam == 1)) {
            flavors = *list;
            ++flavorLists;
        }
    } else if (name == kMsgProgress) {
        progress.push_back(int(wParam));
        if (onProgress)
            onProgress(int(wParam));
    } else if (name == kMsgDone) {
        ++done;
    } else if (name == kMsgRaxErr) {
        ++raxErr;
    }
}
