#pragma once

// Makes the virtual card's CD line heard where sound goes to a real card:
// an emulated drive has no analogue output, so while it plays, its line is
// played as a stream of its own on the ALSA device wave-out uses. On the
// virtual back end there is nothing to hear and nothing is made.
//
// The stream opens when the line starts to sound and closes once what it
// played of it has been heard after the play ended or stopped. It follows
// the card's clock, never more than a few blocks ahead, so a device that
// takes sound faster than it plays (one without a clock of its own) gets
// the line at its real rate and no more.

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

    // Whether the stream holds the device now. Any thread.
    bool streaming() const { return m_streaming; }

private:
    void run();
    void stream();
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_streaming{false};
    std::thread m_thread;
};

} // namespace platform::wave
