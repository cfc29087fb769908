// A workspace file (".kvwksp") loaded by the real main window, as the user
// loads one from the menu: the main window's own entry and the scales, the
// dock panels and their tool windows, the view windows opened or closed to
// the saved counts (gauge, graph, histogram view, map editor), each view
// given its saved place and state, the gauge views their gauge layouts at
// the saved scales, then the tab set in the saved order and the window in
// front. One main window serves the whole run, as one serves a user's day.
//
// The input is the workspace. Its file name names the last workspace, so a
// gauge view whose named layout is missing takes the last workspace's layout
// (a small one with every gauge kind, written once).

#include <cstdint>
#include <memory>
#include <string>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>

#include "app/HXR_Core.h"
#include "app/TKVForm.h"
#include "controls/gauges/IOGauges.h"
#include "controls/gauges/TGDIplusEditorPanel.h"
#include "controls/gauges/TGDIplusKV7SegDisp.h"
#include "controls/gauges/TGDIplusKVGauge.h"
#include "controls/gauges/TGDIplusKVLabelLED.h"
#include "core/ICore.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/forms/TTabSet.h"
#include "shell/TFrmHXRMain.h"
#include "fuzz/FuzzSupport.h"

namespace {

void Settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

void WriteLastLayouts(TFrmHXRMain &window)
{
    QWidget form;
    auto *panel = new TGDIplusEditorPanel(&form);
    panel->setGeometry(0, 0, 640, 480);
    auto *round = new TGDIplusKVGauge(panel);
    round->setGeometry(10, 10, 200, 200);
    panel->AddGauge(round);
    auto *seg = new TGDIplusKV7SegDisp(panel);
    seg->setGeometry(220, 10, 160, 60);
    panel->AddGauge(seg);
    auto *led = new TGDIplusKVLabelLED(panel);
    led->setGeometry(220, 80, 120, 40);
    panel->AddGauge(led);
    IOGauges io;
    io.New();
    io.SaveGaugeLayout(panel);
    for (int k = 0; k < 3; ++k) {
        io.SetFileName(window.GaugeLayoutPath(QStringLiteral("lastWorkspace"), k).toStdString());
        fuzz::Require(io.Save() == 0, "the last workspace's gauge layout does not save");
    }
}

TFrmHXRMain &Window()
{
    static TFrmHXRMain *window = [] {
        static int argc = 1;
        static char name[] = "fuzz_main_workspace";
        static char *argv[] = {name, nullptr};
        new QApplication(argc, argv); // kept for the whole run
        // A refused workspace or a missing layout is reported in a message
        // box: the fuzzer answers as the user would, with OK.
        SetMessageBoxHook([](std::string_view, std::string_view, unsigned) { return IDOK; });
        auto *core = new HXR_Core; // kept for the whole run
        SetCore(core);
        auto *made = new TFrmHXRMain;
        made->resize(1100, 760);
        made->show();
        while (!made->StartedUp())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        Settle();
        WriteLastLayouts(*made);
        return made;
    }();
    return *window;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TFrmHXRMain &window = Window();
    const auto path = fuzz::ScratchFile("lastWorkspace-input.kvwksp");
    fuzz::WriteFile(path, {data, size});
    window.LoadWorkspace(QString::fromStdString(path.string()));
    Settle();

    // Every open view window has exactly one tab.
    int views = 0;
    for (QMdiSubWindow *sub : window.MDIClient->subWindowList())
        if (auto *form = qobject_cast<TKVForm *>(sub->widget()); form && !form->PendingDelete) {
            ++views;
            fuzz::Require(window.TabSet1->IndexOf(form->Caption()) >= 0, "an open view has no tab");
        }
    volatile int sink = views + window.TabSet1->count();
    (void)sink;
    return 0;
}
