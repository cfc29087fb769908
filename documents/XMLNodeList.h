#pragma once

#include <string>
#include <string_view>

#include "documents/XMLNode.h"

// A list of the bindings: the run of child elements of one name under a parent
// element, addressed by index in document order. Children of other names,
// wherever they stand, are not items. T is the item's binding class (an
// XMLNode with a constructor from XMLNode).
template <class T> class XMLNodeList {
public:
    XMLNodeList(XMLNode parent, const char *itemName) : m_parent(parent), m_itemName(itemName) {}

    int GetCount() const { return m_parent.CountChildren(m_itemName); }
    // Throws EXMLListError outside 0..count-1.
    T GetItem(int index) const { return T(m_parent.ChildAt(m_itemName, index)); }
    T Add() const { return T(m_parent.AppendChild(m_itemName)); }
    // 0..count; count appends.
    T Insert(int index) const { return T(m_parent.InsertChild(m_itemName, index)); }
    void Delete(int index) const { m_parent.DeleteChild(m_itemName, index); }
    void Clear() const { m_parent.ClearChildren(m_itemName); }

private:
    XMLNode m_parent;
    const char *m_itemName;
};

// A list of simple text items: each item is an element whose text is the value.
class XMLStringList {
public:
    XMLStringList(XMLNode parent, const char *itemName) : m_parent(parent), m_itemName(itemName) {}

    int GetCount() const { return m_parent.CountChildren(m_itemName); }
    std::string GetItem(int index) const { return m_parent.ChildAt(m_itemName, index).GetText(); }
    void Add(std::string_view text) const { m_parent.AppendChild(m_itemName).SetText(text); }
    void Insert(int index, std::string_view text) const { m_parent.InsertChild(m_itemName, index).SetText(text); }
    void Delete(int index) const { m_parent.DeleteChild(m_itemName, index); }
    void Clear() const { m_parent.ClearChildren(m_itemName); }

private:
    XMLNode m_parent;
    const char *m_itemName;
};
