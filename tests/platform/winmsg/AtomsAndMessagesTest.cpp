/*
 * Exercises the atom table and the message-name registry through their free functions alone, with
 * no window, event loop or second process. Atoms are added, read back and deleted, so the results
 * depend on how many references each text holds at that moment. Registered names are looked up in
 * both directions, name to number and number to name. Refusals show as kNoAtom, 0 or an empty
 * result.
 */
#include "platform/winmsg/Atoms.h"
#include "platform/winmsg/Messages.h"

#include <gtest/gtest.h>

#include <string>

using namespace winmsg;

TEST(Atoms, TextsUpTo255CharactersOnly)
{
    // The limit counts characters, not bytes: 255 two-byte characters take 510 bytes and still
    // pass, while 256 fail.
    struct Case {
        const char *what;
        std::string text;
        bool accepted;
    } cases[] = {
        {"empty", "", false},
        {"one character", "x", true},
        {"255 characters", std::string(255, 'a'), true},
        {"256 characters", std::string(256, 'a'), false},
        {"255 two-byte characters", [] { std::string s; for (int i = 0; i < 255; ++i) s += "\xc3\xa9"; return s; }(), true},
        {"256 two-byte characters", [] { std::string s; for (int i = 0; i < 256; ++i) s += "\xc3\xa9"; return s; }(), false},
    };
    for (const auto &c : cases) {
        Atom a = globalAddAtom(c.text);
        EXPECT_EQ(a != kNoAtom, c.accepted) << c.what;
        if (a != kNoAtom) {
            EXPECT_EQ(globalGetAtomName(a), c.text) << c.what;
            EXPECT_TRUE(globalDeleteAtom(a)) << c.what;
        }
    }
}

TEST(Atoms, AreCountedPerReferenceAndCompareExactly)
{
    Atom a = globalAddAtom("Dual ISDN Stereo");
    ASSERT_NE(a, kNoAtom);
    // Adding the same text again returns the same atom but takes a second reference, so two
    // deletes are needed below before the text is gone.
    EXPECT_EQ(globalAddAtom("Dual ISDN Stereo"), a);
    Atom other = globalAddAtom("DUAL ISDN STEREO");
    EXPECT_NE(other, a) << "a text differing in case is another atom";
    EXPECT_EQ(globalGetAtomName(other), "DUAL ISDN STEREO");

    EXPECT_TRUE(globalDeleteAtom(a));
    EXPECT_EQ(globalGetAtomName(a), "Dual ISDN Stereo") << "one reference is left";
    EXPECT_TRUE(globalDeleteAtom(a));
    EXPECT_FALSE(globalGetAtomName(a));
    EXPECT_FALSE(globalDeleteAtom(a));
    EXPECT_TRUE(globalDeleteAtom(other));

    EXPECT_FALSE(globalGetAtomName(kNoAtom));
    // The explicit length 8 keeps the NUL and "here" in the string; without it the constructor
    // itself would stop at "cut".
    EXPECT_EQ(globalAddAtom(std::string("cut\0here", 8)), globalAddAtom("cut")) << "a text ends at its NUL";
}

TEST(Atoms, ParamCarriesTheLow16Bits)
{
    EXPECT_EQ(atomFromParam(0xC123), Atom(0xC123));
    EXPECT_EQ(atomFromParam(0x7FFF0000C123ULL), Atom(0xC123));
    EXPECT_EQ(atomFromParam(0), kNoAtom);
}

TEST(RegisteredMessages, SameNameSameNumberInTheRegisteredRange)
{
    Msg done = registerWindowMessage("TonepressDone");
    EXPECT_GE(done, kFirstRegisteredMessage);
    EXPECT_LE(done, kLastRegisteredMessage);
    EXPECT_EQ(registerWindowMessage("tonepressdone"), done) << "names compare without case";
    EXPECT_NE(registerWindowMessage("TonepressCancel"), done);
    // The spelling of the first registration stays, although "tonepressdone" was registered after
    // it.
    EXPECT_EQ(registeredMessageName(done), "TonepressDone");
    EXPECT_EQ(registeredMessageNumber("TONEPRESSDONE"), done);

    EXPECT_EQ(registerWindowMessage(""), 0u);
    EXPECT_EQ(registerWindowMessage(std::string(256, 'm')), 0u);
    EXPECT_EQ(registeredMessageNumber("NeverRegisteredHere"), 0u);
    EXPECT_FALSE(registeredMessageName(0));
    EXPECT_FALSE(registeredMessageName(1455));
    EXPECT_FALSE(registeredMessageName(kLastRegisteredMessage)) << "a number never handed out";
}
