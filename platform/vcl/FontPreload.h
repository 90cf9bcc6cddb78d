#pragma once

#include <thread>

namespace vcl {

// Loading the system's font configuration is the largest single step of a
// start, and the first text a window lays out waits for it. Made before the
// application object, this loads it on a thread of its own while Qt starts;
// wait() returns once it is loaded (at once where the font library is not
// in the process). The application object calls wait() before any text is
// laid out, so the configuration is never loaded twice.
class FontPreload {
public:
    FontPreload();
    ~FontPreload();
    FontPreload(const FontPreload &) = delete;
    FontPreload &operator=(const FontPreload &) = delete;

    void wait();

private:
    std::thread m_loader;
};

} // namespace vcl
