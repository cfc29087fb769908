// The gauge view's named layouts: the selector filled from the layouts
// folder, saving under a name from the save-as dialog, loading from the
// selector or a file dialog, and the two workspace hooks.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QToolBar>

#include "app/HXR_Core.h"
#include "controls/gauges/IOGauges.h"
#include "controls/gauges/TGDIplusEditorPanel.h"
#include "core/GlobalSettings.h"
#include "core/ListDirectory.h"
#include "documents/KVFileHeader.h"
#include "documents/TemplateGauge.h"
#include "documents/XMLErrors.h"
#include "platform/dialogs/FileDialogs.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/forms/TTabSet.h"
#include "platform/text/Text.h"
#include "platform/trace/Trace.h"
#include "views/GaugeLayoutNames.h"
#include "views/TAppGauges.h"
#include "views/TSaveWindow.h"

namespace fs = std::filesystem;

namespace {

constexpr const char *kLayoutVersion = "1.0.0.0";
constexpr const char *kErasedText = "Sorry, gauge layout file was erased. Please choose another layout.";
constexpr const char *kIncompatibleText = "File not compatiable with Halvexor. Invalid file or outdated Layout";
constexpr const char *kAskBeforeSelector = "Do you want to save your current Layout?";
constexpr const char *kAskBeforeFile = "Do you want to save your current Gauge Layout?";
// After the layout file's path, as a save dialog asks before replacing a file.
constexpr const char *kReplaceQuestion = " already exists.\r\nDo you want to replace it?";
// A layout stored maximised comes back from maximised to these bounds.
constexpr int kMaximisedLeft = 5;
constexpr int kMaximisedTop = 5;
constexpr int kMaximisedWidth = 800;
constexpr int kMaximisedHeight = 600;

std::string Text(const char (&field)[FileInfoEX::kTextSize])
{
    return std::string(field, strnlen(field, sizeof field));
}

QString PathText(const fs::path &path)
{
    return QString::fromStdString(path.string());
}

int StoredWindowState(TWindowState state)
{
    return state == TWindowState::wsMinimized ? 1 : state == TWindowState::wsMaximized ? 2 : 0;
}

} // namespace

fs::path TAppGauges::LayoutFolder() const
{
    if (core)
        if (GlobalSettings *settings = core->GetSettings(); settings && !settings->ProgramFolder.empty())
            return fs::path(settings->ProgramFolder) / "Templates" / "Gauges";
    return {};
}

void TAppGauges::LoadAvailableTemplates()
{
    LayoutSelector->clear();
    std::vector<std::string> folders;
    std::vector<std::string> files;
    if (core) {
        ThreadSafeGuard guard(*core, "TFrmHXRMain::LoadAvailableTemplates");
        if (guard && !LayoutFolder().empty())
            ListDirectory(LayoutFolder(), &folders, &files);
    }
    QStringList names;
    const size_t extension = std::strlen(GaugeLayoutNames::kExtension);
    for (const std::string &file : files)
        if (file.find(GaugeLayoutNames::kExtension) != std::string::npos)
            names.append(QString::fromStdString(file.substr(0, file.size() - extension)));
    // The selector is a sorted list, as the class library sorts: without case.
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    LayoutSelector->addItems(names);
    LayoutSelector->setCurrentIndex(-1);
}

void TAppGauges::SelectLayoutName(const QString &name)
{
    LayoutSelector->setCurrentIndex(LayoutSelector->findText(name));
}

bool TAppGauges::SaveBeforeReplacing(const char *question)
{
    if (!GDIplusEditorPanel1->DidItChange())
        return true;
    switch (MessageBox(Handle(), question, "Save", MB_YESNOCANCEL | MB_ICONWARNING)) {
    case IDYES:
        // A save that was cancelled or failed keeps the edits on the panel.
        return SaveLayoutAs();
    case IDNO:
        return true;
    default:
        return false;
    }
}

void TAppGauges::LayoutSelectorSelect()
{
    const QString picked = LayoutSelector->currentText();
    if (!SaveBeforeReplacing(kAskBeforeSelector))
        return;
    LoadFromSelector(picked);
}

void TAppGauges::LoadFromSelector(const QString &name)
{
    const int tab = WindowList ? WindowList->IndexOf(Caption()) : -1;
    const QRect before = BoundsRect();
    fs::path path;
    if (LayoutFolder().empty())
        return;
    path = LayoutFolder() / fs::path((name + QLatin1String(GaugeLayoutNames::kExtension)).toStdU16String());
    LoadGaugeLayout(path, 1.0f, 1.0f);
    GDIplusEditorPanel1->SetOldSizeValues();
    if (WindowState() != TWindowState::wsMaximized) {
        const QRect now = BoundsRect();
        SetBounds(now.left(), now.top(), before.width(), before.height());
    }
    if (tab >= 0 && WindowList && tab < WindowList->count())
        WindowList->setTabText(tab, Caption());
    // A refused or missing file is not shown as the chosen layout.
    if (LayoutLoaded)
        SelectLayoutName(name);
    else
        LayoutSelector->setCurrentIndex(-1);
}

