// The main window's workspaces: saving the arrangement of windows, panels
// and tabs (with one gauge layout per gauge view) into a ".kvwksp" document,
// loading one back, the workspace selector and its commands.
//
// A load checks the whole document before it touches a window, so a damaged
// or foreign file is reported once and leaves the windows as they were (what
// is checked beyond the document layer's reading is in WorkspaceCheck.cpp).
// A damaged last workspace at start is renamed aside before the close saves
// another in its place. The file holds the workspaces' whole behaviour, one
// subject, and so runs past a thousand lines.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QWindow>

#include "app/HXR_Core.h"
#include "app/TKVForm.h"
#include "core/GlobalSettings.h"
#include "core/KVGUID.h"
#include "core/KVList.h"
#include "core/ListDirectory.h"
#include "core/PluginInfo.h"
#include "core/PluginManager.h"
#include "documents/IOTemplates.h"
#include "documents/KVFileHeader.h"
#include "platform/dialogs/FileDialogs.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/forms/PanelData.h"
#include "platform/forms/TDockTabSet.h"
#include "platform/forms/TPanel.h"
#include "platform/forms/TTabSet.h"
#include "platform/text/Text.h"
#include "platform/trace/Trace.h"
#include "shell/TFrmHXRMain.h"
#include "shell/TFrmTreeView.h"
#include "shell/WorkspaceCheck.h"
#include "views/GaugeLayoutNames.h"
#include "views/TAppGauges.h"
#include "views/TSaveWindow.h"

namespace fs = std::filesystem;

namespace {

constexpr const char *kWorkspaceExtension = ".kvwksp";
constexpr const char *kGaugeLayoutExtension = ".kvgauge";
constexpr const char *kLastWorkspace = "lastWorkspace";
constexpr const char *kUntitled = "Untitled";
constexpr const char *kWorkspaceVersion = "1.0.0.0";
constexpr const char *kIncompatibleText = "File not compatiable with Halvexor. Invalid file or outdated Workspace";
constexpr const char *kAccessText = "Error Accessing file.";
constexpr const char *kGaugeLayoutMissingText =
    "Error Loading Gauge Layout File. Gauge Panel layout will not be loaded with workspace.";
constexpr const char *kAskSaveText = "Do you want to save your current Workspace?";

constexpr const char *kGaugeGUID = "9D9FE34FB8C47B4B92A7EDCDF311BBDA";
constexpr const char *kGraphGUID = "34AC6B9FCF77C343B743F0F63F1CB2D2";
constexpr const char *kHistogramGUID = "CEF4491665C96647A9A2D915DE1E675B";
constexpr const char *kMapTuningGUID = "5648B37FCA1C7B42ABF5D052AFF273D4";
constexpr const char *kViewGUIDs[] = {kGaugeGUID, kGraphGUID, kHistogramGUID, kMapTuningGUID};

constexpr const char *kFileManagerGUID = "E786340696AA584EBE33EC78BA471FE3";
constexpr const char *kDeviceManagerGUID = "DF272632996A64479EB5011D6C68A2CE";
constexpr const char *kTreeViewGUID = "8AE79A9882ED9245B19167213D114804";
constexpr const char *kTableViewGUID = "5266E9255529384B812480658A3566CF";
constexpr const char *kLoadControlGUID = "384BE1AF9301474EA979955945C30B21";

// The longest workspace name: its gauge layouts ("<name>2.kvgauge") must fit
// the file system's limit of 255 bytes.
constexpr qsizetype kMaxNameBytes = 255 - 9;

KVGUID GuidOf(const char *text)
{
    KVGUID guid;
    guid.SetText(text);
    return guid;
}

QString PathText(const fs::path &path)
{
    return QString::fromStdString(path.string());
}

fs::path FsPath(const QString &path)
{
    return fs::path(path.toStdU16String());
}

struct InfoList {
    KVListT<PluginInfo> list;
    ~InfoList() { list.Clear(true); }
};

uint16_t StateCode(TWindowState state)
{
    return state == TWindowState::wsMinimized ? 1 : state == TWindowState::wsMaximized ? 2 : 0;
}

TWindowState StateOf(uint16_t code)
{
    return code == 1 ? TWindowState::wsMinimized : code == 2 ? TWindowState::wsMaximized : TWindowState::wsNormal;
}

// A form of ours (tool window or view window) as the workspace sees it. Its
// bounds are those of the frame that holds it. Given `deferred`, a hidden
// floating form is not shown (nor its window state set, which shows it too):
// what it would get is kept there, for when the docking is known (a form
// about to be docked must not come up as a window of its own first).
class FormAdapter : public IWorkspaceForm {
public:
    explicit FormAdapter(TForm &form, TFrmHXRMain::DeferredShow *deferred = nullptr)
        : m_form(form), m_deferred(deferred)
    {
    }

