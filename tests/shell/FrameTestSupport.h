#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/HXR_Core.h"
#include "app/TKVForm.h"
#include "core/AppMessages.h"
#include "core/ICore.h"
#include "core/MessageHandler.h"
#include "core/Plugin.h"
#include "core/PluginCreator.h"
#include "core/PluginItem.h"
#include "core/PluginManager.h"
#include "documents/IOTemplates.h"
#include "platform/clock/Clock.h"
#include "platform/dialogs/MessageBox.h"
#include "shell/TFrmHXRMain.h"
#include "tests/support/TestEnvironment.h"

namespace frametest {

// Max Power (hp) and Max Torque (lb-ft) of a pull recorded on the simulated
// dyno, as the graph gives them at its top smoothing: a 600 cc motorcycle's
// at the wheel. Both are recorded as the test's properties.
inline void ExpectA600ccAtTheWheel(float maxPower, float maxTorque)
{
    ::testing::Test::RecordProperty("MaxPower", std::to_string(maxPower));
    ::testing::Test::RecordProperty("MaxTorque", std::to_string(maxTorque));
    EXPECT_GT(maxPower, 90.0f);
    EXPECT_LT(maxPower, 110.0f);
    EXPECT_GT(maxTorque, 38.0f);
    EXPECT_LT(maxTorque, 50.0f);
}

// A last workspace without windows in the program folder, so that a start
// opens none (without one, a first start opens a window of every view kind).
inline void WriteEmptyWorkspace(const std::filesystem::path &programFolder)
{
    IOTemplates workspace;
    workspace.New();
    workspace.SetFileName(programFolder / "lastWorkspace.kvwksp");
    ASSERT_EQ(workspace.Save(), 0);
}

// A tool window as the later tool windows behave: it never closes itself but
// reports its close with its component name, and the main window hides it.
class ToolWindow : public TKVForm {
public:
    ToolWindow(QWidget *owner, const char *name, const char *caption, QSize size) : TKVForm(owner)
    {
        setObjectName(QString::fromLatin1(name));
        SetCaption(QString::fromLatin1(caption));
        resize(size);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(2, 2, 2, 2);
        auto *list = new QListWidget(this);
        for (const char *row : {"RP1  run-0412.kvl", "RP2  run-0413.kvl", "RP3  baseline.rf08"})
            list->addItem(QString::fromLatin1(row));
        layout->addWidget(list);
        if (ICore *core = GetCore(); core && core->GetMessageHandler())
            core->GetMessageHandler()->RegisterWindow(Handle());
    }
    int closeRequests = 0;

protected:
    void FormCloseQuery(bool &canClose) override
    {
        canClose = false;
        ++closeRequests;
        if (ICore *core = GetCore(); core && core->GetMessageHandler())
            core->GetMessageHandler()->PostMessageNow(WM_TOOL_WINDOW_CLOSED, 0, 0, objectName().toStdString());
    }
};

// A view window: a document child that follows the main window's size.
class ViewWindow : public TKVForm {
public:
    explicit ViewWindow(QWidget *owner) : TKVForm(owner)
    {
        resize(360, 240);
        auto *layout = new QVBoxLayout(this);
        auto *label = new QLabel(QStringLiteral("3450 rpm   112.4 hp"), this);
        label->setObjectName(QStringLiteral("Readout"));
        label->setAlignment(Qt::AlignCenter);
        label->setAutoFillBackground(true);
        QPalette palette = label->palette();
        palette.setColor(QPalette::Window, QColor(0x10, 0x20, 0x40));
        palette.setColor(QPalette::WindowText, QColor(0xF0, 0xF0, 0x40));
        label->setPalette(palette);
        QFont font = label->font();
        font.setPointSize(16);
        font.setBold(true);
        label->setFont(font);
        layout->addWidget(label);
        SetFormStyle(TFormStyle::fsMDIChild);
        RememberBounds();
        OnMessage(WM_MAIN_RESIZED, [this](WindowMessage &m) {
            ProportionalResize(std::bit_cast<float>(static_cast<uint32_t>(m.wParam)),
                               std::bit_cast<float>(static_cast<uint32_t>(m.lParam)));
            return 0;
        });
        if (ICore *core = GetCore(); core && core->GetMessageHandler())
            core->GetMessageHandler()->RegisterWindow(Handle());
    }
    void FormResize() override
    {
        if (!FrozenBounds)
            RememberBounds();
    }
};

inline int g_viewsAlive = 0;

// The view plug-in: Open makes the window, Close deletes it.
class ViewPlugin : public Plugin {
public:
    ViewPlugin(const PluginInfo &creatorInfo, PluginItem *item) : Plugin(creatorInfo)
    {
        info.guard.SetObject(&window);
        info.guard.SetItem(item);
    }
    ~ViewPlugin() override { delete window; }
    uint16_t Open() override
    {
        if (opened)
            return 0;
        window = new ViewWindow(nullptr);
        ++g_viewsAlive;
        opened = 1;
        return 0;
    }
    void Close() override
    {
        if (!opened)
            return;
        delete window;
        window = nullptr;
        --g_viewsAlive;
        opened = 0;
    }
    TKVForm *window = nullptr;
};

inline std::unique_ptr<PluginCreator> MakeViewCreator(const char *name, const char *guid, int maximum)
{
    auto creator = std::make_unique<TPluginCreator<ViewPlugin>>();
    creator->info.name = name;
    creator->info.type = PluginInfo::kTypeWindow;
    creator->info.identifier.SetText(guid);
    creator->maximumInstances = maximum;
    return creator;
}

inline constexpr char kGaugeGuid[] = "9D9FE34FB8C47B4B92A7EDCDF311BBDA";
inline constexpr char kGraphGuid[] = "34AC6B9FCF77C343B743F0F63F1CB2D2";

// The real main window over a fresh core, program folder and settings folder,
// with view creators for the gauge and graph kinds.
class FrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedApp = std::getenv("HXR_APP_DIR");
        m_savedSettings = std::getenv("HXR_SETTINGS_DIR");
        const std::filesystem::path app = hxrtest::MakeTempDir("app");
        setenv("HXR_APP_DIR", app.c_str(), 1);
        setenv("HXR_SETTINGS_DIR", hxrtest::MakeTempDir("settings").c_str(), 1);
        WriteEmptyWorkspace(app);
        core = std::make_unique<HXR_Core>();
        SetCore(core.get());
        window = std::make_unique<TFrmHXRMain>();
        window->resize(1000, 700);
        window->show();
        // The start-up runs after the first paint.
        ASSERT_TRUE(hxrtest::WaitFor([&] { return window->StartedUp(); }));
        QCoreApplication::processEvents();
        gauges = MakeViewCreator("AppGaugeViewMain", kGaugeGuid, 3);
        graphs = MakeViewCreator("AppGraphViewMain", kGraphGuid, 3);
        core->GetPluginManager()->RegisterCreator(gauges.get());
        core->GetPluginManager()->RegisterCreator(graphs.get());
    }
    void TearDown() override
    {
        SetTickCountSource({});
        SetMessageBoxHook({});
        if (window && !window->Closing) {
            bool canClose = false;
            window->FormCloseQuery(window.get(), canClose);
        }
        window.reset();
        SetCore(nullptr);
        core.reset();
        setenv("HXR_APP_DIR", m_savedApp.c_str(), 1);
        setenv("HXR_SETTINGS_DIR", m_savedSettings.c_str(), 1);
    }

    // Lets queued layout requests and posted messages run.
    static void Settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    ToolWindow *AddFileManager(QSize size = {220, 300})
    {
        auto *form = new ToolWindow(window.get(), "FrmFileManager", "File Manager", size);
        window->FileManagerForm = form;
        window->AdoptToolWindow(form, window->FileManager);
        return form;
    }
    ToolWindow *AddDeviceManager(QSize size = {220, 260})
    {
        auto *form = new ToolWindow(window.get(), "FrmDeviceManager", "Device Manager", size);
        window->DeviceManagerForm = form;
        window->AdoptToolWindow(form, window->DeviceManager);
        return form;
    }

    std::unique_ptr<HXR_Core> core;
    std::unique_ptr<TFrmHXRMain> window;
    std::unique_ptr<PluginCreator> gauges;
    std::unique_ptr<PluginCreator> graphs;

private:
    std::string m_savedApp, m_savedSettings;
};

} // namespace frametest
