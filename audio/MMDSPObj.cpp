/*
 * Implements the elements of an audio chain: how they link, pass formats on, open and start, and
 * hand buffers along. Each link is stored at both ends, and a registry of living elements lets a
 * change at one end clear the other. Formats travel from input to output, BufferLoad requests
 * travel towards the source, and BufferReady travels downstream. Sound components drive the plain
 * elements around them by walking their segment of the chain, up to the next sound component. An
 * element has to be opened before it can be started.
 */
#include "audio/MMDSPObj.h"

#include <algorithm>
#include <mutex>

namespace audio {

namespace {

// Every element alive, in order of construction.
std::mutex &registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<TMMDSPComponent *> &chainElements()
{
    static std::vector<TMMDSPComponent *> elements;
    return elements;
}

// One flag per thread, set only on threads run by TMMDSPThread; DSPSynchronize decides by it.
thread_local bool t_chainThread = false;

const std::string InputSide = "Input";
const std::string OutputSide = "Output";

bool isSoundComponent(const TMMDSPComponent *element)
{
    return dynamic_cast<const TMMCustomSoundComponent *>(element) != nullptr;
}

} // namespace

OwnedChainBuffer::OwnedChainBuffer(std::uint32_t size, bool exchangeable) : m_data(size)
{
    // The header points into m_data and may hold this object's address, so both must stay in place
    // while the header is in use.
    m_header.lpData = m_data.data();
    m_header.dwBufferLength = size;
    if (exchangeable)
        m_header.exchange = this;
}

bool OwnedChainBuffer::exchangeData(std::vector<char> &block)
{
    // Only a non-empty block of equal size is taken, which keeps dwBufferLength true. The caller
    // gets the old storage back in block.
    if (block.size() != m_data.size() || block.empty())
        return false;
    m_data.swap(block);
    // Swapping vectors swaps their storage, so the header must point to the new data.
    m_header.lpData = m_data.data();
    return true;
}

OwnedChainBuffer *OwnedChainBuffer::exchangeable(TMMChainBuffer *buffer)
{
    // A header copied from the owner's does not hand out the owner's block.
    OwnedChainBuffer *owner = buffer ? buffer->exchange : nullptr;
    if (!owner || owner->get() != buffer || buffer->lpData != owner->m_data.data())
        return nullptr;
    return owner;
}

TMMDSPComponent::TMMDSPComponent()
{
    std::lock_guard lock(registryMutex());
    chainElements().push_back(this);
}

TMMDSPComponent::~TMMDSPComponent()
{
    // Set first, so that unlinking skips ChainStop and no format is sent on from this element.
    m_destroying = true;
    SetInput(nullptr);
    SetOutput(nullptr);
    SetWaveFormat(nullptr);
    // Locked only now because unlinking takes the same non-recursive mutex in NotifyLinkChange;
    // holding it earlier would deadlock.
    std::lock_guard lock(registryMutex());
    auto &elements = chainElements();
    elements.erase(std::remove(elements.begin(), elements.end(), this), elements.end());
}

int ChainElementCount()
{
    std::lock_guard lock(registryMutex());
    return int(chainElements().size());
}

bool TMMDSPComponent::HasSide(const std::string &name) const
{
    return (name == InputSide && HasInputSide()) || (name == OutputSide && HasOutputSide());
}

TMMDSPComponent *TMMDSPComponent::SideLink(const std::string &name) const
{
    return name == InputSide ? GetInput() : name == OutputSide ? GetOutput() : nullptr;
}

void TMMDSPComponent::NotifyLinkChange(TMMDSPComponent *component, bool inputSide, const std::string &linkName)
{
    // Works on a copy so the mutex is free again while LinkChanged runs.
    std::vector<TMMDSPComponent *> elements;
    {
        std::lock_guard lock(registryMutex());
        elements = chainElements();
    }
    for (TMMDSPComponent *element : elements)
        element->LinkChanged(component, inputSide, linkName);
}

// Drops this element's link if the named side of component still points back here. The notice must
// therefore go out before the sender clears its own link. When A, linked to B, clears its output,
// B finds A as its input, sees A's "Output" still naming B, and lets go.
void TMMDSPComponent::LinkChanged(TMMDSPComponent *component, bool inputSide, const std::string &linkName)
{
    if (inputSide) {
        if (m_input == component && m_inputLinkName == linkName && component->HasSide(linkName) &&
            component->SideLink(linkName) == this)
            SetInputLink(nullptr, {});
    } else {
        if (m_output == component && m_outputLinkName == linkName && component->HasSide(linkName) &&
            component->SideLink(linkName) == this)
            SetOutputLink(nullptr, {});
    }
}

void TMMDSPComponent::SetInputLink(TMMDSPComponent *element, const std::string &linkName)
{
    m_input = element;
    // Names are cut to 20 characters; "Input" and "Output" fit whole, so the comparison in
    // LinkChanged works.
    m_inputLinkName = linkName.substr(0, 20);
}

void TMMDSPComponent::SetOutputLink(TMMDSPComponent *element, const std::string &linkName)
{
    m_output = element;
    m_outputLinkName = linkName.substr(0, 20);
}

bool TMMDSPComponent::CanConnectInput(TMMDSPComponent *element)
{
    if (!element || element == this || !HasInputSide() || !element->HasOutputSide())
        return false;
    // Asks the elements downstream too, which prevents loops: in A to B to C, offering C as A's
    // input is refused when the question reaches C itself.
    return !GetOutput() || GetOutput()->CanConnectInput(element);
}

bool TMMDSPComponent::CanConnectOutput(TMMDSPComponent *element)
{
    if (!element || element == this || !HasOutputSide() || !element->HasInputSide())
        return false;
    return !GetInput() || GetInput()->CanConnectOutput(element);
}

void TMMDSPComponent::SetInput(TMMDSPComponent *element)
{
    // Setting the present link again does nothing, so it doesn't stop a running chain. A refused
    // element also leaves the old link in place.
    if (element == m_input)
        return;
    if (element && !CanConnectInput(element))
        return;
    if (!m_destroying)
        ChainStop();
    if (m_input) {
        // The old input must let go while m_input still names it, hence notice first, clearing
        // second.
        NotifyLinkChange(this, false, InputSide);
        SetInputLink(nullptr, {});
        ChangeWaveFormat(nullptr);
    }
    if (element) {
        // Frees the new input from the element it fed until now, before both ends of the new link
        // are set.
        NotifyLinkChange(element, true, OutputSide);
        SetInputLink(element, OutputSide);
        element->SetOutputLink(this, InputSide);
        SyncWaveFormat();
    }
}

void TMMDSPComponent::SetOutput(TMMDSPComponent *element)
{
    if (element == m_output)
        return;
    if (element && !CanConnectOutput(element))
        return;
    if (!m_destroying)
        ChainStop();
    if (TMMDSPComponent *old = m_output) {
        NotifyLinkChange(this, true, OutputSide);
        // Formats flow downstream, so it is the old output that loses its format, not this
        // element.
        old->ChangeWaveFormat(nullptr);
        SetOutputLink(nullptr, {});
    }
    if (element) {
        NotifyLinkChange(element, false, InputSide);
        SetOutputLink(element, InputSide);
        element->SetInputLink(this, OutputSide);
        SyncWaveFormat();
    }
}

void TMMDSPComponent::SyncWaveFormat()
{
    if (m_loading || m_destroying)
        return;
    // The input's format wins; only an element without input sends its own format to its output.
    if (GetInput())
        ChangeWaveFormat(GetInput()->GetWaveFormat());
    else if (GetOutput())
        GetOutput()->ChangeWaveFormat(GetWaveFormat());
}

void TMMDSPComponent::ChangeWaveFormat(const TWaveFormatEx *format)
{
    SetWaveFormat(format);
}

void TMMDSPComponent::SetWaveFormat(const TWaveFormatEx *format)
{
    // Compares addresses: handing in the kept record neither stops the chain nor replaces the
    // record, but still passes the format on below.
    if (format != m_waveFormat.get()) {
        if (Started() && !m_destroying)
            ChainStop();
        m_waveFormat = CopyWaveFormat(format);
    }
    // The output does the same in turn, so a format, or null, runs down the chain until it meets
    // an element that is loading or has no output.
    if (!m_loading && !m_destroying && GetOutput())
        GetOutput()->ChangeWaveFormat(GetWaveFormat());
}

void TMMDSPComponent::Loaded()
{
    // Must be cleared first, or SetWaveFormat would not pass the format on.
    m_loading = false;
    // Hand the own copy on; the kept record itself is not replaced.
    SetWaveFormat(GetWaveFormat());
}

int TMMDSPComponent::GetBufferSize() const
{
    // While open, the size fixed by BaseChainOpen holds; a newly requested size counts from the
    // next open.
    return Opened() ? m_realBufferSize : m_bufferSize;
}

void TMMDSPComponent::SetBufferSize(int size)
{
    if (size == m_bufferSize)
        return;
    if (Started())
        ChainStop();
    m_bufferSize = size;
}

void TMMDSPComponent::BaseChainOpen()
{
    if (Opened())
        return;
    const TWaveFormatEx *format = GetWaveFormat();
    // A block alignment of 0 would divide by zero; such a format keeps the
    // requested size.
    if (format && format->nBlockAlign > 0) {
        int align = format->nBlockAlign;
        // Rounds down to whole sample blocks, but to at least one: with alignment 4, 35282 becomes
        // 35280 and 3 becomes 4.
        m_realBufferSize = std::max(m_bufferSize - m_bufferSize % align, align);
    } else {
        m_realBufferSize = m_bufferSize;
    }
    m_opened = true;
}

void TMMDSPComponent::ChainOpen()
{
    BaseChainOpen();
}

void TMMDSPComponent::ChainClose()
{
    m_opened = false;
}

void TMMDSPComponent::ChainStart()
{
    // Starting an element that isn't open has no effect.
    if (Opened())
        m_started = true;
}

void TMMDSPComponent::ChainStop()
{
    m_started = false;
}

void TMMDSPComponent::BufferReady(TMMChainBuffer *buffer)
{
    if (OnBufferReady)
        OnBufferReady(this, buffer);
    if (TMMDSPComponent *output = GetOutput())
        output->BufferReady(buffer);
}

void TMMDSPComponent::BufferLoad(TMMChainBuffer *buffer, bool &moreData)
{
    if (OnBufferLoad)
        OnBufferLoad(this, buffer, moreData);
    // The request climbs until an element overrides this method and fills the buffer; with no
    // input left, buffer and moreData stay as the handlers left them.
    if (TMMDSPComponent *input = GetInput())
        input->BufferLoad(buffer, moreData);
}

std::string TMMDSPComponent::ChainFailure() const
{
    TMMDSPComponent *output = GetOutput();
    // The answer comes from downstream; a chain end that doesn't override this reports an empty
    // text.
    return output ? output->ChainFailure() : std::string();
}

void TMMDSPComponent::DSPSynchronize(std::function<void()> call)
{
    // On a chain thread the call is posted to the mailbox; on another thread it runs before this
    // method returns.
    if (TMMDSPThread::IsChainThread())
        m_mailbox.postCall(std::move(call));
    else
        call();
}

// Segment walks of a sound component.

TMMDSPComponent *TMMCustomSoundComponent::StartPoint(bool &soundUpstream)
{
    // Climbs to the topmost element. If another sound component lies upstream, the segment begins
    // at this one instead. Meeting itself ends the climb in a closed loop.
    soundUpstream = false;
    TMMDSPComponent *point = this;
    while (TMMDSPComponent *input = point->Input()) {
        if (input != this && isSoundComponent(input)) {
            soundUpstream = true;
            return this;
        }
        if (input == this)
            break;
        point = input;
    }
    return point;
}

// Applies operation from the segment's start through the next sound component, leaving this one to
// the caller. In source, X, S1, Y, S2, a walk from S1 visits source, X, Y and S2; S2 then finds S1
// upstream and goes on below itself.
void TMMCustomSoundComponent::WalkFromStart(Operation operation, bool passBufferSize)
{
    bool soundUpstream = false;
    TMMDSPComponent *start = StartPoint(soundUpstream);
    if (passBufferSize)
        m_drivenFromUpstream = soundUpstream;
    const int size = GetBufferSize();
    for (TMMDSPComponent *element = start; element; element = element->Output()) {
        if (element == this)
            continue;
        if (passBufferSize)
            element->SetBufferSize(size);
        (element->*operation)();
        if (isSoundComponent(element))
            break;
    }
}

void TMMCustomSoundComponent::WalkDownAndFromStart(Operation operation)
{
    // The next sound component goes first, so the segments behind it are closed or stopped before
    // the plain elements here are visited.
    for (TMMDSPComponent *element = Output(); element; element = element->Output()) {
        if (isSoundComponent(element)) {
            (element->*operation)();
            break;
        }
    }
    bool soundUpstream = false;
    TMMDSPComponent *start = StartPoint(soundUpstream);
    for (TMMDSPComponent *element = start; element; element = element->Output()) {
        if (element == this)
            continue;
        if (isSoundComponent(element))
            break;
        (element->*operation)();
    }
}

void TMMCustomSoundComponent::ChainOpen()
{
    // The neighbours open first and receive this component's buffer size; its own state follows
    // last.
    WalkFromStart(&TMMDSPComponent::ChainOpen, true);
    TMMDSPComponent::ChainOpen();
}

void TMMCustomSoundComponent::ChainStart()
{
    WalkFromStart(&TMMDSPComponent::ChainStart, false);
    TMMDSPComponent::ChainStart();
}

void TMMCustomSoundComponent::ChainPause()
{
    WalkFromStart(&TMMDSPComponent::ChainPause, false);
}

void TMMCustomSoundComponent::ChainRestart()
{
    WalkFromStart(&TMMDSPComponent::ChainRestart, false);
}

void TMMCustomSoundComponent::ChainReset()
{
    WalkFromStart(&TMMDSPComponent::ChainReset, false);
}

void TMMCustomSoundComponent::ChainClose()
{
    WalkDownAndFromStart(&TMMDSPComponent::ChainClose);
    TMMDSPComponent::ChainClose();
}

void TMMCustomSoundComponent::ChainStop()
{
    WalkDownAndFromStart(&TMMDSPComponent::ChainStop);
    TMMDSPComponent::ChainStop();
}

// Chain threads.

TMMDSPThread::~TMMDSPThread()
{
    // Waits for the thread to finish, so Execute must be able to end by then.
    m_thread.join();
}

bool TMMDSPThread::Start()
{
    return m_thread.start([this] {
        // Set inside the new thread, since the flag belongs to the thread that writes it.
        t_chainThread = true;
        Execute();
        t_chainThread = false;
    });
}

bool TMMDSPThread::IsChainThread()
{
    return t_chainThread;
}

void ChainLoaded(std::initializer_list<TMMDSPComponent *> elements)
{
    // Marks the whole list before the first Loaded call. Listed from source to end, each element
    // then takes its input's format while still loading and passes it on in its own turn.
    for (TMMDSPComponent *element : elements)
        element->SetLoading(true);
    for (TMMDSPComponent *element : elements)
        element->Loaded();
}

} // namespace audio