    std::string Caption() const override { return ToCp1252(m_form.Caption()); }
    void SetCaption(const std::string &caption) override { m_form.SetCaption(FromCp1252(caption)); }
    int32_t Left() const override { return m_form.BoundsRect().left(); }
    int32_t Top() const override { return m_form.BoundsRect().top(); }
    int32_t Width() const override { return m_form.BoundsRect().width(); }
    int32_t Height() const override { return m_form.BoundsRect().height(); }
    void SetLeft(int32_t left) override
    {
        const QRect r = m_form.BoundsRect();
        m_form.SetBounds(left, r.top(), r.width(), r.height());
    }
    void SetTop(int32_t top) override
    {
        const QRect r = m_form.BoundsRect();
        m_form.SetBounds(r.left(), top, r.width(), r.height());
    }
    void SetWidth(int32_t width) override
    {
        const QRect r = m_form.BoundsRect();
        m_form.SetBounds(r.left(), r.top(), width, r.height());
    }
    void SetHeight(int32_t height) override
    {
        const QRect r = m_form.BoundsRect();
        m_form.SetBounds(r.left(), r.top(), r.width(), height);
    }
    uint16_t WindowState() const override { return StateCode(m_form.WindowState()); }
    void SetWindowState(uint16_t state) override
    {
        if (Defers()) {
            m_deferred->state = state;
            return;
        }
        m_form.SetWindowState(StateOf(state));
    }
    bool Visible() const override { return m_form.Visible(); }
    void SetVisible(bool visible) override
    {
        if (Defers()) {
            m_deferred->visible = visible;
            return;
        }
        m_form.setVisible(visible);
    }
    bool HasHostDockSite() const override { return m_form.HostDockSite() != nullptr; }
    int32_t HostDockSiteWidth() const override { return m_form.HostDockSite() ? m_form.HostDockSite()->width() : 0; }
    int32_t HostDockSiteHeight() const override { return m_form.HostDockSite() ? m_form.HostDockSite()->height() : 0; }
    void SetHostDockSiteSize(int32_t width, int32_t height) override
    {
        if (TPanel *panel = m_form.HostPanel()) {
            panel->SetWidth(width);
            panel->SetHeight(height);
        } else if (TDockTabSet *tabs = m_form.HostTabSet()) {
            tabs->SetWidth(width);
        }
    }

private:
    bool Defers() const
    {
        if (!m_deferred || !m_form.Floating() || m_form.Visible())
            return false;
        m_deferred->pending = true;
        return true;
    }

    TForm &m_form;
    TFrmHXRMain::DeferredShow *m_deferred;
};

// The main window itself: its bounds are its client size at its frame's
// place. It is never hidden by a workspace, whatever the file says.
//
// The frame's place is given once the whole entry is read (Place): a place
// given to a window that the window manager has not framed yet would be
// taken as the client area's: the frame would come back higher and further
// left by its caption and border at every start, be saved so, and walk off
// the screen's top left in a few starts.
class MainWindowAdapter : public IWorkspaceForm {
public:
    explicit MainWindowAdapter(QMainWindow &window) : m_window(window) {}

    std::string Caption() const override { return ToCp1252(m_window.windowTitle()); }
    void SetCaption(const std::string &caption) override { m_window.setWindowTitle(FromCp1252(caption)); }
    int32_t Left() const override { return m_window.frameGeometry().left(); }
    int32_t Top() const override { return m_window.frameGeometry().top(); }
    int32_t Width() const override { return m_window.width(); }
    int32_t Height() const override { return m_window.height(); }
    void SetLeft(int32_t left) override { m_corner = QPoint(left, m_corner ? m_corner->y() : Top()); }
    void SetTop(int32_t top) override { m_corner = QPoint(m_corner ? m_corner->x() : Left(), top); }
    void SetWidth(int32_t width) override { m_window.resize(std::max(width, 1), m_window.height()); }
    void SetHeight(int32_t height) override { m_window.resize(m_window.width(), std::max(height, 1)); }
    uint16_t WindowState() const override
    {
        return m_window.isMinimized() ? 1 : m_window.isMaximized() ? 2 : 0;
    }
    void SetWindowState(uint16_t state) override
    {
        if (state == WindowState())
            return;
        if (state == 2)
            m_window.showMaximized();
        else if (state == 1)
            m_window.showMinimized();
        else
            m_window.showNormal();
    }
    bool Visible() const override { return m_window.isVisible(); }
    void SetVisible(bool) override {}
    bool HasHostDockSite() const override { return false; }
    int32_t HostDockSiteWidth() const override { return 0; }
    int32_t HostDockSiteHeight() const override { return 0; }
    void SetHostDockSiteSize(int32_t, int32_t) override {}

    // Puts the frame's corner where the entry said, on a screen: a place
    // whose caption no screen shows (a screen that is gone, a smaller one)
    // is brought wholly onto the screen that shows most of the window.
    void Place()
    {
        if (!m_corner || m_window.isMaximized() || m_window.isMinimized())
            return;
        const QPoint corner = OnScreen(QRect(*m_corner, m_window.size() + Decoration()));
        m_window.move(corner);
        // Frame inclusive, also before the window manager has framed it.
        if (QWindow *native = m_window.windowHandle())
            native->setFramePosition(corner);
    }

private:
    // What the frame adds to the client area; before the window manager has
    // framed the window, as much as most managers' frames add.
    QSize Decoration() const
    {
        const QSize known = m_window.frameGeometry().size() - m_window.size();
        return known.isEmpty() ? QSize(16, 48) : known;
    }

    QPoint OnScreen(QRect frame)
    {
        // The caption's strip must show on a screen, wide enough to grab.
        constexpr int kCaptionStrip = 24;
        constexpr int kGrabWidth = 100;
        const QRect caption(frame.topLeft(), QSize(frame.width(), kCaptionStrip));
        QScreen *best = nullptr;
        long bestArea = -1;
        for (QScreen *screen : QGuiApplication::screens()) {
            const QRect area = screen->availableGeometry();
            const QRect shown = caption.intersected(area);
            if (caption.top() >= area.top() && shown.height() == kCaptionStrip &&
                shown.width() >= std::min(kGrabWidth, frame.width()))
                return frame.topLeft();
            const QRect overlap = frame.intersected(area);
            const long overlapArea = overlap.isEmpty() ? 0 : long{overlap.width()} * overlap.height();
            if (overlapArea > bestArea) {
                best = screen;
                bestArea = overlapArea;
            }
        }
        if (bestArea <= 0 || !best)
            best = QGuiApplication::primaryScreen();
        if (!best)
            return frame.topLeft();
        const QRect area = best->availableGeometry();
        if (frame.width() > area.width() || frame.height() > area.height()) {
            m_window.resize((frame.size().boundedTo(area.size()) - Decoration()).expandedTo(m_window.minimumSize()));
            frame.setSize(frame.size().boundedTo(area.size()));
        }
        return QPoint(std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() + 1 - frame.width())),
                      std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height())));
    }

    QMainWindow &m_window;
    std::optional<QPoint> m_corner;
};

