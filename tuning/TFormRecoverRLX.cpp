/*
 * Runs the controller recovery behind a small progress window. FormShow starts a one-shot timer,
 * whose handler runs RLXRecovery to its end before it returns; that object is given this window
 * for the file choice, the status lines, the progress and the questions. The status and progress
 * callbacks process pending events so that the window repaints meanwhile, and the running flag
 * keeps re-entry and closing out. When the run ends, the window closes itself.
 */
#include "tuning/TFormRecoverRLX.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFont>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "controls/gauges/TKVGradProgressBar.h"
#include "platform/dialogs/FileDialogs.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/text/Text.h"
#include "platform/vcl/Color.h"

namespace {

constexpr QSize kClientSize(371, 101);
constexpr QSize kBarSize(313, 41);

// The main window: the application's visible top-level window with a menu bar.
QWidget *MainWindow()
{
    // The inherits test limits the search to Qt main windows; the first visible one in Qt's list
    // is taken, and null is a normal result.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->inherits("QMainWindow"))
            return w;
    return nullptr;
}

} // namespace

TFormRecoverRLX::TFormRecoverRLX(QWidget *owner) : TForm(owner)
{
    setObjectName(QStringLiteral("FormRecoverRLX"));
    SetDialogBorder();
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    SetCaption(QStringLiteral("Recover RLX"));

    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(29, 6, 29, 6);
    rows->setSpacing(2);
    KVGradProgressBar1 = new TKVGradProgressBar(this);
    KVGradProgressBar1->setObjectName(QStringLiteral("KVGradProgressBar1"));
    KVGradProgressBar1->SetColorFace(0xF3F3F3);
    KVGradProgressBar1->SetColorGrad(0x4B4B4B);
    KVGradProgressBar1->SetColorDark(clGray);
    KVGradProgressBar1->SetColorLight(clBlack);
    KVGradProgressBar1->SetColorBorder(clBlack);
    KVGradProgressBar1->SetColorRange(185);
    KVGradProgressBar1->SetDrawBorder(false);
    KVGradProgressBar1->SetRangeStart(0);
    KVGradProgressBar1->SetShowCarret(false);
    KVGradProgressBar1->SetShowTicks(false);
    KVGradProgressBar1->setFixedSize(kBarSize);
    rows->addWidget(KVGradProgressBar1, 0, Qt::AlignHCenter);
    StaticText1 = new QLabel(this);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    StaticText2 = new QLabel(this);
    StaticText2->setObjectName(QStringLiteral("StaticText2"));
    rows->addWidget(StaticText1);
    rows->addWidget(StaticText2);
    rows->addStretch(1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kStartDelayMs);
    // One shot: the handler must run once per showing. Building the window does not start the
    // timer, so an instance that is not shown does nothing.
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

    const QSize hint = sizeHint();
    resize(std::max(kClientSize.width(), hint.width()), std::max(kClientSize.height(), hint.height()));
}

TFormRecoverRLX::~TFormRecoverRLX() = default;

void TFormRecoverRLX::FormShow()
{
    if (QWidget *main = MainWindow()) {
        const QRect frame = main->frameGeometry();
        move(frame.center() - rect().center());
    }
    Timer1->start();
    // Puts the bar back to 0 on a 0 to 100 scale, as ShowProgress expects; needed when the window
    // is shown again.
    KVGradProgressBar1->SetRangeStop(0);
    KVGradProgressBar1->SetValueMax(100);
}

void TFormRecoverRLX::FormCloseQuery(bool &canClose)
{
    // Closing mid-write would leave the controller in its boot loader with
    // half its memory written, and the window would go while it is used.
    if (m_running)
        canClose = false;
}

void TFormRecoverRLX::Timer1Timer()
{
    Timer1->stop();
    // The callbacks process events during the run, so a timer tick could arrive here again; a
    // second recovery must not start.
    if (m_running)
        return;
    m_running = true;
    {
        // The inner block destroys the recovery object before the flag is cleared and the window
        // closes.
        RLXRecovery recovery(*this, m_clock);
        m_outcome = recovery.Run();
    }
    // Has to precede close(), which FormCloseQuery would otherwise refuse.
    m_running = false;
    close();
}

std::optional<std::filesystem::path> TFormRecoverRLX::ChooseFile()
{
    auto dialog = NewOpenFileDialog(this);
    dialog->setObjectName(QStringLiteral("OpenDialog1"));
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilters({QStringLiteral("Firmware Files (*.r4f)"), QStringLiteral("Recovery Files (*.rrf)"),
                            QStringLiteral("All Files (*.*)")});
    dialog->selectFile(QStringLiteral("*.r4f"));
    // A cancelled dialog and an accepted one without a file both give no path.
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    return std::filesystem::path(dialog->selectedFiles().front().toStdString());
}

void TFormRecoverRLX::ShowStatus(const std::string &status, const std::string &detail)
{
    StaticText1->setText(FromCp1252(status));
    StaticText2->setText(FromCp1252(detail));
    QCoreApplication::processEvents();
}

void TFormRecoverRLX::ShowProgress(double fraction)
{
    double percent = std::trunc(fraction * 100.0);
    // Clamps to a whole percent: 0.456 gives 45, 1.2 gives 100, and a negative value or NaN gives
    // 0. The comparison is negated because NaN fails it; casting NaN to int would be undefined.
    if (!(percent >= 0.0)) // also NaN
        percent = 0.0;
    KVGradProgressBar1->SetRangeStop(static_cast<int>(std::min(percent, 100.0)));
    QCoreApplication::processEvents();
}

void TFormRecoverRLX::ShowError(const std::string &text) { MessageBox(nullptr, text, "Error!", MB_OK | MB_ICONERROR); }

bool TFormRecoverRLX::AskYesNo(const std::string &text, const std::string &caption)
{
    // An answer other than Yes counts as No.
    return MessageBox(nullptr, text, caption, MB_YESNO | MB_ICONWARNING) == IDYES;
}
