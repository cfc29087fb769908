#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <QTemporaryDir>
#include <QWidget>

#include "controls/gauges/IOGauges.h"
#include "controls/gauges/TGDIplusEditorPanel.h"
#include "controls/gauges/TGDIplusKV7SegDisp.h"
#include "controls/gauges/TGDIplusKVGauge.h"
#include "controls/gauges/TGDIplusKVLabelLED.h"
#include "controls/gauges/TGDIplusKVLogo.h"
#include "controls/gauges/TGDIplusKVMultiBar.h"
#include "controls/gauges/TGDIplusKVTrendLite.h"
#include "core/ChannelID.h"
#include "core/GenericChannel.h"
#include "core/KVList.h"
#include "documents/TemplateGauge.h"
#include "tests/support/TestEnvironment.h"

// Saving a gauge layout and opening it again keeps every setting of every
// gauge kind; a file that is cut short, asks for an oversized value or is not
// a gauge layout is refused with its status and leaves the panel as it was.

namespace {

std::string Num(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

std::string FontText(const TFont &f)
{
    std::ostringstream out;
    out << f.GetName() << '|' << f.GetHeight() << '|' << f.GetColor() << '|' << f.GetStyle();
    return out.str();
}

TFont MakeFont(const char *name, int height, TColor color, TFontStyles style)
{
    TFont f;
    f.SetName(name);
    f.SetHeight(height);
    f.SetColor(color);
    f.SetStyle(style);
    return f;
}

std::string Slot(const TGDIplusKVMainGauge &g, int k)
{
    const auto &id = g.ChannelIds[static_cast<size_t>(k)];
    if (!id)
        return "none";
    return std::to_string(id->Kind) + "/" + std::to_string(id->TypeID) + "/" + std::to_string(id->Index) + "/" +
           std::to_string(id->ParamID);
}

using Property = std::pair<const char *, std::function<std::string(TGDIplusKVMainGauge &)>>;

template <class G> Property P(const char *name, std::function<std::string(G &)> get)
{
    return {name, [get](TGDIplusKVMainGauge &g) { return get(dynamic_cast<G &>(g)); }};
}

std::vector<Property> BaseProperties()
{
    using B = TGDIplusKVMainGauge;
    return {
        P<B>("Left", [](B &g) { return std::to_string(g.x()); }),
        P<B>("Top", [](B &g) { return std::to_string(g.y()); }),
        P<B>("Width", [](B &g) { return std::to_string(g.width()); }),
        P<B>("Height", [](B &g) { return std::to_string(g.height()); }),
        P<B>("MaximumValue", [](B &g) { return Num(g.GetMaximumValue()); }),
        P<B>("MinimumValue", [](B &g) { return Num(g.GetMinimumValue()); }),
        P<B>("RefreshPeriod", [](B &g) { return std::to_string(g.GetRefreshRate()); }),
        P<B>("BorderSize", [](B &g) { return Num(g.GetBorderSize()); }),
        P<B>("Range1", [](B &g) { return Num(g.GetRange1()); }),
        P<B>("Range2", [](B &g) { return Num(g.GetRange2()); }),
        P<B>("Range3", [](B &g) { return Num(g.GetRange3()); }),
        P<B>("Color1", [](B &g) { return std::to_string(g.GetColor1()); }),
        P<B>("Color2", [](B &g) { return std::to_string(g.GetColor2()); }),
        P<B>("Color3", [](B &g) { return std::to_string(g.GetColor3()); }),
        P<B>("Color4", [](B &g) { return std::to_string(g.GetColor4()); }),
        P<B>("NumRanges", [](B &g) { return std::to_string(g.GetNumRanges()); }),
        P<B>("ChannelID0", [](B &g) { return Slot(g, 0); }),
    };
}

std::vector<Property> KindProperties(TGDIplusKVMainGauge &gauge)
{
    std::vector<Property> p = BaseProperties();
    auto add = [&p](std::initializer_list<Property> more) { p.insert(p.end(), more); };
    if (dynamic_cast<TGDIplusKV7SegDisp *>(&gauge) != nullptr) {
        using S = TGDIplusKV7SegDisp;
        add({P<S>("Precision", [](S &g) { return std::to_string(g.GetPrecision()); }),
             P<S>("DigitsDiplayed", [](S &g) { return std::to_string(g.GetDigitsDiplayed()); }),
             P<S>("Label", [](S &g) { return g.GetLabel(); }),
             P<S>("LabelOrient", [](S &g) { return std::to_string(g.GetLabelOrient()); }),
             P<S>("SegmentSize", [](S &g) { return Num(g.GetSegmentSize()); }),
             P<S>("DisplayStyle", [](S &g) { return std::to_string(g.GetDisplayStyle()); }),
             P<S>("ColorDigitOff", [](S &g) { return std::to_string(g.GetColorDigitOff()); }),
             P<S>("BackgroundColor", [](S &g) { return std::to_string(g.GetBackgroundColor()); }),
             P<S>("ColorBorder", [](S &g) { return std::to_string(g.GetColorBorder()); }),
             P<S>("ColorLabelTab", [](S &g) { return std::to_string(g.GetColorLabelTab()); }),
             P<S>("LabelBorder", [](S &g) { return std::to_string(g.GetLabelBorder()); }),
             P<S>("ShowSegGap", [](S &g) { return std::to_string(g.GetShowSegGap()); }),
             P<S>("ShowBorder", [](S &g) { return std::to_string(g.GetShowBorder()); }),
             P<S>("LabelFont", [](S &g) { return FontText(g.GetLabelFont()); })});
    } else if (dynamic_cast<TGDIplusKVLabelLED *>(&gauge) != nullptr) {
        using L = TGDIplusKVLabelLED;
        add({P<L>("Label", [](L &g) { return g.GetLedLabel(); }),
             P<L>("LabelOrient", [](L &g) { return std::to_string(g.GetLabelOrient()); }),
             P<L>("LEDStyle", [](L &g) { return std::to_string(g.GetLEDStyle()); }),
             P<L>("ColorBorder", [](L &g) { return std::to_string(g.GetColorBorder()); }),
             P<L>("ColorLabelTab", [](L &g) { return std::to_string(g.GetColorLabelTab()); }),
             P<L>("ShowBorder", [](L &g) { return std::to_string(g.GetShowBorder()); }),
             P<L>("LabelBorder", [](L &g) { return std::to_string(g.GetLabelBorder()); }),
             P<L>("LEDGammaCorrection", [](L &g) { return std::to_string(g.GetLEDGammaCorrection()); }),
             P<L>("LabelFont", [](L &g) { return FontText(g.GetLabelFont()); })});
    } else if (dynamic_cast<TGDIplusKVMultiBar *>(&gauge) != nullptr) {
        using M = TGDIplusKVMultiBar;
        add({P<M>("Title", [](M &g) { return g.GetTitle(); }),
             P<M>("TitleFont", [](M &g) { return FontText(g.GetTitleFont()); }),
             P<M>("LabelValueFont", [](M &g) { return FontText(g.GetLabelValueFont()); }),
             P<M>("Orientation", [](M &g) { return std::to_string(g.GetOrientation()); }),
             P<M>("DisplaySize", [](M &g) { return Num(g.GetDigTemp()->GetHeight()); }),
             P<M>("ShowDigitalDisp", [](M &g) { return std::to_string(g.GetShowDigitalDisp()); }),
             P<M>("Show3DBars", [](M &g) { return std::to_string(g.GetShow3DBars()); }),
             P<M>("ColorBackground", [](M &g) { return std::to_string(g.GetColorBackground()); }),
             P<M>("ColorShade", [](M &g) { return std::to_string(g.GetColorShade()); }),
             P<M>("ChannelID1", [](M &g) { return Slot(g, 1); }),
             P<M>("TitleSecondary0", [](M &g) { return g.GetTitle2()[0]; }),
             P<M>("TitleSecondary1", [](M &g) { return g.GetTitle2()[1]; })});
    } else if (dynamic_cast<TGDIplusKVGauge *>(&gauge) != nullptr) {
        using R = TGDIplusKVGauge;
        add({P<R>("Title", [](R &g) { return g.GetTitle(); }),
             P<R>("TitleUpperFont", [](R &g) { return FontText(g.GetTitleUpperFont()); }),
             P<R>("TitleLowerFont", [](R &g) { return FontText(g.GetTitleLowerFont()); }),
             P<R>("LabelValueFont", [](R &g) { return FontText(g.GetLabelValueFont()); }),
             P<R>("TitleLower", [](R &g) { return g.GetTitleLower(); }),
             P<R>("ShowHiCautionArc", [](R &g) { return std::to_string(g.GetShowHiCautionArc()); }),
             P<R>("ShowHiDangerArc", [](R &g) { return std::to_string(g.GetShowHiDangerArc()); }),
             P<R>("DisplaySize", [](R &g) { return Num(g.DigitalDisplay()->GetHeight()); }),
             P<R>("OpacityCaution", [](R &g) { return std::to_string(g.GetOpacityCaution()); }),
             P<R>("OpacityDanger", [](R &g) { return std::to_string(g.GetOpacityDanger()); }),
             P<R>("Mode", [](R &g) { return std::to_string(g.GetMode()); }),
             P<R>("ShowDigitalDisp", [](R &g) { return std::to_string(g.GetShowDigitalDisp()); }),
             P<R>("HubColor", [](R &g) { return std::to_string(g.Needle()->GetHubColor()); }),
             P<R>("NeedleColor", [](R &g) { return std::to_string(g.Needle()->GetColor()); }),
             P<R>("ColorHiCaution", [](R &g) { return std::to_string(g.GetColorHiCaution()); }),
             P<R>("ColorHiDanger", [](R &g) { return std::to_string(g.GetColorHiDanger()); }),
             P<R>("ColorShade", [](R &g) { return std::to_string(g.GetColorShade()); }),
             P<R>("ColorBackground", [](R &g) { return std::to_string(g.GetColorBackground()); }),
             P<R>("ColorTickMarks", [](R &g) { return std::to_string(g.GetColorTickMarks()); })});
    } else if (dynamic_cast<TGDIplusKVTrendLite *>(&gauge) != nullptr) {
        using T = TGDIplusKVTrendLite;
        add({P<T>("Title", [](T &g) { return g.GetTitle(); }),
             P<T>("TitleFont", [](T &g) { return FontText(g.GetTitleFont()); }),
             P<T>("LabelValueFont", [](T &g) { return FontText(g.GetLabelValueFont()); }),
             P<T>("TraceColors", [](T &g) {
                 std::string s;
                 for (int i = 0; i < 5; ++i)
                     s += std::to_string(g.GetClrLines(i)) + ",";
                 return s;
             }),
             P<T>("Seconds", [](T &g) { return Num(g.GetSeconds()); }),
             P<T>("Padding", [](T &g) { return Num(g.GetPadding()); }),
             P<T>("DisplaySize", [](T &g) { return Num(g.GetDigTemp()->GetHeight()); }),
             P<T>("ShowDigitalDisp", [](T &g) { return std::to_string(g.GetShowDigitalDisp()); }),
             P<T>("ShowDashedGrid", [](T &g) { return std::to_string(g.GetShowDashedGrid()); }),
             P<T>("ColorBackground", [](T &g) { return std::to_string(g.GetColorBackground()); }),
             P<T>("ColorShade", [](T &g) { return std::to_string(g.GetColorShade()); }),
             P<T>("ChannelID1", [](T &g) { return Slot(g, 1); }),
             P<T>("TitleSecondary0", [](T &g) { return g.GetTitle2()[0]; }),
             P<T>("TitleSecondary1", [](T &g) { return g.GetTitle2()[1]; })});
    }
    return p;
}

void SetBase(TGDIplusKVMainGauge &g, int left, int top, int width, int height, double border)
{
    g.setGeometry(left, top, width, height);
    g.SetMaxValue(100.0);
    g.SetMinValue(-20.0);
    g.SetFRange1(40.0);
    g.SetFRange2(60.5);
    g.SetFRange3(80.25);
    g.SetColor1(0x00AA11);
    g.SetColor2(0x00BB22);
    g.SetColor3(0x00CC33);
    g.SetColor4(0x00DD44);
    g.SetNumRanges(4);
    g.SetBorderSize(border);
    g.SetRefreshRate(250);
}

std::shared_ptr<ChannelID> Id(uint16_t kind, uint16_t type, uint16_t index, uint32_t param)
{
    auto id = std::make_shared<ChannelID>();
    id->Kind = kind;
    id->TypeID = type;
    id->Index = index;
    id->ParamID = param;
    return id;
}

// A form holding a panel, as the gauge view holds it.
struct Host {
    QWidget form;
    TGDIplusEditorPanel *panel;
    Host() : panel(new TGDIplusEditorPanel(&form)) { panel->setGeometry(0, 0, 900, 700); }
};

void FillEveryKind(TGDIplusEditorPanel &panel)
{
    auto *seg = new TGDIplusKV7SegDisp();
    SetBase(*seg, 20, 30, 180, 90, 0.05);
    seg->SetPrecision(2);
    seg->SetFNumDigits(6);
    seg->SetDisplayLabel("AFR");
    seg->SetLabelOrientation(loBottom);
    seg->SetSegmentSize(0.07);
    seg->SetDisplayStyle(dtMatrix);
    seg->SetDigitOffClr(0x202020);
    seg->SetBackgroundColor(0x102030);
    seg->SetColorBorder(0x00FF00);
    seg->SetLabelTabClr(0x334455);
    seg->SetLabelBorder(false);
    seg->SetShowSegGap(false);
    seg->SetShowBorder(false);
    seg->SetLabelFont(MakeFont("Arial", 13, 0x0000FF, fsBold | fsItalic));
    seg->ChannelIds[0] = Id(3, 7, 1, 4000000000u);
    panel.AddGauge(seg);

    auto *led = new TGDIplusKVLabelLED();
    SetBase(*led, 220, 30, 150, 80, 0.06);
    led->SetLedLabel("Shift");
    led->SetLabelOrientation(loBottom);
    led->SetGaugeShape(gshapeDiamond);
    led->SetColorBorder(0x123456);
    led->SetLabelTabClr(0x654321);
    led->SetShowBorder(false);
    led->SetLabelBorder(false);
    led->SetGammaCorrection(true);
    led->SetLabelFont(MakeFont("Courier", 15, 0x00FF00, fsUnderline));
    led->ChannelIds[0] = Id(2, 16, 0, 22);
    panel.AddGauge(led);

    auto *multi = new TGDIplusKVMultiBar();
    SetBase(*multi, 20, 150, 260, 200, 0.04);
    multi->SetTitle("Temps");
    multi->SetFTitleFont(MakeFont("Verdana", 14, 0xFF0000, fsBold));
    multi->SetFLabelValueFont(MakeFont("Tahoma", 12, 0x00FFFF, fsStrikeOut));
    multi->SetFOrientation(boHorizontal);
    multi->GetDigTemp()->SetHeight(0.12);
    multi->SetFShowDigital(false);
    multi->Set3D(false);
    multi->SetFColorInside(0x111111);
    multi->SetShadeColor(0x222222);
    TStringList names;
    for (const char *n : {"EGT 1", "EGT 2", "Title2", "Title3", "Title4"})
        names.Add(n);
    multi->SetTitle2(names);
    multi->ChannelIds[0] = Id(4, 1, 0, 5);
    multi->ChannelIds[1] = Id(4, 1, 1, 6);
    multi->SetNumChannels(2);
    panel.AddGauge(multi);

    auto *round = new TGDIplusKVGauge();
    SetBase(*round, 300, 150, 220, 220, 0.9);
    round->SetTitle("RPM");
    const TFont upper = MakeFont("Arial", 16, 0xFFFFFF, fsBold);
    round->SetTtlUprFont(&upper);
    const TFont lower = MakeFont("Arial", 10, 0xEEEEEE, fsItalic);
    round->SetTtlLwrFont(&lower);
    const TFont numbers = MakeFont("Tahoma", 9, 0xDDDDDD, 0);
    round->SetLblValFont(&numbers);
    round->SetLowerTitle("x1000");
    round->SetHiCautionArc(false);
    round->SetHiDangerArc(false);
    round->DigitalDisplay()->SetHeight(0.13);
    round->SetCautionOpacity(96);
    round->SetDangerOpacity(120);
    round->SetGaugeMode(gmHalf);
    round->SetEnable7Seg(false);
    round->Needle()->SetHubClr(0x0A0B0C);
    round->Needle()->SetNdlClr(0x0C0B0A);
    round->SetColorCaution(0x00FFFF);
    round->SetColorDanger(0x0000FF);
    round->SetColorShadeto(0x404040);
    round->SetColorBackground(0x050505);
    round->SetColorTicks(0xF0F0F0);
    round->ChannelIds[0] = Id(10, 1, 0, 1);
    panel.AddGauge(round);

    auto *trend = new TGDIplusKVTrendLite();
    SetBase(*trend, 540, 150, 300, 200, 0.03);
    trend->SetTitle("Lambda");
    trend->SetFTitleFont(MakeFont("Georgia", 17, 0x010203, fsBold));
    trend->SetFLabelValueFont(MakeFont("Georgia", 11, 0x030201, 0));
    for (int i = 0; i < 5; ++i)
        trend->SetClrLines(i, 0x100000 * (i + 1) + 7);
    trend->SetSeconds(30.0);
    trend->SetPadding(0.05);
    trend->GetDigTemp()->SetHeight(0.11);
    trend->SetFShowDigital(false);
    trend->SetShwDashes(false);
    trend->SetFColorInside(0x333333);
    trend->SetShadeColor(0x444444);
    TStringList tnames;
    for (const char *n : {"Lambda 1", "Lambda 2", "Title2", "Title3", "Title4"})
        tnames.Add(n);
    trend->SetTitle2(tnames);
    trend->ChannelIds[0] = Id(4, 2, 0, 8);
    trend->ChannelIds[1] = Id(4, 2, 1, 9);
    trend->SetNumChannels(2);
    panel.AddGauge(trend);
}

class GaugeLayoutTest : public ::testing::Test {
protected:
    std::string PathOf(const char *name) const { return dir.filePath(name).toStdString(); }

    // Saves the host's layout to a file; the path.
    std::string SaveLayout(Host &host, const char *name)
    {
        IOGauges io;
        io.New();
        EXPECT_TRUE(io.SaveGaugeLayout(host.panel));
        io.SetFileName(PathOf(name));
        EXPECT_EQ(io.Save(), 0);
        return PathOf(name);
    }

    static uint16_t LoadLayout(Host &host, const std::string &path, float h = 1.0F, float v = 1.0F)
    {
        IOGauges io;
        io.SetFileName(path);
        io.HorizontalScale = h;
        io.VerticalScale = v;
        return io.LoadFile(host.panel);
    }

    static std::string ReadAll(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The text without the indentation between elements.
    static std::string Compact(const std::string &text)
    {
        std::string out;
        bool betweenTags = false;
        for (char c : text) {
            if (c == '>')
                betweenTags = true;
            else if (c == '<')
                betweenTags = false;
            else if (betweenTags && (c == ' ' || c == '\n' || c == '\r' || c == '\t'))
                continue;
            else
                betweenTags = false;
            out += c;
        }
        return out;
    }

    static void WriteAll(const std::string &path, const std::string &text)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }

    QTemporaryDir dir;
};

TEST_F(GaugeLayoutTest, SaveThenLoadKeepsEveryPropertyOfEveryKind)
{
    Host source;
    source.form.setWindowTitle("Dyno gauges");
    source.form.setGeometry(40, 50, 1000, 760);
    source.panel->SetEditMode(false);
    source.panel->SetGridSpacing(16);
    source.panel->SetClrGridpoint(0x00C0C0);
    source.panel->SetGripSize(6);
    source.panel->SetGripColor(0x0000FF);
    source.panel->SetClrBkgrnd(0x202020);
    source.panel->TopToolbarShown = false;
    source.panel->GetLogo()->setGeometry(700, 600, 140, 50);
    FillEveryKind(*source.panel);
    const std::string path = SaveLayout(source, "every.kvgauge");

    Host loaded;
    ASSERT_EQ(LoadLayout(loaded, path), 0);
    EXPECT_EQ(loaded.form.windowTitle().toStdString(), "Dyno gauges");
    EXPECT_EQ(loaded.form.geometry(), QRect(40, 50, 1000, 760));
    EXPECT_FALSE(loaded.panel->GetEditMode());
    EXPECT_EQ(loaded.panel->GetGridpointSpacing(), 16);
    EXPECT_EQ(loaded.panel->GetGridpointColor(), 0x00C0C0);
    EXPECT_EQ(loaded.panel->GetGripSize(), 6);
    EXPECT_EQ(loaded.panel->GetGripColor(), 0x0000FF);
    EXPECT_EQ(loaded.panel->GetColor(), 0x202020);
    EXPECT_FALSE(loaded.panel->TopToolbarShown);
    EXPECT_EQ(loaded.panel->GetLogo()->geometry(), QRect(700, 600, 140, 50));

    ASSERT_EQ(loaded.panel->GaugeCount(), source.panel->GaugeCount());
    for (int i = 1; i < source.panel->GaugeCount(); ++i) {
        TGDIplusKVMainGauge &before = *source.panel->Record(i).Gauge;
        TGDIplusKVMainGauge &after = *loaded.panel->Record(i).Gauge;
        ASSERT_EQ(typeid(before), typeid(after)) << "gauge " << i;
        for (const Property &p : KindProperties(before))
            EXPECT_EQ(p.second(after), p.second(before)) << typeid(before).name() << " " << p.first;
    }
}

// The title is a text of the program (code page 1252 inside): it is written
// to the file once as UTF-8 and comes back as the user typed it, signs and all.
TEST_F(GaugeLayoutTest, TitleWithDegreesAndMiddleDotIsWrittenOnceAsUtf8)
{
    const QString title = QString::fromUtf8("Torque lbf\u00B7ft at 70 \u00B0F");
    Host source;
    source.form.setWindowTitle(title);
    const std::string path = SaveLayout(source, "signs.kvgauge");
    const std::string text = ReadAll(path);
    EXPECT_NE(text.find("Torque lbf\xC2\xB7" "ft at 70 \xC2\xB0" "F"), std::string::npos);
    EXPECT_EQ(text.find("\xC3\x82"), std::string::npos); // not converted twice

    Host loaded;
    ASSERT_EQ(LoadLayout(loaded, path), 0);
    EXPECT_EQ(loaded.form.windowTitle(), title);
}

// The bar, trend and round gauges keep their fonts in proportion to the area
// inside the grips. Joining a panel with other grips must not change a font's
// height (a saved layout would drift by a pixel per round trip); growing the
// gauge still grows its fonts.
TEST_F(GaugeLayoutTest, ProportionalFontsKeepTheirHeightThroughAGripChange)
{
    struct Kind {
        const char *name;
        std::function<TGDIplusKVMainGauge *()> make;
        std::function<int(TGDIplusKVMainGauge &)> height;
    };
    const TFont font = MakeFont("Arial", 14, 0xFFFFFF, 0);
    const std::vector<Kind> kinds = {
        {"multi-bar",
         [&] {
             auto *g = new TGDIplusKVMultiBar();
             g->setGeometry(0, 0, 200, 200);
             g->SetFTitleFont(font);
             return g;
         },
         [](TGDIplusKVMainGauge &g) { return dynamic_cast<TGDIplusKVMultiBar &>(g).GetTitleFont().GetHeight(); }},
        {"trend",
         [&] {
             auto *g = new TGDIplusKVTrendLite();
             g->setGeometry(0, 0, 200, 200);
             g->SetFTitleFont(font);
             return g;
         },
         [](TGDIplusKVMainGauge &g) { return dynamic_cast<TGDIplusKVTrendLite &>(g).GetTitleFont().GetHeight(); }},
        {"round",
         [&] {
             auto *g = new TGDIplusKVGauge();
             g->setGeometry(0, 0, 200, 200);
             g->SetTtlUprFont(&font);
             return g;
         },
         [](TGDIplusKVMainGauge &g) { return dynamic_cast<TGDIplusKVGauge &>(g).GetTitleUpperFont().GetHeight(); }},
    };
    for (const Kind &k : kinds) {
        for (int grip : {TGDIplusEditorPanel::kMinGripSize, TGDIplusEditorPanel::kMaxGripSize}) {
            Host host;
            host.panel->SetGripSize(grip);
            TGDIplusKVMainGauge *g = k.make();
            host.panel->AddGauge(g);
            g->DrawMainGauge();
            EXPECT_EQ(k.height(*g), 14) << k.name << " with grips of " << grip;
            // Twice the area inside the grips: twice the height.
            const int side = 2 * (200 - 4 * grip) + 4 * grip;
            g->SetGaugeBounds(0, 0, side, side);
            g->DrawMainGauge();
            EXPECT_NEAR(k.height(*g), 28, 1) << k.name << " grown, grips of " << grip;
        }
    }
}

TEST_F(GaugeLayoutTest, RoundGaugeIsWrittenSquareAndFontHeightAsItsBits)
{
    Host source;
    auto *round = new TGDIplusKVGauge();
    round->setGeometry(10, 20, 200, 100);
    source.panel->AddGauge(round);
    const std::string path = SaveLayout(source, "round.kvgauge");
    const std::string text = Compact(ReadAll(path));
    EXPECT_NE(text.find("<Corner><X>60</X><Y>20</Y></Corner><Height>100</Height><Width>100</Width>"),
              std::string::npos)
        << text;

    Host loaded;
    ASSERT_EQ(LoadLayout(loaded, path), 0);
    ASSERT_EQ(loaded.panel->GaugeCount(), 2);
    auto &back = dynamic_cast<TGDIplusKVGauge &>(*loaded.panel->Record(1).Gauge);
    EXPECT_EQ(back.geometry(), QRect(60, 20, 100, 100));
}

namespace {

struct HostileCase {
    const char *name;
    const char *from; // a text of the saved layout
    std::string to;   // what replaces it
    uint16_t status;
};

std::ostream &operator<<(std::ostream &out, const HostileCase &c) { return out << c.name; }

class HostileLayout : public GaugeLayoutTest, public ::testing::WithParamInterface<HostileCase> {};

} // namespace

// What no dialog makes used to load: a readout DisplaySize of 30 took 8 s and
// 5.3 GB, one of 2048 15 s and 12 GB, a 16384 pixel round gauge a minute and
// 2.3 GB, and a 1 MiB name became a view title that froze every start. Such
// a layout is refused whole with the reader's status, before anything costly.
TEST_P(HostileLayout, IsRefusedWholeOrLoadsWhenADialogCouldMakeIt)
{
    const HostileCase &c = GetParam();
    Host source;
    source.form.setWindowTitle("Layout");
    auto *round = new TGDIplusKVGauge();
    round->setGeometry(10, 20, 200, 100);
    round->DigitalDisplay()->SetHeight(0.13);
    source.panel->AddGauge(round);
    std::string text = Compact(ReadAll(SaveLayout(source, "source.kvgauge")));
    const size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from << "\n" << text;
    text.replace(at, std::strlen(c.from), c.to);
    const std::string path = PathOf("hostile.kvgauge");
    WriteAll(path, text);

    Host target;
    target.form.setWindowTitle("Before");
    auto *keep = new TGDIplusKVLabelLED();
    keep->setGeometry(3, 4, 100, 60);
    target.panel->AddGauge(keep);
    ASSERT_EQ(LoadLayout(target, path), c.status);
    target.form.resize(900, 700);
    (void)target.form.grab(); // what is kept is drawn
    if (c.status != 0) {
        EXPECT_EQ(target.panel->GaugeCount(), 2);
        EXPECT_EQ(target.panel->Record(1).Gauge, keep);
        EXPECT_EQ(target.form.windowTitle().toStdString(), "Before");
    } else {
        const int last = target.panel->GaugeCount() - 1;
        ASSERT_GE(last, 1);
        EXPECT_NE(dynamic_cast<TGDIplusKVGauge *>(target.panel->Record(last).Gauge), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(
    GaugeLayoutTest, HostileLayout,
    ::testing::Values(
        HostileCase{"ReadoutOf30", "<DisplaySize>0.13</DisplaySize>", "<DisplaySize>30</DisplaySize>", IOBase::kUnreadable},
        HostileCase{"ReadoutOf2048", "<DisplaySize>0.13</DisplaySize>", "<DisplaySize>2048</DisplaySize>",
                    IOBase::kUnreadable},
        HostileCase{"NegativeReadout", "<DisplaySize>0.13</DisplaySize>", "<DisplaySize>-0.1</DisplaySize>",
                    IOBase::kUnreadable},
        HostileCase{"LargestReadoutADialogMakes", "<DisplaySize>0.13</DisplaySize>", "<DisplaySize>0.15</DisplaySize>", 0},
        HostileCase{"RoundGaugeOf16384", "<Height>100</Height><Width>100</Width>",
                    "<Height>16384</Height><Width>16384</Width>", IOBase::kUnreadable},
        HostileCase{"NameOf1MiB", "<Name>Layout</Name>", "<Name>" + std::string(1 << 20, 'x') + "</Name>",
                    IOBase::kUnreadable},
        HostileCase{"NameOfAFileNamesLength", "<Name>Layout</Name>", "<Name>" + std::string(255, 'x') + "</Name>", 0}),
    [](const ::testing::TestParamInfo<HostileCase> &info) { return std::string(info.param.name); });

TEST_F(GaugeLayoutTest, NegativeFontHeightIsReadAsItsMagnitude)
{
    Host source;
    auto *seg = new TGDIplusKV7SegDisp();
    seg->setGeometry(0, 0, 200, 100);
    seg->SetLabelFont(MakeFont("Arial", -11, 0, 0));
    source.panel->AddGauge(seg);
    const std::string path = SaveLayout(source, "negative.kvgauge");
    EXPECT_NE(ReadAll(path).find("<Size>4294967285</Size>"), std::string::npos);
    Host loaded;
    ASSERT_EQ(LoadLayout(loaded, path), 0);
    EXPECT_EQ(dynamic_cast<TGDIplusKV7SegDisp &>(*loaded.panel->Record(1).Gauge).GetLabelFont().GetHeight(), 11);
}

TEST_F(GaugeLayoutTest, LayoutFromAnotherPanelSizeIsScaled)
{
    Host source;
    source.form.setGeometry(10, 20, 600, 400);
    auto *led = new TGDIplusKVLabelLED();
    led->setGeometry(11, 21, 101, 51);
    source.panel->AddGauge(led);
    const std::string path = SaveLayout(source, "scaled.kvgauge");

    Host loaded;
    ASSERT_EQ(LoadLayout(loaded, path, 0.5F, 0.5F), 0);
    ASSERT_EQ(loaded.panel->GaugeCount(), 2);
    EXPECT_EQ(loaded.panel->Record(1).Gauge->geometry(), QRect(5, 10, 50, 25));
    EXPECT_EQ(loaded.form.geometry(), QRect(5, 10, 300, 200));
}

TEST_F(GaugeLayoutTest, BadFilesGiveTheirStatusAndLeaveThePanelAsItWas)
{
    Host source;
    FillEveryKind(*source.panel);
    const std::string good = ReadAll(SaveLayout(source, "good.kvgauge"));
    ASSERT_FALSE(good.empty());

    auto replaced = [&good](const std::string &from, const std::string &to) {
        std::string text = good;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
        return text;
    };
    auto first = [&good](const char *pattern, const char *to) {
        const std::string text =
            std::regex_replace(good, std::regex(pattern), to, std::regex_constants::format_first_only);
        EXPECT_NE(text, good) << pattern;
        return text;
    };
    struct Case {
        const char *what;
        std::string text;
        uint16_t status;
    };
    const std::vector<Case> cases = {
        {"truncated", good.substr(0, good.size() / 2), IOBase::kUnreadable},
        {"oversized width", first("<Width>[0-9]+</Width>", "<Width>99999</Width>"), IOBase::kUnreadable},
        {"oversized digits", replaced("<NumDigits>6</NumDigits>", "<NumDigits>400</NumDigits>"), IOBase::kUnreadable},
        {"oversized font", first("<Size>[0-9]+</Size>", "<Size>100000</Size>"), IOBase::kUnreadable},
        {"oversized digit height",
         first("<DisplaySize>[0-9.eE+-]+</DisplaySize>", "<DisplaySize>20000</DisplaySize>"), IOBase::kUnreadable},
        {"oversized opacity", replaced("<CautionOpa>96</CautionOpa>", "<CautionOpa>1e300</CautionOpa>"),
         IOBase::kUnreadable},
        {"missing range", replaced("<Range>40</Range>", ""), IOBase::kUnreadable},
        {"foreign", "<?xml version=\"1.0\"?><Workspace><Name>x</Name></Workspace>", IOBase::kUnreadable},
    };
    for (const Case &c : cases) {
        const std::string path = PathOf("bad.kvgauge");
        WriteAll(path, c.text);
        Host target;
        target.form.setWindowTitle("Before");
        target.form.setGeometry(1, 2, 640, 480);
        target.panel->SetGridSpacing(12);
        auto *keep = new TGDIplusKVLabelLED();
        keep->setGeometry(3, 4, 100, 60);
        target.panel->AddGauge(keep);
        EXPECT_EQ(LoadLayout(target, path), c.status) << c.what;
        EXPECT_EQ(target.panel->GaugeCount(), 2) << c.what;
        EXPECT_EQ(target.panel->Record(1).Gauge, keep) << c.what;
        EXPECT_EQ(target.form.windowTitle().toStdString(), "Before") << c.what;
        EXPECT_EQ(target.form.geometry(), QRect(1, 2, 640, 480)) << c.what;
        EXPECT_EQ(target.panel->GetGridpointSpacing(), 12) << c.what;
        EXPECT_EQ(target.panel->children().size(), 2) << c.what; // the logo and the lamp, no orphan
    }
}

TEST_F(GaugeLayoutTest, KindIsDecidedByTheFirstFilledKindElementAndLedStyleIsMapped)
{
    Host source;
    auto *led = new TGDIplusKVLabelLED();
    led->setGeometry(0, 0, 120, 60);
    source.panel->AddGauge(led);
    std::string text = ReadAll(SaveLayout(source, "kinds.kvgauge"));
    const std::string style = "<Style>0</Style>";
    const size_t at = text.find(style, text.find("<LEDExtras>"));
    ASSERT_NE(at, std::string::npos);
    text.replace(at, style.size(), "<Style>3</Style>");
    const std::string path = PathOf("diamond.kvgauge");
    WriteAll(path, text);
    Host loaded;
    ASSERT_EQ(LoadLayout(loaded, path), 0);
    EXPECT_EQ(dynamic_cast<TGDIplusKVLabelLED &>(*loaded.panel->Record(1).Gauge).GetLEDStyle(), gshapeDiamond);

    text.replace(text.find("<Style>3</Style>"), 16, "<Style>7</Style>");
    WriteAll(path, text);
    Host unknown;
    ASSERT_EQ(LoadLayout(unknown, path), 0);
    EXPECT_EQ(dynamic_cast<TGDIplusKVLabelLED &>(*unknown.panel->Record(1).Gauge).GetLEDStyle(),
              TGDIplusKVLabelLED().GetLEDStyle());
}

TEST_F(GaugeLayoutTest, BoundChannelsAreSavedWithTheirSourceAndBindAgainWhenLoaded)
{
    // The controller publishes engine speed under key 16 with one firmware
    // and under 22 with another.
    GenericChannel rpm;
    rpm.Name = "RPM";
    rpm.ChanID.Kind = 2;
    rpm.ChanID.TypeID = 5;
    rpm.ChanID.ParamID = 16;
    rpm.ChanID.Source.SetText("00112233445566778899AABBCCDDEEFF");
    KVListT<GenericChannel> live;
    live.Add(&rpm);

    Host source;
    auto *seg = new TGDIplusKV7SegDisp();
    seg->setGeometry(20, 80, 200, 90);
    seg->ChannelNames = std::make_unique<TStringList>();
    seg->ChannelNames->Add("RPM");
    source.panel->AddGauge(seg);
    auto *bar = new TGDIplusKVMultiBar();
    bar->setGeometry(300, 80, 300, 300);
    bar->ChannelNames = std::make_unique<TStringList>();
    bar->ChannelNames->Add("Nowhere");
    bar->ChannelNames->Add("RPM");
    bar->SetNumChannels(2);
    TStringList titles;
    titles.Add("Lost");
    titles.Add("Engine");
    bar->SetTitle2(titles);
    source.panel->AddGauge(bar);
    source.panel->LoadChannels(&live, nullptr);
    const std::string path = SaveLayout(source, "bound.kvgauge");
    const std::string text = Compact(ReadAll(path));
    EXPECT_NE(text.find("<ChannelName>RPM</ChannelName><ChanModuleID>2</ChanModuleID><ChanHardwareID>"
                        "00112233445566778899AABBCCDDEEFF</ChanHardwareID><ChanTypeID>5</ChanTypeID>"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<ChannelName>Engine</ChannelName><ChanModuleID>2"), std::string::npos)
        << "a multi-bar element is named by its bar title";
    // A bar bound to nothing keeps its place (with the identity that binds to nothing).
    EXPECT_NE(text.find("<ChannelName>Lost</ChannelName><ChanModuleID>0</ChanModuleID>"), std::string::npos) << text;
    EXPECT_LT(text.find("<ChannelName>Lost</ChannelName>"), text.find("<ChannelName>Engine</ChannelName>"));

    // Opened with the other firmware's channel, replayed from a run file.
    GenericChannel replayed;
    replayed.Name = "RP1_Engine Speed";
    replayed.ChanID.Kind = 2;
    replayed.ChanID.TypeID = 5;
    replayed.ChanID.ParamID = 22;
    replayed.SetRecorded(true);
    KVListT<GenericChannel> offered;
    offered.Add(&replayed);
    Host loaded;
    loaded.panel->LoadChannels(&offered, nullptr);
    ASSERT_EQ(LoadLayout(loaded, path), 0);
    ASSERT_EQ(loaded.panel->GaugeCount(), 3);
    TGDIplusKVMainGauge &segBack = *loaded.panel->Record(1).Gauge;
    ASSERT_TRUE(segBack.ChannelNames);
    EXPECT_EQ(segBack.ChannelNames->GetCommaText(), "\"Engine Speed\"") << "the name without the file prefix";
    EXPECT_EQ(segBack.GetNumChannels(), 1);
    EXPECT_FALSE(segBack.ChannelIds[0]) << "bound at once: no identity waits";
    auto &barBack = dynamic_cast<TGDIplusKVMultiBar &>(*loaded.panel->Record(2).Gauge);
    EXPECT_EQ(barBack.GetNumChannels(), 2);
    EXPECT_EQ(barBack.GetTitle2().GetCommaText(), "Lost,Engine,Title2,Title3,Title4");
    loaded.panel->ReplayPrefix = "RP1";
    loaded.panel->LoadChannels(&offered, nullptr);
    ASSERT_TRUE(loaded.panel->Record(1).MatchedChannels);
    EXPECT_EQ(loaded.panel->Record(1).MatchedChannels->Get(0), &replayed);

    // With nothing offered the identities wait on the gauges.
    Host waiting;
    ASSERT_EQ(LoadLayout(waiting, path), 0);
    auto &barWaiting = dynamic_cast<TGDIplusKVMultiBar &>(*waiting.panel->Record(2).Gauge);
    EXPECT_EQ(barWaiting.GetNumChannels(), 2);
    EXPECT_EQ(barWaiting.ChannelNames->GetCommaText(), "Title0,Title1");
    EXPECT_EQ(Slot(barWaiting, 1), "2/5/0/16");
    EXPECT_EQ(barWaiting.GetTitle2().GetCommaText(), "Lost,Engine,Title2,Title3,Title4");
    waiting.panel->LoadChannels(&offered, nullptr);
    EXPECT_EQ(barWaiting.ChannelNames->GetCommaText(), "Title0,\"Engine Speed\"") << "bound by the later list";
}


// A bar or trend bound to one channel came back with five after a restart or
// a layout load (the trend read "Power Title1 Title2 Title3 Title4", the bar
// showed five readouts): the layout held a "Channels" element for each of the
// five names the settings dialog gives, and the reader counted them all. A
// layout holds the gauge's channels only, and one written the older way
// loads with its real channel only.
TEST_F(GaugeLayoutTest, ABarOrTrendOfOneChannelIsSavedAndLoadedWithOne)
{
    GenericChannel power;
    power.Name = "Power";
    power.ChanID.Kind = 8;
    power.ChanID.TypeID = 12;
    power.ChanID.ParamID = 15;
    power.ChanID.Source.SetText("00112233445566778899AABBCCDDEEFF");
    KVListT<GenericChannel> live;
    live.Add(&power);
    // The element of the field table: name, module kind, source, the two
    // 16-bit keys and the first 32-bit key.
    const std::string bound = "<Channels><ChannelName>Power</ChannelName><ChanModuleID>8</ChanModuleID>"
                              "<ChanHardwareID>00112233445566778899AABBCCDDEEFF</ChanHardwareID>"
                              "<ChanTypeID>12</ChanTypeID><ChanIndex>0</ChanIndex><ChanParamID>15</ChanParamID>"
                              "</Channels>";
    std::string unusedLines; // as older layouts wrote the dialog's four unused lines
    for (int k = 1; k <= 4; ++k)
        unusedLines += "<Channels><ChannelName>Title" + std::to_string(k) +
                       "</ChannelName><ChanModuleID>0</ChanModuleID><ChanTypeID>0</ChanTypeID><ChanIndex>0</ChanIndex>"
                       "<ChanParamID>0</ChanParamID></Channels>";
    const auto count = [](const std::string &text, const std::string &what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };

    for (const std::string kind : {"MultiExtras", "TrendExtras"}) {
        SCOPED_TRACE(kind);
        const auto make = [&kind]() -> TGDIplusKVReadoutGauge * {
            if (kind == "MultiExtras")
                return new TGDIplusKVMultiBar();
            return new TGDIplusKVTrendLite();
        };
        Host source;
        TGDIplusKVReadoutGauge *gauge = make();
        gauge->setGeometry(20, 60, 300, 260);
        // What the settings dialog leaves with one line's channel chosen.
        gauge->ChannelNames = std::make_unique<TStringList>();
        for (const char *name : {"Power", "", "", "", ""})
            gauge->ChannelNames->Add(name);
        gauge->SetNumChannels(1);
        TStringList titles;
        for (const char *title : {"Power", "Title1", "Title2", "Title3", "Title4"})
            titles.Add(title);
        gauge->SetTitle2(titles);
        source.panel->AddGauge(gauge);
        source.panel->LoadChannels(&live, nullptr);
        source.panel->OnTimer(nullptr);
        const std::string path = SaveLayout(source, "one.kvgauge");
        const std::string text = Compact(ReadAll(path));
        EXPECT_NE(text.find(bound + "</" + kind + ">"), std::string::npos) << text;
        EXPECT_EQ(count(text, "<Channels>"), 1u) << text;

        // The same gauge as an older layout has it, with its unused lines.
        std::string older = Compact(ReadAll(path));
        older.replace(older.find(bound), bound.size(), bound + unusedLines);
        const std::string olderPath = PathOf("older.kvgauge");
        WriteAll(olderPath, older);

        for (const std::string *file : {&path, &olderPath}) {
            SCOPED_TRACE(*file);
            Host loaded;
            loaded.panel->LoadChannels(&live, nullptr);
            ASSERT_EQ(LoadLayout(loaded, *file), 0);
            auto &back = dynamic_cast<TGDIplusKVReadoutGauge &>(*loaded.panel->Record(1).Gauge);
            EXPECT_EQ(back.GetNumChannels(), 1);
            EXPECT_EQ(back.GetTitle2().GetCommaText(), "Power,Title1,Title2,Title3,Title4");
            loaded.panel->OnTimer(nullptr);
            ASSERT_TRUE(loaded.panel->Record(1).MatchedChannels);
            EXPECT_EQ(loaded.panel->Record(1).MatchedChannels->Count(), 1);
            EXPECT_EQ(loaded.panel->Record(1).MatchedChannels->Get(0), &power);
            if (file == &olderPath)
                hxrtest::SavePng(loaded.panel->grab(), QString::fromStdString(kind + "-older-one-channel.png"));

            // Opened before the module is there: one identity waits.
            Host waiting;
            ASSERT_EQ(LoadLayout(waiting, *file), 0);
            const TGDIplusKVMainGauge &early = *waiting.panel->Record(1).Gauge;
            EXPECT_EQ(early.GetNumChannels(), 1);
            EXPECT_EQ(Slot(early, 0), "8/12/0/15");
            EXPECT_EQ(Slot(early, 1), "none");
            const std::string again = Compact(ReadAll(SaveLayout(waiting, "again.kvgauge")));
            EXPECT_EQ(count(again, "<Channels>"), 1u) << again;
        }
    }
}


// A gauge whose channel had gone (its module unplugged, or a replayed run
// without it) used to be saved with no channel, and a multi-bar's later bars
// moved up a slot. Each slot keeps its binding and its place, and binds again
// when the channel is back.
TEST_F(GaugeLayoutTest, AGaugeWhoseChannelWentKeepsItsBindingAndSlotAndBindsWhenItIsBack)
{
    const auto channel = [](const char *name, uint16_t kind, uint32_t param) {
        auto c = std::make_unique<GenericChannel>();
        c->Name = name;
        c->ChanID.Kind = kind;
        c->ChanID.TypeID = 1;
        c->ChanID.ParamID = param;
        return c;
    };
    const auto air = channel("Air Temperature", 5, 2), afr = channel("AFR", 6, 7), rpm = channel("RPM", 2, 16),
               drum = channel("Speed 1", 9, 1);
    KVListT<GenericChannel> all;
    for (GenericChannel *c : {air.get(), afr.get(), rpm.get(), drum.get()})
        all.Add(c);
    KVListT<GenericChannel> withoutAir; // the atmosphere module is unplugged
    for (GenericChannel *c : {afr.get(), rpm.get(), drum.get()})
        withoutAir.Add(c);

    Host source;
    auto *seg = new TGDIplusKV7SegDisp();
    seg->setGeometry(20, 80, 200, 90);
    seg->ChannelNames = std::make_unique<TStringList>();
    seg->ChannelNames->Add("Air Temperature");
    source.panel->AddGauge(seg);
    auto *bar = new TGDIplusKVMultiBar();
    bar->setGeometry(300, 80, 300, 300);
    bar->ChannelNames = std::make_unique<TStringList>();
    for (const char *name : {"AFR", "Air Temperature", "RPM"})
        bar->ChannelNames->Add(name);
    bar->SetNumChannels(3);
    TStringList titles;
    for (const char *title : {"Mixture", "Intake", "Engine"})
        titles.Add(title);
    bar->SetTitle2(titles);
    source.panel->AddGauge(bar);
    source.panel->LoadChannels(&all, nullptr);
    source.panel->OnTimer(nullptr);
    source.panel->LoadChannels(&withoutAir, nullptr);
    source.panel->OnTimer(nullptr);
    const std::string path = SaveLayout(source, "gone.kvgauge");
    const std::string text = Compact(ReadAll(path));
    EXPECT_NE(text.find("<ChannelName>Air Temperature</ChannelName><ChanModuleID>5</ChanModuleID>"), std::string::npos)
        << text;
    const size_t mixture = text.find("<ChannelName>Mixture</ChannelName><ChanModuleID>6</ChanModuleID>");
    const size_t intake = text.find("<ChannelName>Intake</ChannelName><ChanModuleID>5</ChanModuleID>");
    const size_t engine = text.find("<ChannelName>Engine</ChannelName><ChanModuleID>2</ChanModuleID>");
    ASSERT_NE(intake, std::string::npos) << text;
    EXPECT_LT(mixture, intake);
    EXPECT_LT(intake, engine);
    EXPECT_NE(engine, std::string::npos);

    // Opened while the module is still away, then it comes back.
    Host loaded;
    loaded.panel->LoadChannels(&withoutAir, nullptr);
    ASSERT_EQ(LoadLayout(loaded, path), 0);
    ASSERT_EQ(loaded.panel->GaugeCount(), 3);
    auto &barBack = dynamic_cast<TGDIplusKVMultiBar &>(*loaded.panel->Record(2).Gauge);
    EXPECT_EQ(barBack.GetNumChannels(), 3);
    EXPECT_EQ(barBack.GetTitle2().GetCommaText(), "Mixture,Intake,Engine,Title3,Title4");
    loaded.panel->OnTimer(nullptr);
    loaded.panel->LoadChannels(&all, nullptr);
    loaded.panel->OnTimer(nullptr);
    ASSERT_TRUE(loaded.panel->Record(1).MatchedChannels);
    EXPECT_EQ(loaded.panel->Record(1).MatchedChannels->Get(0), air.get());
    ASSERT_TRUE(loaded.panel->Record(2).MatchedChannels);
    const KVListT<GenericChannel> &bars = *loaded.panel->Record(2).MatchedChannels;
    ASSERT_EQ(bars.Count(), 3);
    EXPECT_EQ(const_cast<KVListT<GenericChannel> &>(bars).Get(0), afr.get());
    EXPECT_EQ(const_cast<KVListT<GenericChannel> &>(bars).Get(1), air.get());
    EXPECT_EQ(const_cast<KVListT<GenericChannel> &>(bars).Get(2), rpm.get());
}

} // namespace