// A dock panel: its bounds are set through its own extent (the layout places
// it), its docking layout is our own PanelData of the tool windows it holds.
class PanelAdapter : public IWorkspacePanel {
public:
    PanelAdapter(TPanel &panel, std::function<TForm *(const QString &)> resolve)
        : m_panel(panel), m_resolve(std::move(resolve))
    {
    }

    std::string Name() const override { return m_panel.objectName().toStdString(); }
    int32_t Left() const override { return m_panel.x(); }
    int32_t Top() const override { return m_panel.y(); }
    int32_t Width() const override { return m_panel.Width(); }
    int32_t Height() const override { return m_panel.Height(); }
    void SetLeft(int32_t) override {}
    void SetTop(int32_t) override {}
    void SetWidth(int32_t width) override { m_panel.SetWidth(width); }
    void SetHeight(int32_t height) override { m_panel.SetHeight(height); }
    std::vector<uint8_t> SaveDockLayout() const override
    {
        if (!m_panel.DockSite())
            return {};
        return SavePanelData(m_panel);
    }
    void LoadDockLayout(const std::vector<uint8_t> &bytes) override
    {
        if (m_panel.DockSite() && !LoadPanelData(m_panel, bytes, m_resolve))
            Trace("TFrmHXRMain: the docking layout of " + Name() + " is not ours; the docking stays");
    }

private:
    TPanel &m_panel;
    std::function<TForm *(const QString &)> m_resolve;
};

// A name is one plain file name in its folder: the rule of the gauge layouts.
bool NameAccepted(const QString &name, QString &why)
{
    const GaugeLayoutNames::Verdict verdict = GaugeLayoutNames::Check(name);
    if (verdict != GaugeLayoutNames::Verdict::Accepted) {
        why = GaugeLayoutNames::Explain(verdict).replace(QLatin1String("layout"), QLatin1String("workspace"));
        return false;
    }
    if (name.toUtf8().size() > kMaxNameBytes) {
        why = QStringLiteral("The workspace name is too long.");
        return false;
    }
    return true;
}

// The file `fileName` in `folder`, unless it is a link or would resolve
// elsewhere.
bool InsideFolder(const fs::path &folder, const QString &fileName, fs::path &path)
{
    const fs::path candidate = folder / FsPath(fileName);
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(candidate, ec)))
        return false;
    const fs::path home = fs::weakly_canonical(folder, ec);
    if (ec)
        return false;
    const fs::path resolved = fs::weakly_canonical(candidate, ec);
    if (ec || resolved.parent_path() != home)
        return false;
    path = candidate;
    return true;
}

bool FileExists(const QString &path)
{
    std::error_code ec;
    return !path.isEmpty() && fs::is_regular_file(FsPath(path), ec);
}

} // namespace

QString TFrmHXRMain::ProgramFolder() const
{
    if (!Core)
        return {};
    ThreadSafeGuard guard(*Core, "TFrmHXRMain");
    if (!guard || !Core->GetSettings())
        return {};
    return QString::fromStdString(Core->GetSettings()->ProgramFolder);
}

QString TFrmHXRMain::GaugeLayoutPath(const QString &name, int index) const
{
    const QString folder = ProgramFolder();
    if (folder.isEmpty())
        return {};
    const QString file = name + QString::number(index) + QLatin1String(kGaugeLayoutExtension);
    fs::path base = FsPath(folder);
    if (name != QLatin1String(kLastWorkspace))
        base /= "Templates";
    fs::path path;
    QString why;
    if (!NameAccepted(name, why) || !InsideFolder(base, file, path))
        return {};
    return PathText(path);
}

void TFrmHXRMain::LoadAvailableTemplates()
{
    TemplateSelector->clear();
    std::vector<std::string> folders;
    std::vector<std::string> files;
    const QString folder = ProgramFolder();
    if (!folder.isEmpty() && Core) {
        ThreadSafeGuard guard(*Core, "TFrmHXRMain::LoadAvailableTemplates");
        if (guard)
            ListDirectory(FsPath(folder) / "Templates", &folders, &files);
    }
    QStringList names;
    const std::string extension = kWorkspaceExtension;
    for (const std::string &file : files) {
        // The workspace suffix only: "x.kvwksp.bak" is not a workspace.
        if (file.size() <= extension.size() || file.compare(file.size() - extension.size(), extension.size(), extension) != 0)
            continue;
        names.append(QString::fromStdString(file.substr(0, file.size() - extension.size())));
    }
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    TemplateSelector->addItems(names);
    TemplateSelector->setCurrentIndex(-1);
}

void TFrmHXRMain::SaveToolWindows(IOTemplates &document)
{
    const std::pair<TKVForm *, const char *> windows[] = {{FileManagerForm, kFileManagerGUID},
                                                          {DeviceManagerForm, kDeviceManagerGUID},
                                                          {TreeViewForm, kTreeViewGUID},
                                                          {TableViewForm, kTableViewGUID},
                                                          {LoadControlForm, kLoadControlGUID}};
    for (const auto &[form, guid] : windows) {
        if (!form)
            continue;
        std::string tabset;
        if (QWidget *site = form->HostDockSite(); site && site->objectName().contains(QLatin1String("TabSet")))
            tabset = site->objectName().toStdString();
        FormAdapter adapter(*form);
        document.AddWindow(adapter, GuidOf(guid), tabset);
    }
}

