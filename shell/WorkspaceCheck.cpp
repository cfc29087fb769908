/*
 * Decides whether a loaded workspace holds only what a save writes, and moves a refused file out
 * of the way. CheckWorkspaceDocument first walks the raw XML tree against a table of allowed
 * children, then reads the values through the typed accessors and tests them against ranges and
 * lists. The shape goes first, so the value tests meet only elements the table knows. The first
 * failure ends the check with its reason in `problem`. KeepRefusedFile shares no state with the
 * check and works on the file alone.
 */
#include "shell/WorkspaceCheck.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string_view>
#include <system_error>

#include <QDateTime>
#include <QString>

#include "documents/IOTemplates.h"
#include "documents/TemplateForm.h"
#include "documents/XMLDocument.h"

namespace fs = std::filesystem;

namespace {

// The elements a workspace is made of, each with the children it may have
// (at most one of each, but for the lists under the root); every other
// element is a simple value. The shape of the workspace schema, header
// included.
struct ElementShape {
    const char *name;
    std::vector<const char *> children;
};
// The table is built once, on the first call. An element is looked up by name alone, whatever its
// parent, so "Position" has one entry for windows and panels. A name without an entry, such as
// "Guid", is a simple value. A new element with children therefore needs both its name in the
// parent's list and an entry of its own; without the entry its children are refused.
const std::vector<ElementShape> &WorkspaceShapes()
{
    static const std::vector<ElementShape> shapes = [] {
        const std::vector<const char *> time = {"Year", "Hour", "Month", "Minute", "DayOfWeek", "Second", "Day", "Milliseconds"};
        return std::vector<ElementShape>{
            {"FileRoot",
             {"Header", "Window", "Panel", "GaugeTemplates", "FormInFront", "TabSetOrder", "ScreenResolution",
              "NonMaximizedMain"}},
            {"Header", {"Title", "Notes", "FileType", "Info"}},
            {"Info", {"Version", "Major", "Minor", "Build", "Prerelease", "Special", "Private", "Debug", "CompanyName",
                      "LegalCopyright", "LegalTrademarks", "OriginalFilename", "InternalName", "FileVersion",
                      "FileDescription", "ProductName", "ProductVersion", "Comments", "CreationTime", "LastAccessTime",
                      "LastWriteTime"}},
            {"CreationTime", time},
            {"LastAccessTime", time},
            {"LastWriteTime", time},
            {"Window", {"Guid", "Name", "Visible", "WindowState", "Position", "Tabset"}},
            {"Position", {"Corner", "Width", "Height"}},
            {"Corner", {"X", "Y"}},
            {"Panel", {"Name", "Position", "PanelData"}},
            {"PanelData", {"BinaryData"}},
            {"ScreenResolution", {"X", "Y"}},
            {"NonMaximizedMain", {"Width", "Height", "Top", "Left"}},
        };
    }();
    return shapes;
}

bool HasControlCharacter(const char *text)
{
    // The cast matters where char is signed: the UTF-8 byte 0xC3 would be -61 there, below 0x20,
    // and accented text would be refused.
    for (const char *p = text; *p; ++p)
        if (static_cast<unsigned char>(*p) < 0x20 && *p != '\t' && *p != '\n' && *p != '\r')
            return true;
    return false;
}

// Whether the element holds only what a save writes in it: its own children
// (once each, but for the root's lists), text only in a simple value, no
// control character (a save writes those as private-use characters), and
// attributes only on a blob.
bool ShapeAccepted(pugi::xml_node element, std::string &problem)
{
    const std::string_view name = element.name();
    // Stays null for a simple value, which may then hold text but no child element.
    const ElementShape *shape = nullptr;
    for (const ElementShape &candidate : WorkspaceShapes())
        if (name == candidate.name)
            shape = &candidate;
    for (pugi::xml_attribute attribute = element.first_attribute(); attribute; attribute = attribute.next_attribute()) {
        const std::string_view attributeName = attribute.name();
        if (name != "BinaryData" || (attributeName != "Encrypted" && attributeName != "Checksum") ||
            HasControlCharacter(attribute.value())) {
            problem = "the element \"" + std::string(name.substr(0, 40)) + "\" has an attribute no workspace has";
            return false;
        }
    }
    std::vector<std::string_view> seen;
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_pcdata) {
            bool blank = true;
            for (const char *p = child.value(); *p; ++p)
                blank = blank && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r');
            // Blank text between children is the file's indentation and passes; other text passes
            // only in a simple value.
            if ((shape && !blank) || HasControlCharacter(child.value())) {
                problem = "the element \"" + std::string(name.substr(0, 40)) + "\" holds text no workspace has there";
                return false;
            }
            continue;
        }
        const std::string_view childName = child.name();
        // The search compares the names as text, not as pointers, because childName is a
        // string_view. A node that is neither plain text nor an element, such as a CDATA section,
        // fails here too.
        const bool known = child.type() == pugi::node_element && shape &&
                           std::find(shape->children.begin(), shape->children.end(), childName) != shape->children.end();
        // These three may repeat under the root: a second "Window" passes, a second "Header" is
        // refused.
        const bool list = name == "FileRoot" && (childName == "Window" || childName == "Panel" || childName == "GaugeTemplates");
        if (!known || (!list && std::find(seen.begin(), seen.end(), childName) != seen.end())) {
            problem = "the element \"" + std::string(name.substr(0, 40)) + "\" holds \"" +
                      std::string(childName.substr(0, 40)) + "\", which no workspace has there";
            return false;
        }
        seen.push_back(childName);
        if (!ShapeAccepted(child, problem))
            return false;
    }
    return true;
}

