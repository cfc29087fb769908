#pragma once

#include <filesystem>
#include <string>

#include <pugixml.hpp>

#include "documents/XMLNode.h"

// The XML document in memory under the document layer: parsing, the
// declaration and saving. Not shared between threads.
class XMLDocument {
public:
    XMLDocument() = default;
    XMLDocument(const XMLDocument &) = delete;
    XMLDocument &operator=(const XMLDocument &) = delete;

    // An empty document declaring version "1.0" and encoding "utf-8".
    void New();

    // Parses the file into this document, replacing what it held. False (the
    // document then empty, error holding why) when the file does not open, is
    // not well-formed XML, is not valid UTF-8, or carries a document type
    // declaration: a DOCTYPE is refused, so no entity is ever declared or
    // expanded. The file's own declaration is kept.
    bool LoadFromFile(const std::filesystem::path &file, std::string &error);

    // Writes the document in UTF-8, one element per line, indented by two
    // spaces per level, through a temporary file in the same folder renamed
    // over the target, so a failed save leaves the previous file whole. False,
    // error holding why, when it could not be written.
    bool SaveToFile(const std::filesystem::path &file, std::string &error) const;

    // The document as text, in the form SaveToFile writes.
    std::string SaveToString() const;

    // The root element, or null.
    XMLNode DocumentElement() const;
    // The root element of that name, created in an empty document; null when
    // the document's root element has another name.
    XMLNode RootElement(const char *name);

    pugi::xml_document &Document() { return m_document; }

private:
    pugi::xml_document m_document;
};
