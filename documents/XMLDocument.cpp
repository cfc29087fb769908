#include "documents/XMLDocument.h"

#include <cstdio>
#include <cstring>
#include <system_error>

#include <QSaveFile>
#include <QString>

#include "platform/fileinfo/SaveLeftovers.h"

namespace {

// A text of only blanks is kept when it is the whole content of its element,
// so such a text survives a save and load; blanks between elements are not
// texts and are dropped.
constexpr unsigned kParseOptions =
    pugi::parse_default | pugi::parse_declaration | pugi::parse_doctype | pugi::parse_ws_pcdata_single;
constexpr unsigned kFormatOptions = pugi::format_indent | pugi::format_no_declaration;
constexpr const char *kIndent = "  ";

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool IsValidUtf8(const unsigned char *p, size_t n)
{
    size_t i = 0;
    while (i < n) {
        // Runs of ASCII, eight bytes at a time.
        while (i + 8 <= n) {
            uint64_t word;
            std::memcpy(&word, p + i, 8);
            if (word & 0x8080808080808080ull)
                break;
            i += 8;
        }
        if (i >= n)
            break;
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        uint32_t lowest;
        uint32_t cp;
        if ((c & 0xE0) == 0xC0) {
            length = 2, lowest = 0x80, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3, lowest = 0x800, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4, lowest = 0x10000, cp = c & 0x07;
        } else {
            return false;
        }
        if (i + length > n)
            return false;
        for (size_t k = 1; k < length; ++k) {
            unsigned char d = p[i + k];
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// A byte-order mark or the zero bytes of UTF-16 and UTF-32: the parser
// converts those itself.
bool IsWideEncoding(const unsigned char *p, size_t n)
{
    if (n >= 2 && ((p[0] == 0xFE && p[1] == 0xFF) || (p[0] == 0xFF && p[1] == 0xFE)))
        return true;
    if (n >= 2 && (p[0] == 0 || p[1] == 0))
        return true;
    return false;
}

// Collects the written document. The library writes a carriage return of an
// element's text as it is, and every reader turns a written carriage return
// into a line feed; a character reference survives, so each one is written as
// "&#13;". Only element texts can carry one: the library writes those of
// attributes as references already, and a parsed document holds none in its
// CDATA sections, which the parser's line-end handling turned into line feeds
// (the layer itself never makes a CDATA section).
struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void *data, size_t size) override
    {
        const char *p = static_cast<const char *>(data);
        const char *end = p + size;
        while (p < end) {
            const char *cr = static_cast<const char *>(std::memchr(p, '\r', static_cast<size_t>(end - p)));
            if (!cr) {
                text.append(p, end);
                break;
            }
            text.append(p, cr);
            text.append("&#13;");
            p = cr + 1;
        }
    }
};

} // namespace

void XMLDocument::New()
{
    m_document.reset();
    pugi::xml_node declaration = m_document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "utf-8";
}

bool XMLDocument::LoadFromFile(const std::filesystem::path &file, std::string &error)
{
    m_document.reset();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        error = "not a file";
        return false;
    }
    uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec || size > SIZE_MAX - 1) {
        error = "cannot read the file size";
        return false;
    }
    std::FILE *f = std::fopen(file.c_str(), "rb");
    if (!f) {
        error = "cannot open the file";
        return false;
    }
    // The parser works in place in a buffer of its allocator, which the
    // document then owns.
    auto *buffer = static_cast<unsigned char *>(pugi::get_memory_allocation_function()(size + 1));
    if (!buffer) {
        std::fclose(f);
        error = "out of memory";
        return false;
    }
    size_t got = std::fread(buffer, 1, static_cast<size_t>(size), f);
    bool readError = std::ferror(f) != 0;
    std::fclose(f);
    if (readError) {
        pugi::get_memory_deallocation_function()(buffer);
        error = "cannot read the file";
        return false;
    }
    if (!IsWideEncoding(buffer, got) && !IsValidUtf8(buffer, got)) {
        pugi::get_memory_deallocation_function()(buffer);
        error = "the file is not valid UTF-8";
        return false;
    }
    pugi::xml_parse_result result = m_document.load_buffer_inplace_own(buffer, got, kParseOptions, pugi::encoding_auto);
    if (!result) {
        error = std::string(result.description()) + " at offset " + std::to_string(result.offset);
        m_document.reset();
        return false;
    }
    for (pugi::xml_node c = m_document.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_doctype) {
            error = "a document type declaration is not accepted";
            m_document.reset();
            return false;
        }
    }
    return true;
}

bool XMLDocument::SaveToFile(const std::filesystem::path &file, std::string &error) const
{
    std::string text = SaveToString();
    // What a kill during an earlier save's rename left goes first.
    RemoveSaveLeftovers(file);
    QSaveFile out(QString::fromStdString(file.string()));
    if (!out.open(QIODevice::WriteOnly)) {
        error = out.errorString().toStdString();
        return false;
    }
    // The bytes are buffered: a write that fails when the buffer goes out
    // (a full disk, a size limit) shows only in the flush, and commit would
    // rename the shortened file over the previous one.
    if (out.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) || !out.flush()) {
        error = out.errorString().toStdString();
        out.cancelWriting();
        return false;
    }
    if (!out.commit()) {
        error = out.errorString().toStdString();
        return false;
    }
    return true;
}

std::string XMLDocument::SaveToString() const
{
    StringWriter writer;
    m_document.save(writer, kIndent, kFormatOptions, pugi::encoding_utf8);
    return std::move(writer.text);
}

XMLNode XMLDocument::DocumentElement() const
{
    return XMLNode(m_document.document_element());
}

XMLNode XMLDocument::RootElement(const char *name)
{
    pugi::xml_node root = m_document.document_element();
    if (!root)
        return XMLNode(m_document.append_child(name));
    if (std::strcmp(root.name(), name) != 0)
        return XMLNode();
    return XMLNode(root);
}