// The document is an XML declaration and the workspace's root, in the shape
// of the workspace schema.
bool DocumentShapeAccepted(const pugi::xml_document &document, std::string &problem)
{
    // pugixml keeps the declaration as a node only when the document was parsed with that option;
    // otherwise the root comes first and is refused here. An empty document gives a null node,
    // which fails the same test. The encoding may be missing, or be utf-8 in either case.
    pugi::xml_node declaration = document.first_child();
    const std::string_view encoding = declaration.attribute("encoding").value();
    if (declaration.type() != pugi::node_declaration || std::string_view(declaration.attribute("version").value()) != "1.0" ||
        (!encoding.empty() && QString::fromLatin1(encoding.data(), static_cast<qsizetype>(encoding.size()))
                                      .compare(QLatin1String("utf-8"), Qt::CaseInsensitive) != 0)) {
        problem = "it does not begin with the declaration of an XML document";
        return false;
    }
    int roots = 0;
    for (pugi::xml_node node = declaration.next_sibling(); node; node = node.next_sibling()) {
        // The count rises only for an element named "FileRoot", so a second root is refused by the
        // last condition and anything else by the first two.
        if (node.type() != pugi::node_element || std::string_view(node.name()) != "FileRoot" || ++roots > 1) {
            problem = "it holds more than the workspace's root element";
            return false;
        }
        if (!ShapeAccepted(node, problem))
            return false;
    }
    return true;
}

} // namespace

