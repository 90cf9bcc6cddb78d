// The recipient editor: entering addresses, list files loaded and saved
// (real files), and what reaches the e-mail window on OK and on Cancel.

#include "internet/EMailDestCode.h"
#include "internet/EMailSendCode.h"
#include "tests/support/QtWait.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// The editor with its file dialog answered from the test.
class ScriptedDestFrm : public TEMDestFrm {
public:
    using TEMDestFrm::TEMDestFrm;
    QString answer;      // empty: the dialog is cancelled
    QStringList captions;

protected:
    bool RunFileDialog(const QString &caption, QString &chosenFile) override
    {
        captions << caption;
        if (answer.isEmpty())
            return false;
        chosenFile = answer;
        return true;
    }
};

QString q(const fs::path &path) { return QString::fromStdString(path.string()); }

} // namespace

TEST(EMailDestTest, AddTrimsAcceptedAddressesAndRefusesTheRest)
{
    ScriptedDestFrm editor(nullptr);
    const struct {
        const char *typed;
        const char *stored; // nullptr: refused
    } cases[] = {
        {"  a@example.org  ", "a@example.org"},
        {"@example.org", nullptr},
        {"no-at-sign", nullptr},
        {"b@example.org", "b@example.org"},
        {"b@example.org", "b@example.org"}, // duplicates are allowed
    };
    QStringList expected;
    for (const auto &c : cases) {
        editor.Edit1->setText(c.typed);
        editor.Button1Click();
        if (c.stored) {
            expected << c.stored;
            EXPECT_TRUE(editor.Edit1->text().isEmpty()) << c.typed;
        } else {
            EXPECT_EQ(editor.Edit1->text(), "<invalid email address format>") << c.typed;
        }
    }
    EXPECT_EQ(editor.Items(), expected);
    // Enter in the edit adds as well; the prompt itself is refused again.
    editor.Edit1->setText("c@example.org");
    QTest::keyClick(editor.Edit1, Qt::Key_Return);
    EXPECT_EQ(editor.Items().last(), "c@example.org");
    editor.Edit1->setText("<invalid email address format>");
    editor.Button1Click();
    EXPECT_EQ(editor.Items().size(), expected.size() + 1);

    editor.SetListName("BCC");
    EXPECT_EQ(editor.windowTitle(), "Edit list of \"BCC\" recipients");
}

TEST(EMailDestTest, ListFilesLoadAndSaveOneAddressALine)
{
    testsupport::TempDir dir;
    ScriptedDestFrm editor(nullptr);
    writeFile(dir / "three.txt", "a@x.org\r\n\r\nc@x.org\r\n");

    editor.answer = q(dir / "three.txt");
    editor.Button4Click();
    EXPECT_EQ(editor.Items(), (QStringList{"a@x.org", "", "c@x.org"}));
    EXPECT_EQ(editor.AddressDir, q(dir.path()) + "/");
    EXPECT_EQ(editor.captions.last(), "Load email addresses from file");

    // Saving: ".txt" only when the path has no point at all.
    const struct {
        std::string chosen, written;
    } saves[] = {{"list", "list.txt"}, {"list.lst", "list.lst"}};
    for (const auto &s : saves) {
        editor.answer = q(dir / s.chosen);
        editor.Button5Click();
        EXPECT_EQ(readFile(dir / s.written), "a@x.org\r\n\r\nc@x.org\r\n") << s.chosen;
    }
    EXPECT_EQ(editor.captions.last(), "Save email addresses to file");
    const fs::path dotted = dir / "v1.0";
    fs::create_directories(dotted);
    editor.answer = q(dotted / "list");
    editor.Button5Click();
    EXPECT_TRUE(fs::exists(dotted / "list"));

    // An empty list writes nothing but the folder is remembered; a file that
    // cannot be read leaves the list empty; a cancelled dialog changes nothing.
    const fs::path other = dir / "other";
    fs::create_directories(other);
    editor.ListBox1->clear();
    editor.answer = q(other / "empty");
    editor.Button5Click();
    EXPECT_FALSE(fs::exists(other / "empty.txt"));
    EXPECT_EQ(editor.AddressDir, q(other) + "/");
    editor.SetItems({"keep@x.org"});
    editor.answer = q(dir / "missing.txt");
    editor.Button4Click();
    EXPECT_TRUE(editor.Items().isEmpty());
    editor.SetItems({"keep@x.org"});
    editor.answer.clear();
    editor.Button4Click();
    EXPECT_EQ(editor.Items(), QStringList{"keep@x.org"});
}

TEST(EMailDestTest, OnlyOkHandsTheListAndFolderToTheWindow)
{
    TEMailSendFrm form(nullptr);
    form.AddressDir = "/start/";
    form.comboCC->addItem("old@x.org");
    auto run = [&](std::function<void(TEMDestFrm &)> act) {
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto *editor = qobject_cast<TEMDestFrm *>(QApplication::activeModalWidget());
            if (editor && editor->isVisible()) {
                timer.stop();
                EXPECT_TRUE(form.ChildOpen);
                act(*editor);
            }
        });
        timer.start();
        form.Button2->click();
    };
    run([](TEMDestFrm &editor) {
        EXPECT_EQ(editor.windowTitle(), "Edit list of \"CC\" recipients");
        EXPECT_EQ(editor.Items(), QStringList{"old@x.org"});
        editor.Edit1->setText("new@x.org");
        editor.Button1Click();
        editor.AddressDir = "/elsewhere/";
        editor.Button6->click();
    });
    EXPECT_EQ(form.comboCC->count(), 1);
    EXPECT_EQ(form.AddressDir, "/start/");
    EXPECT_FALSE(form.ChildOpen);

    run([](TEMDestFrm &editor) {
        editor.Edit1->setText("new@x.org");
        editor.Button1Click();
        editor.AddressDir = "/elsewhere/";
        editor.Button7->click();
    });
    ASSERT_EQ(form.comboCC->count(), 2);
    EXPECT_EQ(form.comboCC->itemText(1), "new@x.org");
    EXPECT_EQ(form.comboCC->currentIndex(), 0);
    EXPECT_EQ(form.AddressDir, "/elsewhere/");
}
