#pragma once

// Makes the virtual card's CD line heard where sound goes to a real card:
// an emulated drive has no analogue output, so while it plays, its line is
// played as a stream of its own on the ALSA device wave-out uses. On the
// virtual back end there is nothing to hear and nothing is made.

#include <atomic>
#include <memory>
#include <thread>

namespace platform::wave {

class CdLineOutput {
public:
    // Null unless wave-out plays on ALSA.
    static std::unique_ptr<CdLineOutput> create();
    ~CdLineOutput();
    CdLineOutput(const CdLineOutput &) = delete;
    CdLineOutput &operator=(const CdLineOutput &) = delete;

    // Starts the stream's thread; for create() and tests.
    CdLineOutput();

private:
    void run();
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace platform::wave
