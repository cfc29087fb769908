/*
 * Gives typed access by name to the texts, attributes and child elements of a pugixml node. Text
 * on its way in goes from code page 1252 to UTF-8 and then has its control characters mapped; on
 * its way out the two steps run in reverse. Numbers and booleans of child elements skip that path
 * and go through XMLValues on the raw text. Most lookups by name create what is missing, so even a
 * getter can change the document.
 */
#include "documents/XMLNode.h"

#include <limits>

#include "documents/XMLErrors.h"
#include "documents/XMLValues.h"
#include "platform/text/Text.h"

namespace {

// CDATA counts as text, so RawText reads a value the same way whichever form the file uses.
bool IsText(pugi::xml_node node)
{
    return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// XML 1.0 allows no control character but tab, line feed and carriage
// return, not even as a character reference. The others (0x01 to 0x1F) are
// kept in the document as the private-use characters U+E001 to U+E01F, which
// any XML tool accepts and which no code page 1252 text can hold, so the
// mapping is undone exactly when the text is read.
constexpr unsigned char kPrivateLead = 0xEE; // UTF-8 of U+E000 to U+E03F: EE 80 80 to EE 80 BF
constexpr unsigned char kPrivateSecond = 0x80;

bool IsKeptAsPrivate(unsigned char c)
{
    return c >= 0x01 && c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

std::string EncodeControls(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (char ch : utf8) {
        auto c = static_cast<unsigned char>(ch);
        if (IsKeptAsPrivate(c)) {
            out += static_cast<char>(kPrivateLead);
            out += static_cast<char>(kPrivateSecond);
            // The low five bits carry the control character into the third byte: 0x0B becomes EE
            // 80 8B, which is U+E00B.
            out += static_cast<char>(0x80 | c);
        } else {
            out += ch;
        }
    }
    return out;
}

std::string DecodeControls(std::string_view utf8)
{
    // Every mapped character starts with the lead byte, so a text without it is copied as it is.
    if (utf8.find(static_cast<char>(kPrivateLead)) == std::string_view::npos)
        return std::string(utf8);
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        if (i + 2 < utf8.size() && static_cast<unsigned char>(utf8[i]) == kPrivateLead &&
            static_cast<unsigned char>(utf8[i + 1]) == kPrivateSecond) {
            auto c = static_cast<unsigned char>(static_cast<unsigned char>(utf8[i + 2]) - 0x80);
            // Only characters EncodeControls can have made are turned back: EE 80 8B gives 0x0B,
            // while EE 80 89 would be a tab, which is never mapped, and stays three bytes.
            if (static_cast<unsigned char>(utf8[i + 2]) >= 0x80 && IsKeptAsPrivate(c)) {
                out += static_cast<char>(c);
                i += 2;
                continue;
            }
        }
        out += utf8[i];
    }
    return out;
}

[[noreturn]] void ListIndexError(int index)
{
    throw EXMLListError("List index out of bounds (" + std::to_string(index) + ")");
}

} // namespace

bool XMLNode::HasChildElements() const
{
    for (pugi::xml_node c = m_node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            return true;
    return false;
}

// The view points into the document's own memory, so it must be used before the text is changed or
// removed. An element without children, or a null node, gives an empty view; a nested element or a
// second child of any kind throws.
std::string_view XMLNode::RawText() const
{
    pugi::xml_node first = m_node.first_child();
    if (!first)
        return {};
    if (IsText(first) && !first.next_sibling())
        return first.value();
    throw EXMLNodeError(std::string("Element \"") + m_node.name() + "\" does not contain a single text node");
}

std::string XMLNode::GetText() const
{
    // Controls are decoded first, because code page 1252 has no character for the private-use
    // ones.
    return Utf8ToCp1252(DecodeControls(RawText()));
}

void XMLNode::SetText(std::string_view text) const
{
    SetRawText(Cp1252ToUtf8(text));
}

// Replaces the whole content, nested elements included. The old children go before the new text is
// read, so utf8 must not be a view from RawText of this same element. An empty text leaves no text
// node, which RawText reads back as empty.
void XMLNode::SetRawText(std::string_view utf8) const
{
    while (pugi::xml_node c = m_node.first_child())
        m_node.remove_child(c);
    if (!utf8.empty()) {
        pugi::xml_node text = m_node.append_child(pugi::node_pcdata);
        text.set_value(EncodeControls(utf8).c_str());
    }
}

XMLNode XMLNode::Child(const char *name) const
{
    if (!m_node)
        return XMLNode();
    pugi::xml_node c = m_node.child(name);
    if (!c)
        c = m_node.append_child(name);
    return XMLNode(c);
}

// Unlike Child, adds nothing: a missing element comes back as a null node, so this is the way to
// test for presence.
XMLNode XMLNode::FindChild(const char *name) const
{
    return XMLNode(m_node.child(name));
}

std::string XMLNode::ChildText(const char *name) const
{
    return Child(name).GetText();
}

void XMLNode::SetChildText(const char *name, std::string_view text) const
{
    Child(name).SetText(text);
}

// The element is created before its text is converted, so it stays in the document even if the
// conversion throws. The numeric getters below work the same way.
bool XMLNode::ChildBool(const char *name) const
{
    return XMLValues::ToBool(Child(name).RawText());
}

void XMLNode::SetChildBool(const char *name, bool value) const
{
    Child(name).SetRawText(XMLValues::FromBool(value));
}

// The cast keeps the value only because the limit passed to ToUnsigned is the largest the type
// holds; the two must change together.
uint8_t XMLNode::ChildU8(const char *name) const
{
    return static_cast<uint8_t>(XMLValues::ToUnsigned(Child(name).RawText(), 0xFF));
}

uint16_t XMLNode::ChildU16(const char *name) const
{
    return static_cast<uint16_t>(XMLValues::ToUnsigned(Child(name).RawText(), 0xFFFF));
}

uint32_t XMLNode::ChildU32(const char *name) const
{
    return static_cast<uint32_t>(XMLValues::ToUnsigned(Child(name).RawText(), 0xFFFFFFFFu));
}

int32_t XMLNode::ChildI32(const char *name) const
{
    return static_cast<int32_t>(XMLValues::ToSigned(Child(name).RawText(), std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

float XMLNode::ChildF32(const char *name) const
{
    return XMLValues::ToFloat(Child(name).RawText());
}

double XMLNode::ChildF64(const char *name) const
{
    return XMLValues::ToDouble(Child(name).RawText());
}

void XMLNode::SetChildUnsigned(const char *name, uint64_t value) const
{
    Child(name).SetRawText(XMLValues::FromUnsigned(value));
}

void XMLNode::SetChildSigned(const char *name, int64_t value) const
{
    Child(name).SetRawText(XMLValues::FromSigned(value));
}

void XMLNode::SetChildF32(const char *name, float value) const
{
    Child(name).SetRawText(XMLValues::FromFloat(value));
}

void XMLNode::SetChildF64(const char *name, double value) const
{
    Child(name).SetRawText(XMLValues::FromDouble(value));
}

// The counterpart of Child for attributes: finds or appends, and gives a null attribute on a null
// node.
pugi::xml_attribute XMLNode::Attribute(const char *name) const
{
    if (!m_node)
        return pugi::xml_attribute();
    pugi::xml_attribute a = m_node.attribute(name);
    if (!a)
        a = m_node.append_attribute(name);
    return a;
}

std::string_view XMLNode::AttrRawText(const char *name) const
{
    return Attribute(name).value();
}

std::string XMLNode::AttrText(const char *name) const
{
    return Utf8ToCp1252(DecodeControls(AttrRawText(name)));
}

void XMLNode::SetAttrText(const char *name, std::string_view text) const
{
    // Controls are mapped here, since attributes do not pass through SetRawText.
    Attribute(name).set_value(EncodeControls(Cp1252ToUtf8(text)).c_str());
}

bool XMLNode::AttrBool(const char *name) const
{
    return XMLValues::ToBool(AttrRawText(name));
}

void XMLNode::SetAttrBool(const char *name, bool value) const
{
    // The words are written directly, not through XMLValues::FromBool as in SetChildBool, so a
    // change there does not reach attributes.
    Attribute(name).set_value(value ? "true" : "false");
}

int XMLNode::CountChildren(const char *name) const
{
    int count = 0;
    for (pugi::xml_node c = m_node.child(name); c; c = c.next_sibling(name))
        ++count;
    return count;
}

// The index counts only children of this name: among a, b, a, index 1 of "a" is the third child.
// Each call walks from the first one.
XMLNode XMLNode::ChildAt(const char *name, int index) const
{
    if (index >= 0) {
        int i = 0;
        for (pugi::xml_node c = m_node.child(name); c; c = c.next_sibling(name), ++i)
            if (i == index)
                return XMLNode(c);
    }
    // Reached for a negative index or one past the end; it never returns, so no value is needed
    // after it.
    ListIndexError(index);
}

XMLNode XMLNode::AppendChild(const char *name) const
{
    return XMLNode(m_node.append_child(name));
}

XMLNode XMLNode::InsertChild(const char *name, int index) const
{
    int count = CountChildren(name);
    if (index < 0 || index > count)
        ListIndexError(index);
    // An index equal to the count appends after all children of the parent, whatever their names:
    // in a, a, b, index 2 of "a" lands after b.
    if (index == count)
        return AppendChild(name);
    return XMLNode(m_node.insert_child_before(name, ChildAt(name, index).Node()));
}

void XMLNode::DeleteChild(const char *name, int index) const
{
    // ChildAt throws on a bad index before anything is removed.
    m_node.remove_child(ChildAt(name, index).Node());
}

void XMLNode::ClearChildren(const char *name) const
{
    // Searches again from the start each time, as a removed node cannot be stepped on from.
    // Children of other names stay.
    while (pugi::xml_node c = m_node.child(name))
        m_node.remove_child(c);
}