bool TFrmHXRMain::SaveWorkspace(const QString &path, const QString &name, QString *failure)
{
    auto fail = [&](const QString &text) {
        Trace("TFrmHXRMain: " + ToCp1252(text));
        if (failure)
            *failure = text;
        return false;
    };
    if (path.isEmpty())
        return fail(QStringLiteral("The workspace was not saved: the program folder is not known."));

    // The core's lock is held while the windows' guards are taken, the order
    // in which every other path of the main window takes the two (a window's
    // layout save takes the core's lock again).
    std::optional<ThreadSafeGuard> coreGuard;
    InfoList open;
    if (Core) {
        coreGuard.emplace(*Core, "TFrmHXRMain::SaveWorkspace");
        if (*coreGuard && Core->GetPluginManager())
            Core->GetPluginManager()->EnumerateOpen(&open.list, PluginInfo::kTypeWindow);
    }

    IOTemplates document;
    document.New();
    document.SetFileName(FsPath(path));
    document.SetScreenResolution(width(), height());
    MainWindowAdapter main(*this);
    document.AddWindow(main, GuidOf(IOTemplates::kMainWindowGUID), {});
    SaveToolWindows(document);

    QStringList unsavedLayouts;
    QStringList keptLayouts;
    QWidget *active = MDIClient->currentSubWindow() ? MDIClient->currentSubWindow()->widget() : nullptr;
    int gaugeIndex = 0;
    for (PluginInfo *info = open.list.First(); info; info = open.list.Next()) {
        ThreadSafeGuard windowGuard(info->guard, "TFrmHXRMain");
        if (!windowGuard)
            continue;
        TKVForm *form = PluginWindow(*info);
        // A window the user closed waits only to be freed: it is not part of
        // the arrangement.
        if (!form || form->PendingDelete)
            continue;
        if (info->identifier.GetText() == kGaugeGUID) {
            const QString layout = GaugeLayoutPath(name, gaugeIndex);
            if (m_unloadedGaugeLayouts.count(layout) != 0 && FileExists(layout)) {
                // The file holds a layout this view never showed (its
                // workspace or the file itself was refused): it stays. Edits
                // made in the view since are not saved over it either; the
                // user is told.
                Trace("TFrmHXRMain: " + layout.toStdString() + " was not loaded; it is kept as it is");
                if (GaugeLayoutEdited(*form))
                    keptLayouts.append(QStringLiteral("\"%1\" (%2)").arg(form->Caption(), layout));
            } else if (layout.isEmpty() || !form->SaveGaugeLayout(FsPath(layout))) {
                unsavedLayouts.append(layout.isEmpty() ? form->Caption() : layout);
            }
            document.AddGaugeTemplate(ToCp1252(name));
            ++gaugeIndex;
        } else {
            FormAdapter adapter(*form);
            document.AddWindow(adapter, info->identifier, {});
        }
        if (form == active)
            document.SetFormInFront(ToCp1252(form->Caption()));
    }
    coreGuard.reset();

    std::string order;
    for (const QString &tab : TabSet1->Tabs())
        order += ToCp1252(tab) + "\r\n";
    document.SetTabSetOrder(order);

    const auto resolve = [](const QString &) -> TForm * { return nullptr; };
    for (TPanel *panel : {LeftPanel, RightPanel, TopPanel, BottomMainPanel, BottomPanel}) {
        PanelAdapter adapter(*panel, resolve);
        document.AddPanel(adapter, false);
    }
    document.SetNonMaximizedMain(NormalWidth, NormalHeight, NormalTop, NormalLeft);

    if (document.Save() != 0)
        return fail(QStringLiteral("The workspace could not be saved to\n%1\nThe file that was there is kept.").arg(path));
    if (!unsavedLayouts.isEmpty())
        return fail(QStringLiteral("The workspace was saved, but these gauge layouts could not be written:\n%1")
                        .arg(unsavedLayouts.join(QLatin1Char('\n'))));
    if (!keptLayouts.isEmpty())
        return fail(QStringLiteral("The workspace was saved, but the changes to these gauge views were not: their "
                                   "layout files hold layouts that were not loaded, and are kept as they "
                                   "are:\n%1\nSave such a view's layout under a name of its own to keep it.")
                        .arg(keptLayouts.join(QLatin1Char('\n'))));
    // Only a complete save makes the arrangement the saved one.
    LayoutChanged = false;
    return true;
}

void TFrmHXRMain::RememberUndockSizes()
{
    const std::pair<TKVForm *, std::pair<int *, int *>> windows[] = {
        {FileManagerForm, {&FileManagerUndockWidth, &FileManagerUndockHeight}},
        {DeviceManagerForm, {&DeviceManagerUndockWidth, &DeviceManagerUndockHeight}},
        {TreeViewForm, {&TreeViewUndockWidth, &TreeViewUndockHeight}},
        {TableViewForm, {&TableViewUndockWidth, &TableViewUndockHeight}}};
    for (const auto &[form, sizes] : windows) {
        if (!form)
            continue;
        *sizes.first = form->UndockWidth();
        *sizes.second = form->UndockHeight();
    }
}

void TFrmHXRMain::RestoreUndockSizes()
{
    const std::pair<TKVForm *, std::pair<int, int>> windows[] = {
        {FileManagerForm, {FileManagerUndockWidth, FileManagerUndockHeight}},
        {DeviceManagerForm, {DeviceManagerUndockWidth, DeviceManagerUndockHeight}},
        {TreeViewForm, {TreeViewUndockWidth, TreeViewUndockHeight}},
        {TableViewForm, {TableViewUndockWidth, TableViewUndockHeight}}};
    for (const auto &[form, sizes] : windows) {
        if (!form)
            continue;
        form->SetUndockWidth(sizes.first);
        form->SetUndockHeight(sizes.second);
    }
}

void TFrmHXRMain::RestoreToolWindow(IOTemplates &document, TKVForm *form, const KVGUID &guid, DeferredShow &deferred)
{
    deferred = {};
    if (!form)
        return;
    form->SetUndockWidth(form->UndockWidth());
    form->SetUndockHeight(form->UndockHeight());
    std::vector<int> indexes;
    if (document.FindWindows(guid, indexes) == 0)
        return;
    std::string tabset;
    FormAdapter adapter(*form, &deferred);
    document.ReadWindow(indexes.front(), adapter, tabset);
    if (!tabset.empty()) {
        DockToTabSet(form, tabset);
    } else if (QWidget *site = form->HostDockSite(); site && site->objectName().contains(QLatin1String("TabSet"))) {
        const QPoint corner = form->HostWidget()->mapToGlobal(QPoint(0, 0));
        form->ManualFloat(QRect(corner, QSize(form->UndockWidth(), form->UndockHeight())));
    }
    if (form->ToggleAction)
        form->ToggleAction->setChecked((form->Visible() || (deferred.pending && deferred.visible)) && tabset.empty());
}

