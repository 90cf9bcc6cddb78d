/*
 * Checks how chain elements link to each other, pass wave formats on, round buffer sizes and pass
 * open, start and close calls along. The probe template wraps a plain or a sound component, can
 * hide its input or output side, and adds a line to a shared log once the base class call has
 * returned. The log therefore shows the order in which elements finish a call, not the order in
 * which they are entered. Only the segment test reads it, and it has to clear it before each step.
 */
#include "audio/MMDSPObj.h"
#include "tests/audio/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace audio;

namespace {

// Shared by all probes and never emptied by them, so entries from other tests in the same process
// can still be here when a test begins.
std::vector<std::string> g_log;

template<typename Base>
class Probe : public Base {
public:
    explicit Probe(std::string name, bool input = true, bool output = true)
        : m_name(std::move(name)), m_input(input), m_output(output)
    {
    }
    bool HasInputSide() const override { return m_input; }
    bool HasOutputSide() const override { return m_output; }
    void ChainOpen() override
    {
        // The base call comes first because it may walk to other elements, whose entries then
        // precede this one. It also means the size logged is the one in force after opening.
        Base::ChainOpen();
        g_log.push_back(m_name + ".open " + std::to_string(this->GetBufferSize()));
    }
    void ChainStart() override
    {
        Base::ChainStart();
        g_log.push_back(m_name + ".start");
    }
    void ChainStop() override
    {
        Base::ChainStop();
        g_log.push_back(m_name + ".stop");
    }
    void ChainClose() override
    {
        Base::ChainClose();
        g_log.push_back(m_name + ".close");
    }

private:
    std::string m_name;
    bool m_input, m_output;
};
using Plain = Probe<TMMDSPComponent>;
using Sound = Probe<TMMCustomSoundComponent>;

// Changes the block alignment alone; the other fields keep their CD values.
TWaveFormatEx formatWithAlign(int align)
{
    TWaveFormatEx format = CDAudioFormat();
    format.nBlockAlign = std::uint16_t(align);
    return format;
}

} // namespace

TEST(MMDSPObj, RefusedLinksChangeNothing)
{
    Plain a("a"), b("b"), c("c"), source("source", false, true), sink("sink", true, false);
    // Leaves a -> b -> c with a's input and c's output free, so the cases below try to fill a free
    // end or to replace an existing link.
    a.SetOutput(&b);
    b.SetOutput(&c);
    struct Case {
        const char *what;
        std::function<void()> link;
    };
    const Case cases[] = {
        {"own input", [&] { a.SetInput(&a); }},
        {"own output", [&] { a.SetOutput(&a); }},
        {"cycle through the input", [&] { a.SetInput(&c); }},
        {"cycle through the output", [&] { c.SetOutput(&a); }},
        {"an element without output side as input", [&] { a.SetInput(&sink); }},
        {"an element without input side as output", [&] { c.SetOutput(&source); }},
    };
    // The cases share one chain, so a link accepted by mistake would also upset the checks of
    // later cases.
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        k.link();
        EXPECT_EQ(a.Input(), nullptr);
        // A refused SetOutput must not drop the link that was there before.
        EXPECT_EQ(a.Output(), &b);
        EXPECT_EQ(b.Input(), &a);
        EXPECT_EQ(c.Output(), nullptr);
        EXPECT_EQ(sink.Output(), nullptr);
        EXPECT_EQ(source.Input(), nullptr);
    }
}

TEST(MMDSPObj, RelinkMovesLinksAndFormats)
{
    Plain a("a"), b("b"), c("c"), x("x");
    const TWaveFormatEx format = CDAudioFormat();
    // Set before linking, so it is the link itself that brings the format to b.
    a.SetWaveFormat(&format);
    a.SetOutput(&b);
    x.SetOutput(&c);
    ASSERT_NE(b.GetWaveFormat(), nullptr);
    EXPECT_EQ(b.InputLinkName(), "Output");
    EXPECT_EQ(a.OutputLinkName(), "Input");

    // One call undoes two links: b loses its input and the format that came with it, and x loses
    // c, which can have only one input.
    a.SetOutput(&c);
    EXPECT_EQ(b.Input(), nullptr);
    EXPECT_EQ(b.GetWaveFormat(), nullptr);
    EXPECT_EQ(x.Output(), nullptr);
    EXPECT_EQ(a.Output(), &c);
    EXPECT_EQ(c.Input(), &a);
    ASSERT_NE(c.GetWaveFormat(), nullptr);
    EXPECT_NE(c.GetWaveFormat(), a.GetWaveFormat());  // each element keeps its own copy
    EXPECT_EQ(c.GetWaveFormat()->nSamplesPerSec, 44100u);

    // Relinking the same input is no change at all, not even a stop.
    c.ChainOpen();
    c.ChainStart();
    c.SetInput(&a);
    EXPECT_TRUE(c.Started());

    // A destroyed element leaves no link to itself behind.
    {
        // The inner scope runs the destructor while both neighbours are still alive to be checked.
        Plain middle("middle");
        a.SetOutput(&middle);
        middle.SetOutput(&c);
        ASSERT_EQ(c.Input(), &middle);
    }
    EXPECT_EQ(a.Output(), nullptr);
    EXPECT_EQ(c.Input(), nullptr);
    EXPECT_EQ(c.GetWaveFormat(), nullptr);
}

