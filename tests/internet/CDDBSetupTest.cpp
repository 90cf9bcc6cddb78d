// The CDDB setup dialog as the lookup window runs it: filled from the
// values, checked on OK, stored back only when accepted.

#include "tests/internet/CDDBFixture.h"

#include "internet/CDDBSUCode.h"
#include "platform/net/DialUp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace {

using namespace cddbtest;

// An address splits at its first @ and needs text on both sides plus a dot inside the host, not at
// its edge. Without text on both sides the outputs are empty; when just the dot rule fails, user
// and host are still filled, so callers must go by the return value.
TEST(CDDBSetup, EMailAddressAndProxyNameRules)
{
    struct Mail {
        const char *address;
        bool valid;
        const char *user;
        const char *host;
    };
    const Mail mails[] = {
        {"jo@mail.example.org", true, "jo", "mail.example.org"},
        {"jo.smith@example.org", true, "jo.smith", "example.org"},
        {"@example.org", false, "", ""},
        {"jo@", false, "", ""},
        {"jo@.example", false, "jo", ".example"},
        {"jo@example.", false, "jo", "example."},
        {"jo@localhost", false, "jo", "localhost"},
        {"jo@a@b.c", true, "jo", "a@b.c"},
        {"<your email address>", false, "", ""},
    };
    for (const Mail &m : mails) {
        std::string user, host;
        EXPECT_EQ(SplitEMailAddress(m.address, user, host), m.valid) << m.address;
        EXPECT_EQ(user, m.user) << m.address;
        EXPECT_EQ(host, m.host) << m.address;
    }
    // The port is optional; blank text, the prompt shown in the field and an entry with
    // credentials are refused.
    const std::pair<const char *, bool> proxies[] = {
        {"proxy.example:8080", true}, {"proxy.example", true}, {"   ", false}, {"", false},
        {"<enter proxy server address:port>", false}, {"user:secret@proxy:80", false},
    };
    for (const auto &[text, valid] : proxies)
        EXPECT_EQ(IsValidProxyName(text), valid) << text;
}

class CDDBSetupTest : public CDDBWindowTest {
protected:
    // Runs the settings dialog from the lookup window; `act` works it.
    bool runSetup(TCDDBFrm &form, const std::function<void(TCDDBSUFrm &)> &act)
    {
        // Arm the callback first, since RunSetup blocks until the dialog closes and act can only
        // run from the event loop in between.
        onModalDialog([act](QWidget *modal) {
            auto *setup = qobject_cast<TCDDBSUFrm *>(modal);
            ASSERT_NE(setup, nullptr);
            act(*setup);
            // If act leaves the dialog open, cancel it, or RunSetup would never return.
            if (setup->isVisible())
                setup->Button2->click();
        });
        return form.RunSetup();
    }
};

TEST_F(CDDBSetupTest, AcceptedValuesAreStoredAndInvalidOnesKeepTheDialogOpen)
{
    // Declared before the form, so it is destroyed after it.
    platform::net::ScriptedDialUp phoneBook({{"Office", true, "", 0}, {"Home", true, "", 0}});
    settings.ServerIndex = 3;
    // RASIndex counts from 1 because 0 stands for None, so 1 is Office and the combo box has three
    // items for two entries.
    settings.RASIndex = 1;
    auto form = open(1);
    const bool accepted = runSetup(*form, [&](TCDDBSUFrm &setup) {
        EXPECT_EQ(setup.windowTitle(), " CDDB setup");
        EXPECT_EQ(setup.comboServers->count(), 10);
        EXPECT_EQ(setup.comboServers->currentIndex(), 3);
        EXPECT_FALSE(setup.chbxProxy->isChecked());
        EXPECT_EQ(setup.edProxy->text(), "Direct Internet connection");
        EXPECT_EQ(setup.edEmail->text(), "jo+x@mail.example.org");
        EXPECT_EQ(setup.comboRAS->count(), 3);
        EXPECT_EQ(setup.comboRAS->itemText(0), "None");
        EXPECT_EQ(setup.comboRAS->currentText(), "Office");

        // Ticking the box without typing: the prompt is no proxy.
        setup.chbxProxy->setChecked(true);
        EXPECT_EQ(setup.edProxy->text(), "<enter proxy server address:port>");
        EXPECT_TRUE(setup.edProxy->isEnabled());
        setup.Button1->click();
        EXPECT_TRUE(setup.isVisible());
        EXPECT_EQ(texts().back(), "\"<enter proxy server address:port>\" is not a valid proxy name !");
        setup.edProxy->setText("user:secret@proxy.example:3128");
        setup.Button1->click();
        EXPECT_TRUE(setup.isVisible()) << "credentials are refused, not stored";
        // The proxy is still the refused one, yet the last message is about the address.
        setup.edEmail->setText("jo@localhost");
        setup.Button1->click();
        EXPECT_EQ(texts().back(), "\"jo@localhost\" is not a valid email address !");
        EXPECT_EQ(presenter.requests.back().type, vcl::MsgDlgType::Error);

        setup.edEmail->setText("ann@example.net");
        setup.edProxy->setText("proxy.example");
        setup.comboServers->setCurrentIndex(9);
        setup.comboRAS->setCurrentIndex(2);
        setup.Button1->click();
        EXPECT_FALSE(setup.isVisible());
    });
    EXPECT_TRUE(accepted);
    EXPECT_EQ(settings.ServerIndex, 9);
    EXPECT_TRUE(settings.Firewall);
    EXPECT_EQ(settings.ProxyName, "proxy.example");
    // Port 80 is added for the HTTP client; the stored name stays as typed.
    EXPECT_EQ(form->agHTTP1.Proxy(), "proxy.example:80");
    EXPECT_EQ(settings.EMailName, "ann");
    EXPECT_EQ(settings.EMailServer, "example.net");
    EXPECT_EQ(settings.RASIndex, 2);
    // Entry 9 still leads to the test server because TUNEMILL_CDDB_HOST replaces the host of the
    // chosen entry.
    EXPECT_EQ(form->ServerHost, server.address());

    // Unticking and accepting clears the proxy.
    EXPECT_TRUE(runSetup(*form, [](TCDDBSUFrm &setup) {
        // The second run is filled from the values the first one stored.
        EXPECT_EQ(setup.edProxy->text(), "proxy.example");
        setup.chbxProxy->setChecked(false);
        EXPECT_EQ(setup.edProxy->text(), "Direct Internet connection");
        setup.Button1->click();
    }));
    EXPECT_FALSE(settings.Firewall);
    EXPECT_EQ(settings.ProxyName, "");
    EXPECT_EQ(form->agHTTP1.Proxy(), "");
}