bool CheckWorkspaceDocument(IOTemplates &document, const std::vector<std::string> &windowKinds,
                            const std::vector<std::string> &panelNames,
                            const std::function<bool(const std::string &)> &layoutNameAccepted, std::string &problem)
{
    // X11 places and sizes windows in 16 bits.
    constexpr int32_t kMaxCoordinate = 32767;
    // The main window's size when saved, the denominator of every scale.
    constexpr int32_t kLeastSavedSize = 16;
    if (!DocumentShapeAccepted(document.Document().Document(), problem))
        return false;
    // Reading creates absent elements: the checks read a copy.
    XMLDocument copy;
    // The reset copies the whole tree, so elements created by the getters below never reach the
    // caller's document.
    copy.Document().reset(document.Document().Document());
    const TemplateForm::TXMLFileRoot root = TemplateForm::GetFileRoot(copy);
    if (root.IsNull()) {
        problem = "it has no workspace root element";
        return false;
    }
    // Both ends belong to the range.
    const auto inRange = [](int32_t value, int32_t least, int32_t most) { return value >= least && value <= most; };
    try {
        const TemplateForm::TXMLkvtWindowList windows = root.GetWindow();
        int mainWindows = 0;
        for (int i = 0; i < windows.GetCount(); ++i) {
            const TemplateForm::TXMLkvtWindow window = windows.GetItem(i);
            const std::string where = "window " + std::to_string(i + 1);
            const std::string guid = window.GetGuid();
            if (std::find(windowKinds.begin(), windowKinds.end(), guid) == windowKinds.end()) {
                problem = where + " is of a kind this program does not make (\"" + guid.substr(0, 40) + "\")";
                return false;
            }
            // The counter moves only for the main window's GUID: its second entry makes it 2 and
            // is refused, whatever its name. A workspace without this entry passes.
            if (guid == IOTemplates::kMainWindowGUID &&
                (++mainWindows > 1 || window.GetName() != IOTemplates::kMainWindowName)) {
                problem = "the main window's entry is damaged";
                return false;
            }
            const std::string tabset = window.GetTabset();
            // An empty text means the window is not folded into a tab set.
            if (!tabset.empty() && tabset != "LeftDockTabSet" && tabset != "RightDockTabSet") {
                problem = where + " is folded into a tab set that does not exist";
                return false;
            }
            const TemplateForm::TXMLkvtRect position = window.GetPosition();
            // A corner may be negative, a size may not: X passes at -32767 and fails at -32768,
            // while a width passes at 0 and fails at -1.
            if (window.GetWindowState() > 2 || !inRange(position.GetCorner().GetX(), -kMaxCoordinate, kMaxCoordinate) ||
                !inRange(position.GetCorner().GetY(), -kMaxCoordinate, kMaxCoordinate) ||
                !inRange(position.GetWidth(), 0, kMaxCoordinate) || !inRange(position.GetHeight(), 0, kMaxCoordinate)) {
                problem = where + " has a state or place no window can have";
                return false;
            }
        }
        const TemplateForm::TXMLkvtPanelList panels = root.GetPanel();
        for (int i = 0; i < panels.GetCount(); ++i) {
            const std::string name = panels.GetItem(i).GetName();
            const bool known = std::find(panelNames.begin(), panelNames.end(), name) != panelNames.end();
            if (!known) {
                problem = "the dock panel \"" + name.substr(0, 40) + "\" does not exist";
                return false;
            }
        }
        // A workspace saved by this program has both; the empty document of
        // a fresh installation has neither.
        if (!root.FindChild("ScreenResolution").IsNull()) {
            const TemplateForm::TXMLScreenResolution resolution = root.GetScreenResolution();
            if (!inRange(resolution.GetX(), kLeastSavedSize, kMaxCoordinate) ||
                !inRange(resolution.GetY(), kLeastSavedSize, kMaxCoordinate)) {
                problem = "the size of the main window it was saved with is no window's";
                return false;
            }
        }
        if (!root.FindChild("NonMaximizedMain").IsNull()) {
            const TemplateForm::TXMLNonMaximizedMain normal = root.GetNonMaximizedMain();
            // A size of 0 passes here, unlike in ScreenResolution, whose values serve as
            // denominators.
            if (!inRange(normal.GetWidth(), 0, kMaxCoordinate) || !inRange(normal.GetHeight(), 0, kMaxCoordinate) ||
                !inRange(normal.GetTop(), -kMaxCoordinate, kMaxCoordinate) ||
                !inRange(normal.GetLeft(), -kMaxCoordinate, kMaxCoordinate)) {
                problem = "the main window's normal bounds are no window's";
                return false;
            }
        }
        if (!root.FindChild("TabSetOrder").IsNull()) {
            // One caption a line, each line ended by CR LF.
            const std::string order = root.GetTabSetOrder();
            // The end is tested first, then each CR must be followed by LF and each LF preceded by
            // CR. "A\r\nB\r\n" passes, "A\r\nB" fails at its end, and "A\nB\r\n" ends well but
            // fails in the loop at index 1. An empty order passes.
            bool lines = order.empty() || (order.size() >= 2 && order.compare(order.size() - 2, 2, "\r\n") == 0);
            for (size_t i = 0; lines && i < order.size(); ++i)
                if (order[i] == '\r')
                    lines = i + 1 < order.size() && order[i + 1] == '\n';
                else if (order[i] == '\n')
                    lines = i > 0 && order[i - 1] == '\r';
            if (!lines) {
                problem = "the order of the window tabs is damaged";
                return false;
            }
        }
        const TemplateForm::TXMLstringList gauges = root.GetGaugeTemplates();
        for (int i = 0; i < gauges.GetCount(); ++i) {
            // The caller's predicate alone decides what counts as a name, an empty one included.
            if (!layoutNameAccepted(gauges.GetItem(i))) {
                problem = "gauge view " + std::to_string(i + 1) + " names its layout with no workspace's name";
                return false;
            }
        }
    } catch (const std::exception &e) {
        // A value that does not convert throws from its getter; here that becomes a refusal like
        // the others.
        problem = std::string("a value does not convert (") + e.what() + ")";
        return false;
    }
    return true;
}

bool KeepRefusedFile(const fs::path &file, fs::path &aside, std::string &why)
{
    // The time is read once, so all names tried share one stamp: "a.xml" may become
    // "a.xml.refused-20250310-142530", then the same with "-2", up to "-99".
    const std::string stem =
        file.filename().string() + ".refused-" + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
    std::error_code ec;
    for (int n = 1; n < 100; ++n) {
        aside = file.parent_path() / (n == 1 ? stem : stem + "-" + std::to_string(n));
        // The status is that of the entry itself, not of a link's target, so a dangling link also
        // counts as taken. The test is needed because a POSIX rename silently replaces an existing
        // file.
        if (fs::exists(fs::symlink_status(aside, ec)))
            continue;
        // The new name lies in the same folder, so this is a plain rename and no data is copied.
        fs::rename(file, aside, ec);
        if (!ec)
            return true;
        // A failed rename ends the attempt instead of trying the next number. `aside` then still
        // holds the path tried, so it means something only after true.
        why = ec.message();
        return false;
    }
    why = "every name for it is taken";
    return false;
}

