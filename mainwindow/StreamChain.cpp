/*
 * Wires the copy chain on construction and, on destruction, clears Trigger's handlers before
 * closing it.
 */
#include "mainwindow/StreamChain.h"

#include "audio/CopyChain.h"

using namespace audio;

StreamChain::StreamChain(std::shared_ptr<TMMCDReader> reader) : CD1(std::move(reader))
{
    WireCopyChain(*CD1, Trigger, RingBuffer, WaveFile);
}

StreamChain::~StreamChain()
{
    Trigger.OnStart = nullptr;
    Trigger.OnStop = nullptr;
    Trigger.OnError = nullptr;
    Trigger.Close();
}

// A write failure takes precedence and leaves this text empty.
std::string StreamChain::ReadError() const
{
    return WriteError().empty() ? Trigger.ErrorText() : std::string();
}
