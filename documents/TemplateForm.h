/*
 * Maps a saved workspace to typed views: windows, panels, gauge template names and the screen
 * geometry they were laid out for. GetFileRoot gives the entry point; from there the lists yield
 * one view per window or panel, and a Position view leads on to its Corner. The views keep no
 * values of their own, so each getter reads the document again and each setter changes it at once.
 * Blob content is reached through the shared TXMLkvtBinary class.
 */
#pragma once

// The element bindings of the workspace document (".kvwksp"), namespace
// TemplateForm: one thin typed view per element type (an XMLNode handle), a
// getter per child, a setter per simple child. Absent children are created on
// access; numbers and booleans that are absent, empty or do not convert throw
// EXMLConvertError. The header and blob elements are the shared classes of
// RunFile8Header.h.

#include <cstdint>
#include <string>

#include "documents/RunFile8Header.h"
#include "documents/XMLDocument.h"
#include "documents/XMLNode.h"
#include "documents/XMLNodeList.h"

namespace TemplateForm {

using RunFile8::TXMLBinaryData;
using RunFile8::TXMLkvtBinary;
using RunFile8::TXMLkvtFileInfo;
using RunFile8::TXMLkvtHeader;
using RunFile8::TXMLmstSYSTEMTIME;

// "Corner": left and top in pixels.
class TXMLkvtPoint : public XMLNode {
public:
    explicit TXMLkvtPoint(XMLNode node) : XMLNode(node) {}

    // Signed, because Windows desktop coordinates go below zero on a monitor to the left of or
    // above the primary one.
    int32_t GetX() const { return ChildI32("X"); }
    int32_t GetY() const { return ChildI32("Y"); }
    void SetX(int32_t v) const { SetChildSigned("X", v); }
    void SetY(int32_t v) const { SetChildSigned("Y", v); }
};

// "Position": a corner and a size in pixels.
class TXMLkvtRect : public XMLNode {
public:
    explicit TXMLkvtRect(XMLNode node) : XMLNode(node) {}

    // Left and top are one level deeper than the size. The right edge is not stored: with X 100
    // and Width 800 a caller computes 900.
    TXMLkvtPoint GetCorner() const { return TXMLkvtPoint(Child("Corner")); }
    int32_t GetWidth() const { return ChildI32("Width"); }
    int32_t GetHeight() const { return ChildI32("Height"); }
    void SetWidth(int32_t v) const { SetChildSigned("Width", v); }
    void SetHeight(int32_t v) const { SetChildSigned("Height", v); }
};

class TXMLkvtWindow : public XMLNode {
public:
    explicit TXMLkvtWindow(XMLNode node) : XMLNode(node) {}

    std::string GetGuid() const { return ChildText("Guid"); }
    std::string GetName() const { return ChildText("Name"); }
    bool GetVisible() const { return ChildBool("Visible"); }
    uint16_t GetWindowState() const { return ChildU16("WindowState"); }
    // There is no SetPosition: the returned view refers to the element in the document, so calling
    // SetWidth() on it is enough to change this window.
    TXMLkvtRect GetPosition() const { return TXMLkvtRect(Child("Position")); }
    std::string GetTabset() const { return ChildText("Tabset"); }
    void SetGuid(const std::string &v) const { SetChildText("Guid", v); }
    void SetName(const std::string &v) const { SetChildText("Name", v); }
    void SetVisible(bool v) const { SetChildBool("Visible", v); }
    void SetWindowState(uint16_t v) const { SetChildUnsigned("WindowState", v); }
    void SetTabset(const std::string &v) const { SetChildText("Tabset", v); }
};

class TXMLkvtPanel : public XMLNode {
public:
    explicit TXMLkvtPanel(XMLNode node) : XMLNode(node) {}

    std::string GetName() const { return ChildText("Name"); }
    TXMLkvtRect GetPosition() const { return TXMLkvtRect(Child("Position")); }
    // The panel's own data is opaque at this level, a blob whose bytes are reached through
    // GetBinaryData().
    TXMLkvtBinary GetPanelData() const { return TXMLkvtBinary(Child("PanelData")); }
    void SetName(const std::string &v) const { SetChildText("Name", v); }
};

// Has the same X and Y children as TXMLkvtPoint but is a type of its own, so a resolution cannot
// be passed where a corner is expected.
class TXMLScreenResolution : public XMLNode {
public:
    explicit TXMLScreenResolution(XMLNode node) : XMLNode(node) {}