bool TAppGauges::SaveLayoutAs()
{
    // A name whose layout the user chose not to replace is offered again.
    QString declined;
    for (;;) {
        auto dialog = std::make_unique<TSaveWindow>(this);
        dialog->SetWorkspaceMode(false);
        QStringList names;
        for (int i = 0; i < LayoutSelector->count(); ++i)
            names.append(LayoutSelector->itemText(i));
        dialog->SetNames(names, LayoutSelector->currentIndex());
        if (!declined.isEmpty())
            dialog->ComboBox1->setEditText(declined);
        dialog->ShowModal();
        QString name = dialog->EnteredName;
        if (name.isEmpty())
            name = QString::fromLatin1(GaugeLayoutNames::kDefaultName);
        if (!dialog->Accepted())
            return false;
        dialog.reset();

        fs::path path;
        GaugeLayoutNames::Verdict verdict = GaugeLayoutNames::Verdict::OutsideFolder;
        if (core) {
            ThreadSafeGuard guard(*core, "TFrmHXRMain::SaveLayoutButtonClick");
            if (guard && !LayoutFolder().empty())
                verdict = GaugeLayoutNames::Resolve(LayoutFolder(), name, path);
        }
        if (verdict != GaugeLayoutNames::Verdict::Accepted) {
            const QString text =
                QStringLiteral("The layout \"%1\" was not saved. %2").arg(name, GaugeLayoutNames::Explain(verdict));
            MessageBox(Handle(), ToCp1252(text), "Error!", MB_OK | MB_ICONERROR);
            return false;
        }
        // Only a layout file is replaced; anything else in the way fails the write below.
        std::error_code ec;
        if (fs::is_regular_file(path, ec) &&
            MessageBox(Handle(), ToCp1252(PathText(path)) + kReplaceQuestion, "Warning!", MB_YESNO | MB_ICONWARNING) !=
                IDYES) {
            declined = name;
            continue;
        }
        if (const uint16_t status = WriteLayout(path); status != 0) {
            const QString text = QStringLiteral("The gauge layout could not be saved to\n%1\nYour changes are still on "
                                                "the panel: save again under another name or check the folder.")
                                     .arg(PathText(path));
            MessageBox(Handle(), ToCp1252(text), "Error!", MB_OK | MB_ICONERROR);
            return false;
        }
        LoadAvailableTemplates();
        GDIplusEditorPanel1->SetChanged(false);
        SelectLayoutName(name);
        return true;
    }
}

void TAppGauges::SaveLayoutButtonClick()
{
    SaveLayoutAs();
}

uint16_t TAppGauges::WriteLayout(const fs::path &path)
{
    IOGauges writer;
    writer.New();
    writer.SetFileName(path);
    if (!writer.SaveGaugeLayout(GDIplusEditorPanel1))
        return 0; // nothing to write
    // The window's bounds as the frame that holds it has them (the document
    // child's frame in the document area), not those of its client inside.
    const TemplateGauge::TXMLkvgEditorPanel panel = TemplateGauge::GetFileRoot(writer.Document()).GetEditorPanel();
    const QRect bounds = BoundsRect();
    const TemplateGauge::TXMLkvgRect location = panel.GetLocation();
    location.SetWidth(bounds.width());
    location.SetHeight(bounds.height());
    location.GetCorner().SetX(bounds.left());
    location.GetCorner().SetY(bounds.top());
    panel.SetWindowState(static_cast<uint16_t>(StoredWindowState(WindowState())));
    const uint16_t status = writer.Save();
    if (status != 0)
        TraceWarning("TAppGauges: the gauge layout was not saved: " + path.string());
    return status;
}

bool TAppGauges::SaveGaugeLayout(const fs::path &path)
{
    if (WriteLayout(path) != 0)
        return false;
    GDIplusEditorPanel1->SetChanged(false);
    return true;
}

void TAppGauges::LoadLayoutClick()
{
    if (!SaveBeforeReplacing(kAskBeforeFile))
        return;
    const QString folder = PathText(LayoutFolder());
    const QString file = ChooseLayoutFile ? ChooseLayoutFile(folder)
                                          : GetOpenFileName(this, QStringLiteral("Open"), folder,
                                                            QStringLiteral("Gauge Layout (*.kvgauge)"));
    if (file.isEmpty())
        return;
    LoadGaugeLayout(fs::path(file.toStdU16String()), 1.0f, 1.0f);
}

