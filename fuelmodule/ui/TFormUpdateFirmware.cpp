/*
 * Shows one gradient bar as the progress of a long operation. The constructor sets the bar's
 * looks, its fixed start at 0 and the caption; FormShow empties the bar and sets its scale to 100.
 * SetProgress turns a fraction into a whole percentage on that scale and lets the window repaint.
 */
#include "fuelmodule/ui/TFormUpdateFirmware.h"

#include <cmath>
#include <string>

#include <QCoreApplication>
#include <QFont>
#include <QVBoxLayout>

#include "controls/gauges/TKVGradProgressBar.h"
#include "core/ICore.h"
#include "core/Language.h"
#include "fuelmodule/ui/FuelFormSupport.h"
#include "platform/text/Text.h"
#include "platform/vcl/Color.h"

namespace {

constexpr QSize kClientSize(347, 58);
constexpr QSize kBarSize(313, 41);

} // namespace

TFormUpdateFirmware::TFormUpdateFirmware(QWidget *owner) : TForm(owner)
{
    setObjectName(QStringLiteral("FormUpdateFirmware"));
    SetDialogBorder();
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    m_core = GetCore();

    auto *rows = new QVBoxLayout(this);
    // The right and bottom margins are what the bar leaves over: 347 - 16 - 313 = 18 and 58 - 8 -
    // 41 = 9.
    rows->setContentsMargins(16, 8, kClientSize.width() - 16 - kBarSize.width(), kClientSize.height() - 8 - kBarSize.height());
    KVGradProgressBar1 = new TKVGradProgressBar(this);
    KVGradProgressBar1->setObjectName(QStringLiteral("KVGradProgressBar1"));
    KVGradProgressBar1->SetColorFace(15987699);
    KVGradProgressBar1->SetColorGrad(4934475);
    KVGradProgressBar1->SetColorDark(clGray);
    KVGradProgressBar1->SetColorLight(clBlack);
    KVGradProgressBar1->SetColorBorder(clBlack);
    KVGradProgressBar1->SetColorRange(185);
    KVGradProgressBar1->SetDrawBorder(false);
    KVGradProgressBar1->SetRangeStart(0);
    KVGradProgressBar1->SetShowCarret(false);
    KVGradProgressBar1->SetShowTicks(false);
    KVGradProgressBar1->setMinimumSize(kBarSize);
    rows->addWidget(KVGradProgressBar1);

    std::string caption = "Update Firmware";
    TranslateUnderCore(m_core, "TFormUpdateFirmware::TFormUpdateFirmware",
                       [&](Language &language) { caption = language.GetString(525, caption); });
    SetCaption(FromCp1252(caption));

    resize(kClientSize);
    CentreOnScreen(*this);
}

void TFormUpdateFirmware::FormShow()
{
    // Empties the bar at each showing, so a second run does not start with the end of the first.
    KVGradProgressBar1->SetRangeStop(0);
    KVGradProgressBar1->SetValueMax(100);
}

void TFormUpdateFirmware::SetProgress(double fraction)
{
    double percent = std::trunc(fraction * 100.0);
    // Written as a negated test because each comparison with NaN is false; percent < 0.0 would let
    // NaN through to the cast.
    if (!(percent >= 0.0)) // also NaN
        percent = 0.0;
    if (percent > 100.0)
        percent = 100.0;
    // Both limits are applied before this cast, since converting a double outside the range of int
    // is undefined. A fraction of 0.459 ends the bar at 45, and 1.2 ends it at 100.
    KVGradProgressBar1->SetRangeStop(static_cast<int>(percent));
    QCoreApplication::processEvents();
}