TEST_F(CDDBSetupTest, CancelLeavesEveryValueAsItWas)
{
    settings.RASIndex = 5; // beyond the phone book
    // Half an address is treated as none, so the field shows the prompt and not jo+x@.
    settings.EMailServer.clear();
    // A copy is needed, as the window writes to the fixture's settings itself.
    const CddbSettings before = settings;
    auto form = open(1);
    EXPECT_FALSE(runSetup(*form, [](TCDDBSUFrm &setup) {
        // Index 5 is shown as None but must survive the cancel as 5.
        EXPECT_EQ(setup.comboRAS->currentText(), "None");
        EXPECT_EQ(setup.edEmail->text(), "<your email address>");
        // The OK that follows is refused for lack of an @ and must not store some of the values on
        // the way; the edits after it are dropped by Button2.
        setup.edEmail->setText("bad");
        setup.Button1->click();
        setup.chbxProxy->setChecked(true);
        setup.edProxy->setText("proxy:1");
        setup.comboServers->setCurrentIndex(4);
        setup.Button2->click();
    }));
    EXPECT_EQ(settings.ServerIndex, before.ServerIndex);
    EXPECT_EQ(settings.RASIndex, before.RASIndex);
    EXPECT_EQ(settings.Firewall, before.Firewall);
    EXPECT_EQ(settings.ProxyName, before.ProxyName);
    EXPECT_EQ(settings.EMailName, before.EMailName);
    EXPECT_EQ(settings.EMailServer, before.EMailServer);
}

TEST_F(CDDBSetupTest, InvalidStoredAddressSendsTheUserToSetupFirst)
{
    // With no name before the @ the stored address is invalid, which makes the click open setup
    // before it connects.
    settings.EMailName.clear();
    server.setRules({{"query", 200, "202 No match.\r\n"}});
    auto form = open(1);
    // Cancelled: no query.
    onModalDialog([](QWidget *modal) { qobject_cast<TCDDBSUFrm *>(modal)->Button2->click(); });
    getInfo(*form);
    ASSERT_EQ(texts().size(), 1u);
    EXPECT_EQ(texts()[0], "Please verify your setup information !");
    EXPECT_TRUE(server.requests().empty());

    // Accepted: the query goes out with the new greeting.
    onModalDialog([](QWidget *modal) {
        auto *setup = qobject_cast<TCDDBSUFrm *>(modal);
        // The blank in the name must reach the server as %20, because a plus sign parts name and
        // host in the greeting.
        setup->edEmail->setText("ann smith@example.net");
        setup->Button1->click();
    });
    getInfo(*form);
    ASSERT_EQ(server.requests().size(), 1u);
    // Ending the pattern with HTTP/1.1 proves that the greeting closes the request target.
    EXPECT_NE(server.requests()[0].find("&hello=ann%20smith+example.net+TMX+1.1.4&proto=3 HTTP/1.1"), std::string::npos)
        << server.requests()[0];
}

} // namespace