void TAppGauges::ShowLoadingNotice(bool show)
{
    if (show) {
        LoadingPanel->move(GDIplusEditorPanel1->width() / 2 - LoadingPanel->width() / 2,
                           GDIplusEditorPanel1->height() / 2 - LoadingPanel->height() / 2);
        LoadingPanel->raise();
        LoadingPanel->setVisible(true);
        LoadingPanel->repaint();
    } else {
        LoadingPanel->setVisible(false);
    }
}

void TAppGauges::ApplyStoredBounds(IOGauges &reader, float horizontalFactor, float verticalFactor)
{
    // The reader gave the stored bounds to the form itself; a document
    // child's frame must take them, or the frame keeps its size and the form
    // is laid out back into it.
    int state = 0;
    QRect bounds(kMaximisedLeft, kMaximisedTop, kMaximisedWidth, kMaximisedHeight);
    try {
        const TemplateGauge::TXMLkvgEditorPanel panel = TemplateGauge::GetFileRoot(reader.Document()).GetEditorPanel();
        try {
            state = panel.GetWindowState();
        } catch (const EXMLError &) {
            state = 0; // an older layout without a window state
        }
        if (state != 2) {
            const TemplateGauge::TXMLkvgRect location = panel.GetLocation();
            auto scaled = [](int32_t stored, float factor) {
                return static_cast<int>(std::trunc(static_cast<double>(stored) * static_cast<double>(factor)));
            };
            bounds = QRect(scaled(location.GetCorner().GetX(), horizontalFactor),
                           scaled(location.GetCorner().GetY(), verticalFactor),
                           scaled(location.GetWidth(), horizontalFactor), scaled(location.GetHeight(), verticalFactor));
        }
    } catch (const EXMLError &) {
        return; // the reader took the same values: it would have refused the file
    }
    SetWindowState(TWindowState::wsNormal);
    SetBounds(bounds.left(), bounds.top(), bounds.width(), bounds.height());
    // The frame lays the form out again even where its size did not change.
    if (QWidget *host = HostWidget(); host != this && host->layout()) {
        host->layout()->invalidate();
        host->layout()->activate();
    }
    if (state == 2)
        SetWindowState(TWindowState::wsMaximized);
    else if (state == 1)
        SetWindowState(TWindowState::wsMinimized);
}

void TAppGauges::LoadGaugeLayout(const fs::path &path, float horizontalFactor, float verticalFactor)
{
    // While the layout loads, the panel's refresh waits (a message box below
    // runs the event loop); it runs again afterwards if it ran before or the
    // new gauges were bound.
    LayoutLoaded = false;
    GaugeRefreshTimer &refresh = GDIplusEditorPanel1->GetRefreshTimer();
    bool refreshAfter = refresh.GetEnabled();
    refresh.SetEnabled(false);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        MessageBox(Handle(), kErasedText, "Error!", MB_OK | MB_ICONERROR);
        LoadAvailableTemplates();
    } else {
        // The file is read and checked whole before it replaces anything: a
        // refused one leaves the panel, its gauges and its changed flag as
        // they were.
        ShowLoadingNotice(true);
        IOGauges reader;
        reader.SetFileName(path);
        const uint16_t status = reader.Load();
        reader.HorizontalScale = horizontalFactor;
        reader.VerticalScale = verticalFactor;
        KVFileHeader header;
        if (status == 0)
            reader.GetHeader(header);
        bool applied = false;
        if (status == 0 && Text(header.Info.FileVersion) == kLayoutVersion) {
            RefreshChannelList();
            refreshAfter = refreshAfter || refresh.GetEnabled();
            refresh.SetEnabled(false);
            if (reader.LoadGaugeLayout(GDIplusEditorPanel1) == 1) {
                // The gauges stand where the file (times the factors) says;
                // the window's frame then takes its stored size, and the panel
                // must not scale them to it once more.
                const std::vector<QRect> placed = GDIplusEditorPanel1->GaugeBounds();
                ApplyStoredBounds(reader, horizontalFactor, verticalFactor);
                GDIplusEditorPanel1->PinGaugeBounds(placed);
                GDIplusEditorPanel1->DeselectAll();
                GDIplusEditorPanel1->SetChanged(false);
                const bool shown = GDIplusEditorPanel1->TopToolbarShown;
                ControlBar1->setVisible(shown);
                ShowTopToolbar1->setChecked(!shown);
                applied = true;
            }
        }
        ShowLoadingNotice(false);
        if (applied) {
            LayoutLoaded = true;
        } else {
            TraceWarning("TAppGauges: gauge layout refused: " + path.string());
            MessageBox(Handle(), std::string(kIncompatibleText) + "\r\n" + ToCp1252(PathText(path)), "Error!",
                       MB_OK | MB_ICONERROR);
        }
    }
    EditModeButton->setChecked(GDIplusEditorPanel1->GetEditMode());
    refresh.SetEnabled(refreshAfter);
}