void TFrmHXRMain::ShowDeferredToolWindow(TKVForm *form, const DeferredShow &deferred)
{
    // Docked by the panels' layout (which sets what shows there) or folded
    // into a tab set: nothing is left to show as a window of its own.
    if (!form || !deferred.pending || !form->Floating() || !deferred.visible)
        return;
    FormAdapter adapter(*form);
    adapter.SetWindowState(deferred.state);
    adapter.SetVisible(true);
}

void TFrmHXRMain::MatchOpenViewCount(IOTemplates &document, const KVGUID &guid)
{
    if (!Core || !Core->GetPluginManager())
        return;
    PluginManager *plugins = Core->GetPluginManager();
    std::vector<int> indexes;
    const int wanted = document.FindWindows(guid, indexes);
    InfoList open;
    plugins->EnumerateOpenByGUID(&open.list, guid);
    int count = open.list.Count();
    // A failing open still counts, so the loop ends at the creator's limit.
    for (; count < wanted; ++count) {
        uint32_t instanceId = 0;
        plugins->OpenPlugin(guid, instanceId);
    }
    for (int i = open.list.Count() - 1; i >= 0 && count > wanted; --i, --count)
        plugins->ClosePlugin(open.list.Get(i)->instanceId);
}

bool TFrmHXRMain::CheckWorkspace(IOTemplates &document, std::string &problem)
{
    std::vector<std::string> kinds = {IOTemplates::kMainWindowGUID, kFileManagerGUID, kDeviceManagerGUID,
                                      kTreeViewGUID,  kTableViewGUID,  kLoadControlGUID};
    if (Core && Core->GetPluginManager()) {
        InfoList creators;
        Core->GetPluginManager()->EnumerateCreators(&creators.list, PluginInfo::kTypeWindow);
        for (PluginInfo *creator = creators.list.First(); creator; creator = creators.list.Next())
            kinds.push_back(creator->identifier.GetText());
    }
    std::vector<std::string> panels;
    for (TPanel *panel : {LeftPanel, RightPanel, TopPanel, BottomMainPanel, BottomPanel})
        panels.push_back(panel->objectName().toStdString());
    const auto nameAccepted = [](const std::string &name) {
        QString why;
        return NameAccepted(FromCp1252(name), why);
    };
    return CheckWorkspaceDocument(document, kinds, panels, nameAccepted, problem);
}

QString TFrmHXRMain::KeepRefusedLastWorkspace(const QString &path)
{
    // Its gauge layouts were not loaded: what they hold is the user's, and
    // the first-start views are not saved over them.
    const int layouts = GaugeViewCreator && GaugeViewCreator->maximumInstances > 0 ? GaugeViewCreator->maximumInstances : 3;
    for (int k = 0; k < layouts; ++k)
        if (const QString layout = GaugeLayoutPath(QString::fromLatin1(kLastWorkspace), k); FileExists(layout))
            m_unloadedGaugeLayouts.insert(layout);
    fs::path aside;
    std::string why;
    if (!KeepRefusedFile(FsPath(path), aside, why)) {
        TraceWarning("TFrmHXRMain: the refused last workspace could not be kept aside: " + why);
        m_lastWorkspaceStands = true;
        return QStringLiteral("\nIt could not be renamed (%1): it stays as it is, and the windows of this session "
                              "will not be saved over it. The program starts with one window of every kind.")
            .arg(QString::fromStdString(why));
    }
    Trace("TFrmHXRMain: the refused last workspace is kept as " + aside.string());
    return QStringLiteral("\nIt is kept as\n%1\nThe program starts with one window of every kind; the gauge "
                          "layouts saved with the workspace are kept as they are.")
        .arg(PathText(aside));
}

void TFrmHXRMain::LoadWorkspace(const QString &path)
{
    LoadingWorkspace = true;
    if (!FileExists(path)) {
        // First start, or a deleted file: one window of every view kind.
        TabImages->Clear();
        if (Core) {
            ThreadSafeGuard guard(*Core, "TFrmHXRMain");
            if (guard && Core->GetPluginManager()) {
                PluginManager *plugins = Core->GetPluginManager();
                InfoList creators;
                plugins->EnumerateCreators(&creators.list, PluginInfo::kTypeWindow);
                for (PluginInfo *creator = creators.list.First(); creator; creator = creators.list.Next()) {
                    uint32_t instanceId = 0;
                    plugins->OpenPlugin(creator->identifier, instanceId);
                }
                InfoList open;
                plugins->EnumerateOpen(&open.list, PluginInfo::kTypeWindow);
                for (PluginInfo *info = open.list.First(); info; info = open.list.Next()) {
                    ThreadSafeGuard windowGuard(info->guard, "TFrmHXRMain");
                    TKVForm *form = windowGuard ? PluginWindow(*info) : nullptr;
                    if (!form || TabSet1->IndexOf(form->Caption()) >= 0)
                        continue;
                    TabSet1->addTab(form->Caption());
                    form->MainWindow = this;
                    form->WindowList = TabSet1;
                    form->setVisible(true);
                    // Image i stays beside tab i, an empty one included.
                    TabImages->Add(form->windowIcon());
                    TabSet1->SetTabIndex(TabSet1->count() - 1);
                }
            }
        }
        // Side by side inside the document area: none overlaps or is cut.
        MDIClient->tileSubWindows();
        LoadAvailableTemplates();
        SetTBMenuItems(true);
        LayoutChanged = false;
        LoadingWorkspace = false;
        return;
    }

    IOTemplates document;
    document.SetFileName(FsPath(path));
    const uint16_t status = document.Load();
    KVFileHeader header;
    document.GetHeader(header);
    const std::string version(header.Info.FileVersion, strnlen(header.Info.FileVersion, sizeof header.Info.FileVersion));
    std::string problem;
    QString refusal;
    if (status == IOBase::kVersionMismatch || (status == 0 && version != kWorkspaceVersion)) {
        refusal = QString::fromLatin1(kIncompatibleText);
    } else if (status != 0) {
        refusal = QStringLiteral("The workspace could not be read:\n%1\nThe file is damaged or is not a workspace.").arg(path);
    } else if (document.Validate(problem) != 0 || !CheckWorkspace(document, problem)) {
        QString why = FromCp1252(problem);
        if (!why.isEmpty())
            why[0] = why[0].toUpper();
        refusal = QStringLiteral("The workspace could not be loaded:\n%1\n%2.").arg(path, why);
    }
    if (!refusal.isEmpty()) {
        TraceWarning("TFrmHXRMain: workspace refused: " + path.toStdString() + (problem.empty() ? "" : ": " + problem));
        if (m_workspaceFallback)
            refusal += KeepRefusedLastWorkspace(path);
        else if (refusal != QLatin1String(kIncompatibleText))
            refusal += QStringLiteral("\nThe windows stay as they are.");
        TraceWarning("TFrmHXRMain: " + QString(refusal).replace(QLatin1Char('\n'), QLatin1Char(' ')).toStdString());
        MessageBox(Handle(), ToCp1252(refusal), "Error!", MB_OK | MB_ICONERROR);
        SetTBMenuItems(Core != nullptr);
        LoadingWorkspace = false;
        if (m_workspaceFallback) {
            // The start-up's last workspace was damaged: the first-start
            // arrangement, rather than an empty window.
            LoadWorkspace(QString());
        }
        return;
    }
    ApplyWorkspace(document, path);
    LoadingWorkspace = false;
}

