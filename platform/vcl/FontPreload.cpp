#include "platform/vcl/FontPreload.h"

#include <dlfcn.h>

namespace vcl {

FontPreload::FontPreload()
{
    // The font library comes with Qt's own libraries; it is looked up, not
    // linked, so a Qt built without it costs nothing here. Its loading is
    // safe from any thread, and a later call finds the result in place.
    using Init = int (*)();
    const auto init = reinterpret_cast<Init>(dlsym(RTLD_DEFAULT, "FcInit"));
    if (!init)
        return;
    try {
        m_loader = std::thread(init);
    } catch (...) {
        // Without a thread the first text loads it, as it would anyway.
    }
}

FontPreload::~FontPreload()
{
    wait();
}

void FontPreload::wait()
{
    if (m_loader.joinable())
        m_loader.join();
}

} // namespace vcl
