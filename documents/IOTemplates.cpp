/*
 * Turns windows, dock panels, gauge view names and a few screen settings into elements of the
 * loaded document and back again. The methods share no state but that document, held by the base
 * class, and the two scale factors. GetScaleX and GetScaleY set those factors, so they have to run
 * before ReadWindow, which multiplies stored bounds by them. Panel layouts travel as hex text with
 * a marker and a checksum, and loading and validation decode them through one helper. Some readers
 * swallow errors and answer a default while others let them through, so Validate can try the
 * values on a copy before anything is applied.
 */
#include "documents/IOTemplates.h"

#include <cmath>
#include <exception>

#include "documents/TemplateForm.h"
#include "documents/XMLErrors.h"

namespace {

// Same numbering as IWorkspaceForm::WindowState; ReadWindow leaves the normal bounds alone for
// this state.
constexpr uint16_t kMaximised = 2;

// Products in extended precision, truncated toward zero.
int32_t Scaled(int32_t stored, float factor)
{
    // With factor 1.5 a stored 101 gives 151.5 and so 151, and -101 gives -151, not -152:
    // positions left of or above the origin move toward it.
    return static_cast<int32_t>(std::trunc(static_cast<long double>(stored) * static_cast<long double>(factor)));
}

// The bytes of a panel's blob as the workspace keeps them: decoded, then
// unscrambled when marked so, with the checksum taken of the plain bytes.
// Document errors (an absent "Encrypted") throw.
bool PanelBytes(const TemplateForm::TXMLkvtPanel &item, std::vector<uint8_t> &bytes)
{
    const RunFile8::TXMLBinaryData data = item.GetPanelData().GetBinaryData();
    // The caller's vector is filled before the checksum is compared, so after a false answer it
    // holds the rejected bytes and must not be used.
    IOBase::HexToBytes(data.RawText(), bytes);
    if (data.GetEncrypted())
        IOBase::Decipher(bytes.data(), bytes.size());
    uint32_t crc = 0;
    IOBase::ComputeCrc32(bytes.data(), bytes.size(), crc);
    // Both sides are compared as text, so the writer has to format its CRC with the same
    // ChecksumText, as AddPanel does.
    return IOBase::ChecksumText(crc) == data.GetChecksum();
}

} // namespace

IOTemplates::IOTemplates()
{
    SetFileName({});
    SetInterfaceVersion(1, 0, 0, 0);
    // The main window tells the user about a refused workspace in its own
    // words; one message per failed load.
    ShowVersionMessage = false;
}

IOTemplates::~IOTemplates() = default;

int IOTemplates::AddWindow(IWorkspaceForm &form, const KVGUID &guid, const std::string &tabset)
{
    const TemplateForm::TXMLFileRoot root = TemplateForm::GetFileRoot(Document());
    const TemplateForm::TXMLkvtWindowList list = root.GetWindow();
    const TemplateForm::TXMLkvtWindow window = list.Add();
    // The main window is recognised by its GUID and stored under a fixed name, whatever its
    // caption reads at the time of saving.
    window.SetName(guid.GetText() == kMainWindowGUID ? std::string(kMainWindowName) : form.Caption());
    // A tabset text containing "TabSet" stores the window as visible even when the form says it is
    // hidden; with any other text, the empty one included, the form's own answer is stored.
    window.SetVisible(tabset.find("TabSet") != std::string::npos ? true : form.Visible());
    window.SetGuid(guid.GetText());
    window.SetTabset(tabset);
    window.SetWindowState(form.WindowState());
    const TemplateForm::TXMLkvtRect position = window.GetPosition();
    const TemplateForm::TXMLkvtPoint corner = position.GetCorner();
    // Bounds are stored unscaled, as the form gives them; ReadWindow does the scaling, so scaling
    // here as well would apply the factor twice.
    corner.SetX(form.Left());
    corner.SetY(form.Top());
    position.SetWidth(form.Width());
    position.SetHeight(form.Height());
    // The new element is the last one, so its zero-based index is the count less one: the fourth
    // window answers 3.
    return list.GetCount() - 1;
}

