// Any XML document opened through the document layer: every element's text
// and attributes read through the typed getters the bindings use, the
// header read as every document kind reads it, then saved and opened again.

#include <string>

#include <pugixml.hpp>

#include "documents/IOBase.h"
#include "documents/XMLDocument.h"
#include "documents/XMLErrors.h"
#include "documents/XMLNode.h"
#include "fuzz/FuzzSupport.h"

namespace {

// Takes the result of each read; being volatile, it keeps the compiler from dropping the reads as
// unused.
volatile double g_sink;

// Swallows only EXMLError, the way a getter may refuse a value. Anything else that is thrown
// passes through and ends the run as a failure.
template <typename Get>
void Try(Get get)
{
    try {
        g_sink = g_sink + static_cast<double>(get());
    } catch (const EXMLError &) {
    }
}

void UseElement(XMLNode node, int depth)
{
    // Bounds the recursion on deeply nested input: the root is depth 0, so elements below depth 64
    // are not visited.
    if (depth > 64)
        return;
    // The text getters refuse an element with children: a document error.
    Try([&] { return node.GetText().size() + node.RawText().size(); });
    g_sink = g_sink + node.HasChildElements();
    for (pugi::xml_attribute a : node.Node().attributes()) {
        g_sink = g_sink + node.AttrText(a.name()).size() + node.AttrRawText(a.name()).size();
        Try([&] { return node.AttrBool(a.name()); });
    }
    for (pugi::xml_node child : node.Node().children()) {
        // Text, comments and other non-element nodes are skipped, as the lookups below go by
        // element name.
        if (child.type() != pugi::node_element)
            continue;
        const char *name = child.name();
        g_sink = g_sink + node.CountChildren(name);
        // Each typed getter has its own Try, so a refusal by one does not skip the others.
        Try([&] { return node.ChildText(name).size(); });
        Try([&] { return node.ChildBool(name); });
        Try([&] { return node.ChildU8(name); });
        Try([&] { return node.ChildU16(name); });
        Try([&] { return node.ChildU32(name); });
        Try([&] { return node.ChildI32(name); });
        Try([&] { return node.ChildF32(name); });
        Try([&] { return node.ChildF64(name); });
        UseElement(XMLNode(child), depth + 1);
    }
}

// Gives IOBase nothing but an interface version, enough to run the shared load and header code
// without a real document kind.
class AnyDocument : public IOBase {
public:
    AnyDocument() { SetInterfaceVersion(1, 0, 0, 0); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto path = fuzz::ScratchFile("input.xml");
    fuzz::WriteFile(path, {data, size});
    XMLDocument document;
    std::string error;
    if (!document.LoadFromFile(path, error))
        return 0;
    const XMLNode root = document.DocumentElement();
    if (!root.IsNull())
        UseElement(root, 0);

    const auto saved = fuzz::ScratchFile("saved.xml");
    if (document.SaveToFile(saved, error)) {
        XMLDocument again;
        // Saving may fail without a complaint, but once it reports success the file has to load.
        fuzz::Require(again.LoadFromFile(saved, error), "a saved XML document does not load");
        const XMLNode reloaded = again.DocumentElement();
        if (!reloaded.IsNull())
            UseElement(reloaded, 0);
    }

    AnyDocument kind;
    // Goes back to the input file, not the saved copy.
    kind.SetFileName(path);
    if (kind.Load() == 0) {
        KVFileHeader header;
        kind.GetHeader(header);
        g_sink = g_sink + header.Title.size() + header.FileType;
    }
    return 0;
}