    int32_t GetX() const { return ChildI32("X"); }
    int32_t GetY() const { return ChildI32("Y"); }
    void SetX(int32_t v) const { SetChildSigned("X", v); }
    void SetY(int32_t v) const { SetChildSigned("Y", v); }
};

// Holds all four numbers directly, unlike TXMLkvtRect, which nests left and top in a Corner. The
// two views are therefore not interchangeable: a TXMLkvtRect over this element would look for a
// Corner and miss Left and Top.
class TXMLNonMaximizedMain : public XMLNode {
public:
    explicit TXMLNonMaximizedMain(XMLNode node) : XMLNode(node) {}

    int32_t GetWidth() const { return ChildI32("Width"); }
    int32_t GetHeight() const { return ChildI32("Height"); }
    int32_t GetTop() const { return ChildI32("Top"); }
    int32_t GetLeft() const { return ChildI32("Left"); }
    void SetWidth(int32_t v) const { SetChildSigned("Width", v); }
    void SetHeight(int32_t v) const { SetChildSigned("Height", v); }
    void SetTop(int32_t v) const { SetChildSigned("Top", v); }
    void SetLeft(int32_t v) const { SetChildSigned("Left", v); }
};

using TXMLkvtWindowList = XMLNodeList<TXMLkvtWindow>;
using TXMLkvtPanelList = XMLNodeList<TXMLkvtPanel>;
using TXMLstringList = XMLStringList;

class TXMLFileRoot : public XMLNode {
public:
    explicit TXMLFileRoot(XMLNode node) : XMLNode(node) {}

    TXMLkvtHeader GetHeader() const { return TXMLkvtHeader(Child("Header")); }
    // Windows and panels repeat directly under the root with no container element, so both lists
    // are given the root itself and differ by item name.
    TXMLkvtWindowList GetWindow() const { return TXMLkvtWindowList(*this, "Window"); }
    TXMLkvtPanelList GetPanel() const { return TXMLkvtPanelList(*this, "Panel"); }
    // The items are plain strings and not elements with children, hence XMLStringList in place of
    // XMLNodeList.
    TXMLstringList GetGaugeTemplates() const { return TXMLstringList(*this, "GaugeTemplates"); }
    std::string GetFormInFront() const { return ChildText("FormInFront"); }
    std::string GetTabSetOrder() const { return ChildText("TabSetOrder"); }
    TXMLScreenResolution GetScreenResolution() const { return TXMLScreenResolution(Child("ScreenResolution")); }
    TXMLNonMaximizedMain GetNonMaximizedMain() const { return TXMLNonMaximizedMain(Child("NonMaximizedMain")); }
    void SetFormInFront(const std::string &v) const { SetChildText("FormInFront", v); }
    void SetTabSetOrder(const std::string &v) const { SetChildText("TabSetOrder", v); }
};

using IXMLkvtPoint = TXMLkvtPoint;
using IXMLkvtRect = TXMLkvtRect;
using IXMLkvtWindow = TXMLkvtWindow;
using IXMLkvtPanel = TXMLkvtPanel;
using IXMLScreenResolution = TXMLScreenResolution;
using IXMLNonMaximizedMain = TXMLNonMaximizedMain;
using IXMLkvtWindowList = TXMLkvtWindowList;
using IXMLkvtPanelList = TXMLkvtPanelList;
using IXMLstringList = TXMLstringList;
using IXMLFileRoot = TXMLFileRoot;

// The root element "FileRoot", created in an empty document; null when the
// document's root element has another name.
inline TXMLFileRoot GetFileRoot(XMLDocument &document)
{
    // Defined in the header, so it must stay inline: otherwise each source file that includes it
    // would define the function again and linking would fail.
    return TXMLFileRoot(document.RootElement("FileRoot"));
}

} // namespace TemplateForm
