#pragma once

// The main window over a program folder whose "RealAudio files" the test
// fills with titles and playlists through the real stores, message boxes
// answered by script.

#include "catalog/CDInfoManager.h"
#include "mainwindow/PWXMainCode.h"
#include "platform/vcl/MessagePresenter.h"
#include "tests/support/QtWait.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class PlayerPageFixture : public ::testing::Test {
protected:
    testsupport::IsolatedEnvironment env;
    testsupport::TempDir program;
    vcl::ScriptedMessagePresenter presenter;
    std::unique_ptr<TPlatewiseFrm7> form;
    // The catalogue ids of the titles filed, in filing order.
    std::vector<std::string> ids;

    std::filesystem::path folder() const { return program.path() / "RealAudio files"; }
    std::filesystem::path listFile() const { return folder() / "RAPLISTS.ini"; }

    void TearDown() override
    {
        if (form)
            form->close();
        form.reset();
    }

    // Stores a playlist of title indexes; its id.
    std::string playlist(const std::string &name, const std::vector<int> &titles)
    {
        TRAInfoManager store;
        store.SetIniFileName((folder() / "TMXRAFDB.ini").string());
        TRAListManager lists;
        lists.SetIniFileName(listFile().string());
        lists.SetInfoManager(&store);
        const std::string id = lists.AddPlayList(name);
        lists.SetPlayListTitles(id, idsOf(titles));
        return id;
    }

    // The catalogue ids of title indexes.
    TStringList idsOf(const std::vector<int> &titles) const
    {
        TStringList out;
        for (int t : titles)
            out.push_back(ids[size_t(t)]);
        return out;
    }

    // Opens the main window on the program folder, with no box noted yet.
    void start()
    {
        form = std::make_unique<TPlatewiseFrm7>(program.path().string() + "/");
        form->show();
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return form->isVisible(); }));
        presenter.requests.clear();
    }
};