void IOTemplates::ReadWindow(int index, IWorkspaceForm &form, std::string &tabset)
{
    try {
        const TemplateForm::TXMLkvtWindowList list = TemplateForm::GetFileRoot(Document()).GetWindow();
        // An index out of range leaves both the form and the caller's tabset text untouched.
        if (index < 0 || index >= list.GetCount())
            return;
        const TemplateForm::TXMLkvtWindow window = list.GetItem(index);
        form.SetCaption(window.GetName());
        const uint16_t state = window.GetWindowState();
        // A form in a different state is made normal first, so that the bounds below are given to
        // a normal window; the stored state follows at the end of that step.
        if (state != form.WindowState())
            form.SetWindowState(0);
        tabset = window.GetTabset();
        const TemplateForm::TXMLkvtRect position = window.GetPosition();
        // A maximised window gets no bounds here, so the ones it already had stay.
        if (state != kMaximised) {
            // The factors are 1.0 until GetScaleX and GetScaleY have found a usable saved size.
            // With ScaleX at 1.5, a stored left of 200 becomes 300.
            form.SetLeft(Scaled(position.GetCorner().GetX(), ScaleX));
            form.SetTop(Scaled(position.GetCorner().GetY(), ScaleY));
            form.SetWidth(Scaled(position.GetWidth(), ScaleX));
            form.SetHeight(Scaled(position.GetHeight(), ScaleY));
        }
        form.SetWindowState(state);
        int32_t siteWidth = 0;
        int32_t siteHeight = 0;
        bool siteRemembered = false;
        // The site's size has to be taken before the form is shown and sized again, since both may
        // change it. Windows with a tabset text are left out, and a remembered width of 0 is not
        // put back.
        if (form.HasHostDockSite() && tabset.empty()) {
            siteWidth = form.HostDockSiteWidth();
            siteHeight = form.HostDockSiteHeight();
            siteRemembered = true;
        }
        form.SetVisible(window.GetVisible());
        // Visibility is asked of the form again after being set. A docked, visible window gets its
        // stored size here even when maximised, a case the block above skipped.
        if (form.HasHostDockSite() && form.Visible()) {
            form.SetWidth(Scaled(position.GetWidth(), ScaleX));
            form.SetHeight(Scaled(position.GetHeight(), ScaleY));
        }
        // Re-sizing the docked window must not change the site it sits in.
        if (siteRemembered && siteWidth != 0)
            form.SetHostDockSiteSize(siteWidth, siteHeight);
    } catch (const std::exception &) {
        // What was applied stays.
    }
}

int IOTemplates::FindWindows(const KVGUID &guid, std::vector<int> &indexes)
{
    indexes.clear();
    try {
        const TemplateForm::TXMLFileRoot root = TemplateForm::GetFileRoot(Document());
        // These indexes count gauge entries and belong to GetGaugeTemplate; passed to ReadWindow
        // they would pick unrelated windows.
        if (guid.GetText() == kGaugeViewGUID) {
            // Gauge views have no "Window" elements: one entry each.
            const int count = root.GetGaugeTemplates().GetCount();
            for (int i = 0; i < count; ++i)
                indexes.push_back(i);
            return count;
        }
        const TemplateForm::TXMLkvtWindowList list = root.GetWindow();
        const int count = list.GetCount();
        for (int i = 0; i < count; ++i)
            if (list.GetItem(i).GetGuid() == guid.GetText())
                indexes.push_back(i);
        return static_cast<int>(indexes.size());
    } catch (const std::exception &) {
        // Indexes gathered before the error are dropped, so the list agrees with the answer of 0.
        indexes.clear();
        return 0;
    }
}

void IOTemplates::AddPanel(IWorkspacePanel &panel, bool scramble)
{
    const TemplateForm::TXMLkvtPanel item = TemplateForm::GetFileRoot(Document()).GetPanel().Add();
    item.SetName(panel.Name());
    const TemplateForm::TXMLkvtRect position = item.GetPosition();
    position.GetCorner().SetX(panel.Left());
    position.GetCorner().SetY(panel.Top());
    position.SetWidth(panel.Width());
    position.SetHeight(panel.Height());
    const std::vector<uint8_t> plain = panel.SaveDockLayout();
    // The checksum is that of the plain bytes, scrambled or not, which is
    // what the reader compares after unscrambling.
    uint32_t crc = 0;
    ComputeCrc32(plain.data(), plain.size(), crc);
    // Encipher works in place, so it gets a copy and the plain bytes stay available for the
    // fallback.
    std::vector<uint8_t> stored = plain;
    // Without scramble the call is not made at all. A non-zero answer from Encipher counts as not
    // encrypted, and the plain bytes are then stored in place of whatever it left in the copy.
    bool encrypted = scramble && Encipher(stored.data(), stored.size()) == 0;
    if (!encrypted)
        stored = plain;
    const RunFile8::TXMLBinaryData data = item.GetPanelData().GetBinaryData();
    data.SetRawText(BytesToHex(stored.data(), stored.size()));
    // The marker must tell what was really stored, not what was asked for: PanelBytes deciphers on
    // its word alone, and a wrong one would fail the checksum.
    data.SetEncrypted(encrypted);
    data.SetChecksum(ChecksumText(crc));
}

