// The player page's catalogue list, driven through the window as a user
// drives it: titles in a real catalogue file, header clicks, the pop-up's
// "&Edit" with the title editor, and titles filed while the window runs.

#include "catalog/CDInfoManager.h"
#include "dialogs/TEdTitleFrm.h"
#include "mainwindow/PWXMainCode.h"
#include "platform/vcl/MessagePresenter.h"
#include "tests/support/QtWait.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

struct Title {
    std::string author, title, length, mode, copyright;
    int32_t size, seconds;
};

class CatalogueViewTest : public ::testing::Test {
protected:
    testsupport::IsolatedEnvironment env;
    testsupport::TempDir program;
    vcl::ScriptedMessagePresenter presenter;

    fs::path folder() const { return program.path() / "RealAudio files"; }
    fs::path catalogueFile() const { return folder() / "TMXRAFDB.ini"; }
    std::string exeDir() const { return program.path().string() + "/"; }

    // Files the titles with real files of their sizes; their ids.
    std::vector<std::string> file(const std::vector<Title> &titles)
    {
        fs::create_directories(folder());
        TRAInfoManager store;
        store.SetIniFileName(catalogueFile().string());
        std::vector<std::string> ids;
        for (const Title &t : titles) {
            const fs::path ra = folder() / ("t" + std::to_string(ids.size()) + ".ra");
            writeFile(ra, std::string(size_t(t.size), 'x'));
            ids.push_back(store.AddTitle(t.author, t.title, t.length, t.mode, t.copyright, ra.string(), t.size,
                                         t.seconds));
        }
        return ids;
    }

    static QStringList column(const QTreeWidget *list, int c)
    {
        QStringList out;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out << list->topLevelItem(i)->text(c);
        return out;
    }
    static QStringList shownIds(const TPlatewiseFrm7 &form)
    {
        QStringList out;
        for (const CatalogRow &row : form.ShownRows.Rows())
            out << QString::fromStdString(row.id);
        return out;
    }
    static void show(TPlatewiseFrm7 &form)
    {
        form.show();
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return form.isVisible(); }));
    }
};

} // namespace

TEST_F(CatalogueViewTest, ListShowsEveryTitleWithItsTextsAsPlainText)
{
    const auto ids = file({{"<b>Bold</b>", "Ti&tle", "0:05", "64 Kbps Stereo", "(c) 1999", 999, 5},
                           {"Artist", "Long", "16:40", "Mono", "none", 1'000'000, 1000}});
    TPlatewiseFrm7 form(exeDir());
    show(form);
    QTreeWidget *list = form.RADBLV;
    ASSERT_TRUE(list);
    EXPECT_EQ(list->objectName(), "RADBLV");
    EXPECT_EQ(list->parentWidget(), form.TabSheet2);
    ASSERT_EQ(list->columnCount(), 9);
    const QStringList headers = {"Author", "Title", "Length", "Stream mode", "Size (KB)", "Copyright"};
    for (int c = 0; c < 9; ++c) {
        EXPECT_EQ(list->isColumnHidden(c), c >= 6) << c;
        if (c < 6) {
            EXPECT_EQ(list->headerItem()->text(c), headers[c]);
        }
    }
    EXPECT_EQ(list->columnWidth(0), 100);
    EXPECT_EQ(list->columnWidth(1), 125);
    EXPECT_EQ(list->columnWidth(4), 58);

    // Sorted by author at start, texts exactly as stored.
    ASSERT_EQ(list->topLevelItemCount(), 2);
    const QString separator = QLocale().groupSeparator();
    const QStringList artistRow = {"Artist", "Long", "16:40", "Mono", "1" + separator + "000", "none",
                                   QString::fromStdString((folder() / "t1.ra").string()),
                                   QString::fromStdString(ids[1]), "1000"};
    const QStringList boldRow = {"<b>Bold</b>", "Ti&tle", "0:05", "64 Kbps Stereo", "0", "(c) 1999",
                                 QString::fromStdString((folder() / "t0.ra").string()),
                                 QString::fromStdString(ids[0]), "5"};
    for (int c = 0; c < 9; ++c) {
        EXPECT_EQ(list->topLevelItem(0)->text(c), boldRow[c]) << c;
        EXPECT_EQ(list->topLevelItem(1)->text(c), artistRow[c]) << c;
    }
    EXPECT_EQ(shownIds(form), (QStringList{QString::fromStdString(ids[0]), QString::fromStdString(ids[1])}));

    EXPECT_EQ(form.DatabaseSeconds, 1005);
    EXPECT_EQ(form.DatabaseNodeText, "Database (2 -- 16:45)");
    EXPECT_EQ(form.windowTitle(), "Tunemill  -  Database");
    EXPECT_EQ(form.ShownListId, "-1");
    EXPECT_TRUE(list->isEnabled());
    EXPECT_EQ(form.GetSelectedTitleIds(), QStringList{QString::fromStdString(ids[0])}) << "the first row is selected";
}

TEST_F(CatalogueViewTest, EmptyCatalogueShowsNoRowsAndAZeroTotal)
{
    TPlatewiseFrm7 form(exeDir());
    show(form);
    EXPECT_EQ(form.RADBLV->topLevelItemCount(), 0);
    EXPECT_EQ(form.DatabaseNodeText, "Database (0 -- 0:00)");
    EXPECT_TRUE(form.GetSelectedTitleIds().isEmpty());
}
