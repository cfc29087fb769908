#pragma once

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/HXR_Core.h"
#include "core/ICore.h"
#include "platform/dialogs/MessageBox.h"
#include "tests/support/TestEnvironment.h"
#include "views/TSaveWindow.h"

namespace viewstest {

// One message box as the user saw it.
struct Box {
    std::string text;
    std::string caption;
    unsigned type = 0;
};

// Each test gets its own program folder, settings folder and initialised
// core, published as the program-wide core. Message boxes are answered from
// `answers` (IDOK when it runs out) and recorded in `boxes`.
class ViewsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedApp = Env("HXR_APP_DIR");
        m_savedSettings = Env("HXR_SETTINGS_DIR");
        app = hxrtest::MakeTempDir("views-app");
        setenv("HXR_APP_DIR", app.c_str(), 1);
        setenv("HXR_SETTINGS_DIR", hxrtest::MakeTempDir("views-settings").c_str(), 1);
        core = std::make_unique<HXR_Core>();
        SetCore(core.get());
        core->Initialize(nullptr);
        layouts = app / "Templates" / "Gauges";
        SetMessageBoxHook([this](std::string_view text, std::string_view caption, unsigned type) {
            boxes.push_back({std::string(text), std::string(caption), type});
            if (answers.empty())
                return IDOK;
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        });
    }
    void TearDown() override
    {
        SetMessageBoxHook({});
        if (core)
            core->Destroy();
        SetCore(nullptr);
        core.reset();
        setenv("HXR_APP_DIR", m_savedApp.c_str(), 1);
        setenv("HXR_SETTINGS_DIR", m_savedSettings.c_str(), 1);
    }

    static std::string Env(const char *name)
    {
        const char *v = std::getenv(name);
        return v ? v : "";
    }
    static void Settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // Acts on the next save-as dialog while it is shown modally (typing a
    // name and pressing a button, say). The dialog is found among the
    // application's windows once the modal loop runs.
    static void WhenSaveDialogShows(std::function<void(TSaveWindow &)> act)
    {
        QTimer::singleShot(0, [act] {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *dialog = qobject_cast<TSaveWindow *>(widget); dialog && dialog->isVisible()) {
                    act(*dialog);
                    return;
                }
            ADD_FAILURE() << "no save-as dialog was shown";
        });
    }

    std::filesystem::path app;
    std::filesystem::path layouts;
    std::unique_ptr<HXR_Core> core;
    std::vector<Box> boxes;
    std::deque<int> answers;

private:
    std::string m_savedApp, m_savedSettings;
};

} // namespace viewstest