void IOTemplates::ApplyPanelData(IWorkspacePanel &panel)
{
    const TemplateForm::TXMLkvtPanelList list = TemplateForm::GetFileRoot(Document()).GetPanel();
    const std::string name = panel.Name();
    const int count = list.GetCount();
    std::vector<uint8_t> bytes;
    for (int i = 0; i < count; ++i) {
        const TemplateForm::TXMLkvtPanel item = list.GetItem(i);
        if (item.GetName() != name)
            continue;
        // A layout that fails its checksum is passed over without an error. An empty one is
        // skipped too, so a panel saved without a dock manager keeps its present docking.
        if (PanelBytes(item, bytes) && !bytes.empty())
            panel.LoadDockLayout(bytes);
    }
}

void IOTemplates::ReadPanelData(IWorkspacePanel &panel)
{
    ApplyPanelData(panel);
}

void IOTemplates::ReadPanel(IWorkspacePanel &panel)
{
    // The layout goes first so that the stored bounds have the last word over any resizing it
    // causes.
    ApplyPanelData(panel);
    const TemplateForm::TXMLkvtPanelList list = TemplateForm::GetFileRoot(Document()).GetPanel();
    const std::string name = panel.Name();
    const int count = list.GetCount();
    for (int i = 0; i < count; ++i) {
        const TemplateForm::TXMLkvtPanel item = list.GetItem(i);
        if (item.GetName() != name)
            continue;
        const TemplateForm::TXMLkvtRect position = item.GetPosition();
        // Bounds are set even when the item's layout was rejected, and unlike those of ReadWindow
        // they are not scaled.
        panel.SetWidth(position.GetWidth());
        panel.SetHeight(position.GetHeight());
        panel.SetLeft(position.GetCorner().GetX());
        panel.SetTop(position.GetCorner().GetY());
    }
}

int IOTemplates::AddGaugeTemplate(const std::string &name)
{
    const TemplateForm::TXMLstringList list = TemplateForm::GetFileRoot(Document()).GetGaugeTemplates();
    list.Add(name);
    return list.GetCount() - 1;
}

std::string IOTemplates::GetGaugeTemplate(int index)
{
    try {
        const TemplateForm::TXMLstringList list = TemplateForm::GetFileRoot(Document()).GetGaugeTemplates();
        // An index out of range answers the same empty text as an error or an empty item; callers
        // cannot tell these apart.
        if (index < 0 || index >= list.GetCount())
            return {};
        return list.GetItem(index);
    } catch (const std::exception &) {
        return {};
    }
}

void IOTemplates::SetFormInFront(const std::string &text)
{
    TemplateForm::GetFileRoot(Document()).SetFormInFront(text);
}

std::string IOTemplates::GetFormInFront()
{
    // Unlike GetTabSetOrder, this has no handler: an exception from the document reaches the
    // caller.
    return TemplateForm::GetFileRoot(Document()).GetFormInFront();
}

void IOTemplates::SetTabSetOrder(const std::string &text)
{
    TemplateForm::GetFileRoot(Document()).SetTabSetOrder(text);
}

std::string IOTemplates::GetTabSetOrder()
{
    try {
        return TemplateForm::GetFileRoot(Document()).GetTabSetOrder();
    } catch (const std::exception &) {
        return {};
    }
}

void IOTemplates::SetScreenResolution(int32_t x, int32_t y)
{
    const TemplateForm::TXMLScreenResolution resolution = TemplateForm::GetFileRoot(Document()).GetScreenResolution();
    resolution.SetX(x);
    resolution.SetY(y);
}

float IOTemplates::GetScaleX(int32_t current)
{
    try {
        const int32_t saved = TemplateForm::GetFileRoot(Document()).GetScreenResolution().GetX();
        // Avoids dividing by zero. ScaleX is not reset, so after an earlier successful call it may
        // differ from the 1.0 returned here.
        if (saved == 0)
            return 1.0f;
        // A current width of 1920 against a saved 1280 gives 1.5, which is both kept for
        // ReadWindow and returned.
        ScaleX = static_cast<float>(static_cast<double>(current) / static_cast<double>(saved));
        return ScaleX;
    } catch (const std::exception &) {
        return 1.0f;
    }
}

