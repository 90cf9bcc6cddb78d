#pragma once

#include "encoder/protocol/FlavorTransfer.h"
#include "platform/winmsg/Window.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A window of Tunemill's class TPlatewiseFrm7 that records what Tonepress
// sends it, for tests that run the real Tonepress.
class TunemillWindowDouble {
public:
    TunemillWindowDouble();

    // Sends the registered message `name` to the window of class TTonepressFrm.
    void sendToTonepress(const char *name, winmsg::WParam wParam, winmsg::LParam lParam);

    std::vector<std::string> flavorChunks;
    std::optional<std::vector<std::string>> flavors;
    int flavorLists = 0;
    std::vector<int> progress;
    int done = 0;
    int raxErr = 0;
    // Called inside the handler of each "TonepressProgress", while Tonepress
    // waits for the send to return.
    std::function<void(int)> onProgress;

private:
    void handle(winmsg::Msg msg, winmsg::WParam wParam, winmsg::LParam lParam);

    encoder::FlavorListAssembler m_assembler;
    std::unique_ptr<winmsg::Window> m_window;
};
