// The choice of sound device for new titles.

#include "platform/engines/playback/SoundSink.h"

#include "platform/engines/playback/WaveOutSink.h"

#include <mutex>

namespace pnen {

namespace {
std::mutex g_factoryLock;
SoundSinkFactory g_factory;
} // namespace

std::unique_ptr<SoundSink> createSoundSink()
{
    {
        std::lock_guard lock(g_factoryLock);
        if (g_factory)
            return g_factory();
    }
    return std::make_unique<WaveOutSink>();
}

void setSoundSinkFactory(SoundSinkFactory factory)
{
    std::lock_guard lock(g_factoryLock);
    g_factory = std::move(factory);
}

} // namespace pnen