void TFrmHXRMain::ApplyWorkspace(IOTemplates &document, const QString &path)
{
    LoadingPanel->move(centralWidget()->width() / 2 - LoadingPanel->width() / 2,
                       centralWidget()->height() / 2 - LoadingPanel->height() / 2);
    LoadingPanel->show();
    LoadingPanel->raise();
    LoadingPanel->repaint();
    MDIClient->setUpdatesEnabled(false);
    const QString selectorName = TemplateSelector->currentText();

    // The main window, unscaled; then the scales for every later window.
    {
        std::vector<int> indexes;
        if (document.FindWindows(GuidOf(IOTemplates::kMainWindowGUID), indexes) > 0) {
            MainWindowAdapter main(*this);
            std::string unused;
            document.ReadWindow(indexes.front(), main, unused);
            main.Place();
        }
        document.GetScaleX(width());
        document.GetScaleY(height());
        repaint();
    }

    auto toolForm = [this](const QString &name) -> TForm * {
        for (TKVForm *form : {FileManagerForm, DeviceManagerForm, TreeViewForm, TableViewForm, LoadControlForm})
            if (form && form->objectName() == name)
                return form;
        return nullptr;
    };

    if (Core) {
        ThreadSafeGuard guard(*Core, "TFrmHXRMain");
        if (guard && Core->GetPluginManager()) {
            PluginManager *plugins = Core->GetPluginManager();
            TabSet1->SetTabs({});
            TabImages->Clear();

            // Windows the user closed are not restored: they go now.
            {
                InfoList open;
                plugins->EnumerateOpen(&open.list, PluginInfo::kTypeWindow);
                std::vector<uint32_t> closed;
                for (PluginInfo *info = open.list.First(); info; info = open.list.Next()) {
                    ThreadSafeGuard windowGuard(info->guard, "TFrmHXRMain");
                    if (TKVForm *form = windowGuard ? PluginWindow(*info) : nullptr; form && form->PendingDelete)
                        closed.push_back(info->instanceId);
                }
                for (uint32_t id : closed)
                    plugins->ClosePlugin(id);
            }

            try {
                RememberUndockSizes();
                for (TPanel *panel : {TopPanel, LeftPanel, RightPanel, BottomMainPanel, BottomPanel}) {
                    PanelAdapter adapter(*panel, toolForm);
                    document.ReadPanel(adapter);
                }
                const std::pair<TKVForm *, const char *> tools[] = {
                    {FileManagerForm, kFileManagerGUID}, {DeviceManagerForm, kDeviceManagerGUID},
                    {TreeViewForm, kTreeViewGUID},       {TableViewForm, kTableViewGUID},
                    {LoadControlForm, kLoadControlGUID}};
                std::array<DeferredShow, std::size(tools)> deferred;
                for (size_t i = 0; i < std::size(tools); ++i)
                    RestoreToolWindow(document, tools[i].first, GuidOf(tools[i].second), deferred[i]);
                for (TPanel *panel : {TopPanel, LeftPanel, RightPanel, BottomMainPanel, BottomPanel}) {
                    PanelAdapter adapter(*panel, toolForm);
                    document.ReadPanelData(adapter);
                }
                for (size_t i = 0; i < std::size(tools); ++i)
                    ShowDeferredToolWindow(tools[i].first, deferred[i]);
                RestoreUndockSizes();
                for (const char *guid : kViewGUIDs)
                    MatchOpenViewCount(document, GuidOf(guid));
            } catch (const std::exception &e) {
                Trace(std::string("TFrmHXRMain: workspace panels: ") + e.what());
                MessageBox(Handle(), kAccessText, "", MB_OK);
            }

            // The view windows, kind by kind in the order the open windows
            // first show them.
            InfoList open;
            plugins->EnumerateOpen(&open.list, PluginInfo::kTypeWindow);
            std::vector<std::string> kinds;
            for (PluginInfo *info = open.list.First(); info; info = open.list.Next())
                if (std::find(kinds.begin(), kinds.end(), info->identifier.GetText()) == kinds.end())
                    kinds.push_back(info->identifier.GetText());
            const int gaugeEntries = [&] {
                std::vector<int> indexes;
                return document.FindWindows(GuidOf(kGaugeGUID), indexes);
            }();
            std::vector<uint32_t> failedGauges;
            for (const std::string &kind : kinds) {
                const KVGUID guid = GuidOf(kind.c_str());
                std::vector<int> indexes;
                const int saved = document.FindWindows(guid, indexes);
                InfoList ofKind;
                plugins->EnumerateOpenByGUID(&ofKind.list, guid);
                if (kind == kGraphGUID)
                    Core->LoadGraphSettings();
                if (saved != ofKind.list.Count())
                    continue;
                int k = 0;
                for (PluginInfo *info = ofKind.list.First(); info; info = ofKind.list.Next(), ++k) {
                    ThreadSafeGuard windowGuard(info->guard, "TFrmHXRMain");
                    TKVForm *form = windowGuard ? PluginWindow(*info) : nullptr;
                    if (!form)
                        continue;
                    if (kind == kGaugeGUID) {
                        // The name the save gave the layouts, as the entry
                        // records it; the selector's text when it records none.
                        QString name = k < gaugeEntries ? FromCp1252(document.GetGaugeTemplate(k)) : QString();
                        QString why;
                        if (name.isEmpty() || !NameAccepted(name, why))
                            name = selectorName;
                        QString layout = GaugeLayoutPath(name, k);
                        if (!FileExists(layout) && path.contains(QLatin1String(kLastWorkspace)))
                            layout = GaugeLayoutPath(QString::fromLatin1(kLastWorkspace), k);
                        if (!FileExists(layout)) {
                            MessageBox(Handle(), kGaugeLayoutMissingText, "Error!", MB_OK | MB_ICONERROR);
                            failedGauges.push_back(info->instanceId);
                            continue;
                        }
                        form->LoadGaugeLayout(FsPath(layout), document.ScaleX, document.ScaleY);
                        // The view shows a workspace's layout, not a named one.
                        if (auto *gauges = qobject_cast<TAppGauges *>(form)) {
                            gauges->LayoutSelector->setCurrentIndex(-1);
                            // A file the view refused is not saved over
                            // with what the view shows instead.
                            if (gauges->LayoutLoaded)
                                m_unloadedGaugeLayouts.erase(layout);
                            else
                                m_unloadedGaugeLayouts.insert(layout);
                        }
                    } else {
                        FormAdapter adapter(*form);
                        std::string unused;
                        document.ReadWindow(indexes[static_cast<size_t>(k)], adapter, unused);
                        if (kind == kGraphGUID)
                            form->ApplyDisplaySettings();
                    }
                    TabSet1->addTab(form->Caption());
                    form->MainWindow = this;
                    form->WindowList = TabSet1;
                    TabImages->Add(form->windowIcon());
                }
            }
            for (uint32_t id : failedGauges)
                plugins->ClosePlugin(id);

            // The saved tab order, for the windows that are open; a window
            // the order does not name keeps a tab after them, so every open
            // window has exactly one tab.
            InfoList restored;
            plugins->EnumerateOpen(&restored.list, PluginInfo::kTypeWindow);
            std::vector<TKVForm *> windows;
            for (PluginInfo *info = restored.list.First(); info; info = restored.list.Next()) {
                ThreadSafeGuard windowGuard(info->guard, "TFrmHXRMain");
                if (TKVForm *form = windowGuard ? PluginWindow(*info) : nullptr; form && !form->PendingDelete)
                    windows.push_back(form);
            }
            QStringList order;
            const QStringList saved =
                FromCp1252(document.GetTabSetOrder()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
            for (const QString &caption : saved)
                for (TKVForm *form : windows)
                    if (form->Caption() == caption && !order.contains(caption))
                        order.append(caption);
            for (TKVForm *form : windows)
                if (!order.contains(form->Caption()))
                    order.append(form->Caption());
            TabSet1->SetTabs(order);
            TabImages->Clear();
            for (const QString &caption : order)
                for (TKVForm *form : windows)
                    if (form->Caption() == caption) {
                        TabImages->Add(form->windowIcon());
                        break;
                    }

            const QString front = FromCp1252(document.GetFormInFront());
            TKVForm *inFront = nullptr;
            for (TKVForm *form : windows) {
                form->MainWindow = this;
                form->WindowList = TabSet1;
                if (!front.isEmpty() && form->Caption() == front)
                    inFront = form;
            }
            if (inFront) {
                if (inFront->WindowState() == TWindowState::wsMinimized)
                    inFront->SetWindowState(TWindowState::wsNormal);
                else
                    inFront->setVisible(true);
                inFront->BringToFront();
                if (const int tab = TabSet1->IndexOf(inFront->Caption()); tab >= 0)
                    TabSet1->SetTabIndex(tab);
            }
            // A visible run-folder tree shows the run the file manager listed last
            // (or the folder runs are saved in).
            if (auto *tree = dynamic_cast<TFrmTreeView *>(TreeViewForm); tree && tree->isVisible())
                if (GlobalSettings *settings = Core->GetSettings())
                    tree->SelectStartPath(settings->SelectedRunPath, settings->RunBaseFolder);
            LayoutChanged = false;
        }
    }

    // Finish: the next resize announces ratios against the loaded layout.
    LastWidth = frameGeometry().width();
    LastHeight = frameGeometry().height();
    LastClientWidth = width();
    LastClientHeight = height();
    MDIClient->setUpdatesEnabled(true);
    MDIClient->update();
    for (TPanel *panel : {LeftPanel, TopPanel, RightPanel, BottomPanel}) {
        if (panel->DockClientCount() == 0)
            continue;
        if (panel == LeftPanel || panel == RightPanel) {
            panel->SetWidth(panel->Width() + 1);
            panel->SetWidth(panel->Width() - 1);
        } else {
            panel->SetHeight(panel->Height() + 1);
            panel->SetHeight(panel->Height() - 1);
        }
    }
    // The panels' own resize handlers counted the restoring as a change:
    // their pending layouts run now, before the mark is cleared.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    LayoutChanged = false;
    if (Core) {
        bool mapTuningOpen = false;
        ThreadSafeGuard guard(*Core, "TFrmHXRMain");
        if (guard && Core->GetPluginManager()) {
            InfoList editors;
            Core->GetPluginManager()->EnumerateOpenByGUID(&editors.list, GuidOf(kMapTuningGUID));
            mapTuningOpen = editors.list.Count() > 0;
        }
        SetTBMenuItems(mapTuningOpen);
    }
    LoadingPanel->hide();
}

void TFrmHXRMain::WorkspaceSelectorSelect(QObject *)
{
    const QString picked = TemplateSelector->currentText();
    if (LayoutChanged) {
        const int answer = MessageBox(Handle(), kAskSaveText, "Save", MB_YESNOCANCEL | MB_ICONWARNING);
        if (answer == IDCANCEL)
            return;
        if (answer == IDYES)
            SaveWorkspaceClick(this);
    }
    const QString folder = ProgramFolder();
    fs::path path;
    QString why;
    if (folder.isEmpty() || !NameAccepted(picked, why) ||
        !InsideFolder(FsPath(folder) / "Templates", picked + QLatin1String(kWorkspaceExtension), path)) {
        MessageBox(Handle(), ToCp1252(QStringLiteral("The workspace \"%1\" cannot be loaded. %2").arg(picked, why)),
                   "Error!", MB_OK | MB_ICONERROR);
        return;
    }
    if (!FileExists(PathText(path))) {
        // Gone since the list was made: say so, rather than starting afresh.
        MessageBox(Handle(),
                   ToCp1252(QStringLiteral("The workspace \"%1\" no longer exists:\n%2").arg(picked, PathText(path))),
                   "Error!", MB_OK | MB_ICONERROR);
        LoadAvailableTemplates();
        return;
    }
    LoadWorkspace(PathText(path));
    TemplateSelector->setCurrentIndex(TemplateSelector->findText(picked));
}

void TFrmHXRMain::SaveWorkspaceClick(QObject *)
{
    auto dialog = std::make_unique<TSaveWindow>(this);
    dialog->SetWorkspaceMode(true);
    QStringList names;
    for (int i = 0; i < TemplateSelector->count(); ++i)
        names.append(TemplateSelector->itemText(i));
    dialog->SetNames(names, TemplateSelector->currentIndex());
    dialog->ShowModal();
    QString name = dialog->EnteredName;
    if (name.isEmpty())
        name = QString::fromLatin1(kUntitled);
    const bool accepted = dialog->Accepted();
    dialog.reset();
    if (accepted) {
        const QString folder = ProgramFolder();
        fs::path path;
        QString why;
        if (!NameAccepted(name, why)) {
            MessageBox(Handle(), ToCp1252(QStringLiteral("The workspace \"%1\" was not saved. %2").arg(name, why)),
                       "Error!", MB_OK | MB_ICONERROR);
        } else if (folder.isEmpty() ||
                   !InsideFolder(FsPath(folder) / "Templates", name + QLatin1String(kWorkspaceExtension), path)) {
            MessageBox(Handle(),
                       ToCp1252(QStringLiteral("The workspace \"%1\" was not saved: it would be saved outside the "
                                               "Templates folder.")
                                    .arg(name)),
                       "Error!", MB_OK | MB_ICONERROR);
        } else {
            QString failure;
            if (!SaveWorkspace(PathText(path), name, &failure))
                MessageBox(Handle(), ToCp1252(failure), "Error!", MB_OK | MB_ICONERROR);
        }
    }
    LoadAvailableTemplates();
    TemplateSelector->setCurrentIndex(TemplateSelector->findText(name));
}

void TFrmHXRMain::MenuItemLoadWorkspaceClick(QObject *)
{
    if (LayoutChanged) {
        const int answer = MessageBox(Handle(), kAskSaveText, "Save", MB_YESNOCANCEL | MB_ICONWARNING);
        if (answer == IDCANCEL)
            return;
        if (answer == IDYES)
            SaveWorkspaceClick(this);
    }
    const QString folder = ProgramFolder();
    const QString start = folder.isEmpty() ? QString() : PathText(FsPath(folder) / "Templates");
    const QString file = ChooseWorkspaceFile
                             ? ChooseWorkspaceFile(start)
                             : GetOpenFileName(this, QStringLiteral("Open"), start,
                                               QStringLiteral("HXR Workspace (*.kvwksp)"));
    if (file.isEmpty())
        return;
    if (!FileExists(file)) {
        MessageBox(Handle(), ToCp1252(QStringLiteral("The workspace file does not exist:\n%1").arg(file)), "Error!",
                   MB_OK | MB_ICONERROR);
        return;
    }
    const QString base = QFileInfo(file).fileName();
    TemplateSelector->setCurrentIndex(TemplateSelector->findText(base.left(std::max<qsizetype>(0, base.size() - 7))));
    LoadWorkspace(file);
}

bool TFrmHXRMain::OpenDocumentFile(const QString &path)
{
    const QString suffix = QLatin1Char('.') + QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String(kWorkspaceExtension)) {
        QMetaObject::invokeMethod(this, [this, path] { LoadWorkspace(path); }, Qt::QueuedConnection);
        return true;
    }
    if (suffix == QLatin1String(GaugeLayoutNames::kExtension)) {
        QMetaObject::invokeMethod(
            this,
            [this, path] {
                const int before = MDIClient->subWindowList().size();
                NewGaugeView->trigger();
                const QList<QMdiSubWindow *> windows = MDIClient->subWindowList();
                auto *view = windows.size() > before ? qobject_cast<TAppGauges *>(windows.last()->widget()) : nullptr;
                if (view)
                    view->LoadGaugeLayout(FsPath(path), 1.0f, 1.0f);
            },
            Qt::QueuedConnection);
        return true;
    }
    return false;
}