TEST(MMDSPObj, BufferSizeIsCutToWholeBlocksWhileOpen)
{
    struct Case {
        int requested, align, real;  // align 0: no format
    };
    // With align 4, 999 holds 249 whole blocks, giving 996, while 2 is less than one block and is
    // raised to 4. Without a format 999 stays as it is.
    const Case cases[] = {{35280, 4, 35280}, {999, 4, 996}, {2, 4, 4}, {999, 0, 999}};
    for (const Case &c : cases) {
        Plain element("e");
        const TWaveFormatEx format = formatWithAlign(c.align);
        if (c.align)
            element.SetWaveFormat(&format);
        element.SetBufferSize(c.requested);
        element.ChainOpen();
        EXPECT_EQ(element.GetBufferSize(), c.real) << c.requested << "/" << c.align;
        element.SetBufferSize(5000);  // only the request changes while open
        EXPECT_EQ(element.GetBufferSize(), c.real);
        element.ChainClose();
        // Closing brings the latest request into view, here the 5000 made while open.
        EXPECT_EQ(element.GetBufferSize(), 5000);
    }
}

// A sound component drives its segment: the plain elements around it and
// the first sound component downstream, never anything upstream of another
// sound component.
TEST(MMDSPObj, SoundComponentWalksItsSegment)
{
    Plain head("head", false, true), p1("p1"), p2("p2"), p3("p3", true, false);
    Sound s("s"), s2("s2");
    const TWaveFormatEx format = CDAudioFormat();
    head.SetWaveFormat(&format);
    head.SetOutput(&s);
    s.SetOutput(&p1);
    p1.SetOutput(&p2);
    p2.SetOutput(&s2);
    s2.SetOutput(&p3);
    // Set on s alone; the sizes in the log show that opening hands it to the whole chain.
    s.SetBufferSize(35280);

    g_log.clear();
    s.ChainOpen();
    // Upstream head comes first, then p1 and p2. s2 opens its own p3 before it logs itself, and s
    // logs last because its base call made the whole walk.
    EXPECT_EQ(g_log, (std::vector<std::string>{"head.open 35280", "p1.open 35280", "p2.open 35280", "p3.open 35280",
                                               "s2.open 35280", "s.open 35280"}));
    EXPECT_FALSE(s.DrivenFromUpstream());
    EXPECT_TRUE(s2.DrivenFromUpstream());

    g_log.clear();
    s.ChainStart();
    EXPECT_EQ(g_log, (std::vector<std::string>{"head.start", "p1.start", "p2.start", "p3.start", "s2.start", "s.start"}));

    g_log.clear();
    s.ChainClose();
    // Closing takes the downstream sound component's segment first, then the plain elements of s,
    // then s itself.
    EXPECT_EQ(g_log, (std::vector<std::string>{"p3.close", "s2.close", "head.close", "p1.close", "p2.close", "s.close"}));

    g_log.clear();
    s2.ChainOpen();
    // Opened on its own, s2 reaches p3 but leaves p2 and everything before it closed.
    EXPECT_EQ(g_log, (std::vector<std::string>{"p3.open 35280", "s2.open 35280"}));
    s2.ChainClose();
}

TEST(MMDSPObj, LoadedPassHandsFormatsDownTheWiredChain)
{
    Plain head("head", false, true), middle("middle"), tail("tail", true, false);
    for (TMMDSPComponent *element : {static_cast<TMMDSPComponent *>(&head), static_cast<TMMDSPComponent *>(&middle),
                                     static_cast<TMMDSPComponent *>(&tail)})
        element->SetLoading(true);
    const TWaveFormatEx format = CDAudioFormat();
    head.SetWaveFormat(&format);
    head.SetOutput(&middle);
    middle.SetOutput(&tail);
    EXPECT_EQ(tail.GetWaveFormat(), nullptr);  // nothing flows while the form loads
    // Clears the loading state and makes up for the formats held back during wiring; tail is two
    // links from head, so the format has to pass through middle.
    ChainLoaded({&head, &middle, &tail});
    ASSERT_NE(tail.GetWaveFormat(), nullptr);
    EXPECT_EQ(tail.GetWaveFormat()->nBlockAlign, 4);
    EXPECT_FALSE(tail.Loading());
}
