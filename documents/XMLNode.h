#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <pugixml.hpp>

// One element of an XML document, as the typed bindings of the workspace,
// run-file and gauge-layout schemas see it. A handle: copies refer to the same
// element, which lives as long as its document.
//
// Automatic node creation: asking for a child element or an attribute that is
// absent creates it, empty, at the end of this element. Simple values are the
// texts of child elements (or attributes), converted by XMLValues; texts are
// 8-bit code page 1252 on our side and UTF-8 in the document. Reading a number
// or boolean from an absent, empty or unconvertible text throws
// EXMLConvertError; a simple value of an element that holds child elements or
// several text nodes throws EXMLNodeError.
//
// Texts keep every character: the control characters 0x01 to 0x1F other than
// tab, line feed and carriage return, which XML 1.0 forbids, are held in the
// document as U+E001 to U+E01F and turned back when read; carriage returns
// and texts of only blanks survive a save and load.
class XMLNode {
public:
    XMLNode() = default;
    explicit XMLNode(pugi::xml_node node) : m_node(node) {}

    bool IsNull() const { return !m_node; }
    pugi::xml_node Node() const { return m_node; }
    std::string_view NodeName() const { return m_node.name(); }
    bool HasChildElements() const;

    // The element's own text.
    std::string_view RawText() const; // UTF-8 as stored, valid until the document changes
    std::string GetText() const;      // code page 1252
    void SetText(std::string_view text) const;
    void SetRawText(std::string_view utf8) const;

    // The first child element of that name, created when absent.
    XMLNode Child(const char *name) const;
    // The first child element of that name, or a null node; creates nothing.
    XMLNode FindChild(const char *name) const;

    // Simple child elements.
    std::string ChildText(const char *name) const;
    void SetChildText(const char *name, std::string_view text) const;
    bool ChildBool(const char *name) const;
    void SetChildBool(const char *name, bool value) const;
    uint8_t ChildU8(const char *name) const;
    uint16_t ChildU16(const char *name) const;
    uint32_t ChildU32(const char *name) const;
    int32_t ChildI32(const char *name) const;
    float ChildF32(const char *name) const;
    double ChildF64(const char *name) const;
    void SetChildUnsigned(const char *name, uint64_t value) const;
    void SetChildSigned(const char *name, int64_t value) const;
    void SetChildF32(const char *name, float value) const;
    void SetChildF64(const char *name, double value) const;

    // Attributes, created empty when absent.
    std::string AttrText(const char *name) const;
    std::string_view AttrRawText(const char *name) const;
    void SetAttrText(const char *name, std::string_view text) const;
    bool AttrBool(const char *name) const;
    void SetAttrBool(const char *name, bool value) const;

    // Sibling lists: the child elements of one name, in document order. An
    // index outside the list throws EXMLListError.
    int CountChildren(const char *name) const;
    XMLNode ChildAt(const char *name, int index) const;
    // Appends a new item after every other child.
    XMLNode AppendChild(const char *name) const;
    // Inserts a new item before the item now at index; index == count appends.
    XMLNode InsertChild(const char *name, int index) const;
    void DeleteChild(const char *name, int index) const;
    void ClearChildren(const char *name) const;

private:
    pugi::xml_attribute Attribute(const char *name) const;

    // A handle; changing the element it names does not change the handle.
    mutable pugi::xml_node m_node;
};
