#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "documents/IOBase.h"
#include "platform/dialogs/MessageBox.h"

namespace xmltest {

// A document kind with the interface version 1.0.0.0 whose header the test
// can set and inspect.
class TestDocument : public IOBase {
public:
    TestDocument() { SetInterfaceVersion(1, 0, 0, 0); }
    KVFileHeader &Header() { return FileHeader; }
    const FileInfoEX &Interface() const { return InterfaceVersion; }
};

inline void WriteFile(const std::filesystem::path &path, std::string_view text)
{
    // Opening for output empties an existing file, and binary mode keeps "\n" as one byte, so the
    // file ends up with exactly the bytes of text.
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

inline std::string ReadFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // Copies the raw buffer, blanks and line ends included; a file that is missing or empty gives
    // an empty string.
    text << in.rdbuf();
    return text.str();
}

// Answers every message box with OK and remembers what it was asked.
class MessageBoxRecorder {
public:
    struct Box {
        std::string text;
        std::string caption;
        unsigned type;
    };
    MessageBoxRecorder()
    {
        // The hook holds this object's address, so the recorder must stay where it is until its
        // destructor runs. The views are copied into strings because they need not outlive the
        // call.
        m_previous = SetMessageBoxHook([this](std::string_view text, std::string_view caption, unsigned type) {
            boxes.push_back({std::string(text), std::string(caption), type});
            return IDOK;
        });
    }
    // Puts back the hook found at construction, so nested recorders must end in reverse order.
    ~MessageBoxRecorder() { SetMessageBoxHook(std::move(m_previous)); }
    // A copy would restore the hook a second time, while the installed hook went on filling the
    // original's boxes. Deleting the copy operations also rules out moving.
    MessageBoxRecorder(const MessageBoxRecorder &) = delete;
    MessageBoxRecorder &operator=(const MessageBoxRecorder &) = delete;

    std::vector<Box> boxes;

private:
    MessageBoxHook m_previous;
};

// A complete header in the form the system writes it, with the given
// FileVersion text, version numbers and Prerelease text; extra is put inside
// "Info" and body after "Header".
inline std::string HeaderDocument(std::string_view fileVersion, std::string_view numbers = "1,0,0,0",
                                  std::string_view prerelease = "false", std::string_view extra = "",
                                  std::string_view body = "", bool withFileType = true)
{
    // Splits numbers at the commas, so "2,1,,4" gives Version 2, Major 1, an empty Minor and Build
    // 4. More than three commas would run past the array.
    std::string v[4];
    size_t k = 0;
    for (char c : numbers) {
        if (c == ',')
            ++k;
        else
            v[k] += c;
    }
    std::string time = "<Year>2024</Year><Month>3</Month><DayOfWeek>5</DayOfWeek><Day>8</Day>"
                       "<Hour>13</Hour><Minute>45</Minute><Second>10</Second><Milliseconds>250</Milliseconds>";
    std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FileRoot>\n<Header>"
                    "<Title>Run 7</Title><Notes>Second gear</Notes>";
    if (withFileType)
        s += "<FileType>3</FileType>";
    // The arguments go in unescaped: extra and body can therefore carry whole elements, and a "<"
    // in fileVersion would count as markup.
    s += "<Info><Version>" + v[0] + "</Version><Major>" + v[1] + "</Major><Minor>" + v[2] + "</Minor><Build>" + v[3] +
         "</Build><Prerelease>" + std::string(prerelease) +
         "</Prerelease><Special>false</Special><Private>true</Private><Debug>false</Debug>"
         "<CompanyName>Velmora Research Inc.</CompanyName><LegalCopyright/><LegalTrademarks/>"
         "<InternalName>HXR</InternalName><FileVersion>" +
         std::string(fileVersion) +
         "</FileVersion><FileDescription/><ProductName>HXR</ProductName><ProductVersion>1.0</ProductVersion>"
         "<Comments>none</Comments>" +
         std::string(extra) + "<CreationTime>" + time + "</CreationTime><LastAccessTime>" + time +
         "</LastAccessTime><LastWriteTime>" + time + "</LastWriteTime></Info></Header>\n" + std::string(body) +
         "</FileRoot>\n";
    return s;
}

} // namespace xmltest
