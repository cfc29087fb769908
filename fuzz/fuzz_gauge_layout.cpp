// A gauge layout (".kvgauge") opened on the gauge view's panel: the whole
// layout applied or refused, then every gauge fed values (each drawn into the
// gauge's layers), the layout saved and opened again on a fresh panel.

#include <QApplication>
#include <QWidget>

#include <cmath>
#include <memory>

#include "controls/gauges/IOGauges.h"
#include "controls/gauges/TGDIplusEditorPanel.h"
#include "controls/gauges/TGDIplusKV7SegDisp.h"
#include "controls/gauges/TGDIplusKVGauge.h"
#include "controls/gauges/TGDIplusKVLabelLED.h"
#include "controls/gauges/TGDIplusKVMultiBar.h"
#include "controls/gauges/TGDIplusKVTrendLite.h"
#include "fuzz/FuzzSupport.h"
#include "platform/dialogs/MessageBox.h"

namespace {

QApplication &App()
{
    static int argc = 1;
    static char name[] = "fuzz_gauge_layout";
    static char *argv[] = {name, nullptr};
    static QApplication *app = [] {
        auto *made = new QApplication(argc, argv); // kept for the whole run
        // A layout of another version is reported in a message box: the
        // fuzzer answers it as the user would, with OK.
        SetMessageBoxHook([](std::string_view, std::string_view, unsigned) { return IDOK; });
        return made;
    }();
    return *app;
}

// A form holding a panel, as the gauge view holds it.
struct Host {
    QWidget form;
    TGDIplusEditorPanel *panel;
    Host() : panel(new TGDIplusEditorPanel(&form)) { panel->setGeometry(0, 0, 640, 480); }
};

void Feed(TGDIplusKVMainGauge &g, double v, int step)
{
    if (auto *r = dynamic_cast<TGDIplusKVGauge *>(&g))
        r->SetValue(v);
    else if (auto *s = dynamic_cast<TGDIplusKV7SegDisp *>(&g))
        s->SetDispVal(v);
    else if (auto *l = dynamic_cast<TGDIplusKVLabelLED *>(&g))
        l->SetDisplayValue(v);
    else if (auto *m = dynamic_cast<TGDIplusKVMultiBar *>(&g))
        for (int c = 0; c < 5; ++c)
            m->SetCurValue(c, v + c);
    else if (auto *t = dynamic_cast<TGDIplusKVTrendLite *>(&g)) {
        for (int c = 0; c < 5; ++c)
            t->SetCurValue(c, v - c);
        t->SetTimeIndex(t->GetTimeIndex() + 0.1 * step);
    }
}

double Use(TGDIplusEditorPanel &panel)
{
    double sink = panel.GaugeCount();
    int step = 0;
    for (const auto &record : panel.GetGaugeData()) {
        TGDIplusKVMainGauge *g = record->Gauge;
        if (g == nullptr)
            continue;
        sink += g->GetMaximumValue() + g->GetMinimumValue() + g->GetBorderSize() + g->GetNumChannels() +
                g->GetRefreshRate() + g->width() + g->height();
        // Inside the range, far above it and not a number: each value the
        // gauge takes is drawn into its layers at once.
        const double lo = g->GetMinimumValue(), hi = g->GetMaximumValue();
        for (double v : {(lo + hi) / 2, 1e300, std::nan("")})
            Feed(*g, v, ++step);
    }
    return sink;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    App();
    const auto path = fuzz::ScratchFile("input.kvgauge");
    fuzz::WriteFile(path, {data, size});
    volatile double sink = 0;
    {
        Host host;
        IOGauges io;
        io.SetFileName(path);
        if (io.LoadFile(host.panel) != 0) {
            fuzz::Require(host.panel->GaugeCount() <= 1, "a refused layout left gauges on the panel");
            return 0;
        }
        sink = sink + Use(*host.panel);

        IOGauges out;
        out.New();
        out.SaveGaugeLayout(host.panel);
        const auto saved = fuzz::ScratchFile("saved.kvgauge");
        out.SetFileName(saved);
        fuzz::Require(out.Save() == 0, "a loaded layout does not save");

        Host again;
        IOGauges in;
        in.SetFileName(saved);
        fuzz::Require(in.LoadFile(again.panel) == 0, "a saved layout does not load again");
        fuzz::Require(again.panel->GaugeCount() == host.panel->GaugeCount(), "the reloaded layout lost gauges");
    }
    return 0;
}