float IOTemplates::GetScaleY(int32_t current)
{
    try {
        const int32_t saved = TemplateForm::GetFileRoot(Document()).GetScreenResolution().GetY();
        if (saved == 0)
            return 1.0f;
        // Vertical counterpart, independent of ScaleX: 900 now against 1200 saved gives 0.75, so
        // the two directions may be stretched differently.
        ScaleY = static_cast<float>(static_cast<double>(current) / static_cast<double>(saved));
        return ScaleY;
    } catch (const std::exception &) {
        return 1.0f;
    }
}

void IOTemplates::SetNonMaximizedMain(int32_t width, int32_t height, int32_t top, int32_t left)
{
    // The four arguments share one type and come as width, height, top, left, so the compiler will
    // not notice a swapped pair.
    const TemplateForm::TXMLNonMaximizedMain bounds = TemplateForm::GetFileRoot(Document()).GetNonMaximizedMain();
    bounds.SetHeight(height);
    bounds.SetWidth(width);
    bounds.SetTop(top);
    bounds.SetLeft(left);
}

uint16_t IOTemplates::Validate(std::string &problem)
{
    problem.clear();
    // Reading creates absent elements: the check runs on a copy of the
    // document, so the one the load applies stays as the file had it.
    XMLDocument copy;
    copy.Document().reset(Document().Document());
    if (copy.DocumentElement().IsNull()) {
        problem = "it is empty";
        return kUnreadable;
    }
    const TemplateForm::TXMLFileRoot root = TemplateForm::GetFileRoot(copy);
    if (root.IsNull()) {
        problem = "it has no workspace root element";
        return kUnreadable;
    }
    try {
        const TemplateForm::TXMLkvtWindowList windows = root.GetWindow();
        for (int i = 0; i < windows.GetCount(); ++i) {
            // Set before the reads, so that an exception in any of them finds the right text to
            // extend. Numbers shown start at 1: index 2 is reported as "window 3".
            problem = "window " + std::to_string(i + 1) + " is damaged";
            const TemplateForm::TXMLkvtWindow window = windows.GetItem(i);
            (void)window.GetGuid();
            // Exactly 255 passes and 256 is refused; size() counts char units.
            if (window.GetName().size() > kMaxWindowNameLength) {
                // The name becomes the view's caption and tab: measuring a
                // megabyte of it froze every start.
                problem = "window " + std::to_string(i + 1) + " has a name longer than any window's";
                return kUnreadable;
            }
            (void)window.GetVisible();
            (void)window.GetWindowState();
            (void)window.GetTabset();
            const TemplateForm::TXMLkvtRect position = window.GetPosition();
            (void)position.GetCorner().GetX();
            (void)position.GetCorner().GetY();
            (void)position.GetWidth();
            (void)position.GetHeight();
        }
        const TemplateForm::TXMLkvtPanelList panels = root.GetPanel();
        std::vector<uint8_t> bytes;
        for (int i = 0; i < panels.GetCount(); ++i) {
            const TemplateForm::TXMLkvtPanel panel = panels.GetItem(i);
            problem = "the dock panel \"" + panel.GetName() + "\" is damaged";
            const TemplateForm::TXMLkvtRect position = panel.GetPosition();
            (void)position.GetCorner().GetX();
            (void)position.GetCorner().GetY();
            (void)position.GetWidth();
            (void)position.GetHeight();
            // A mismatch is answered with false, not thrown, so the message is written here in
            // full and the handler below has no part in it.
            if (!PanelBytes(panel, bytes)) {
                problem = "the docking layout of \"" + panel.GetName() + "\" does not match its checksum";
                return kUnreadable;
            }
        }
        problem = "the list of gauge views is damaged";
        const TemplateForm::TXMLstringList gauges = root.GetGaugeTemplates();
        // The values are thrown away; the reads serve to make one that does not convert throw.
        for (int i = 0; i < gauges.GetCount(); ++i)
            (void)gauges.GetItem(i);
        problem = "the window order is damaged";
        (void)root.GetFormInFront();
        (void)root.GetTabSetOrder();
    } catch (const std::exception &e) {
        problem += std::string(" (") + e.what() + ")";
        return kUnreadable;
    }
    // The texts above are set ahead of trouble, so after a clean run the last one is still there
    // and has to be removed.
    problem.clear();
    return 0;
}
