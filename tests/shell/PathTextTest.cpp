#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/PathText.h"

namespace {

// Qt's own texts of a name that is not UTF-8 turn its odd bytes into U+FFFD,
// and a file of such a name could not be opened from the command line or a
// second start. Every name comes back byte for byte.
TEST(PathText, EveryNameComesBackByteForByteAndUtf8ReadsAsItself)
{
    // Utf8: its text is Qt's; Escaped: valid UTF-8 that travels byte by
    // byte; Bytes: not UTF-8, and Qt's text of it would lose bytes.
    enum Kind { Utf8, Escaped, Bytes };
    struct Case {
        const char *what;
        std::string bytes;
        Kind kind;
    };
    const std::vector<Case> cases{
        {"plain", "/runs/pull 1.kvl", Utf8},
        {"two- and four-byte UTF-8", "/runs/\xC3\xA9t\xC3\xA9 \xF0\x9F\x8F\x8D.kvl", Utf8},
        {"Latin-1 bytes", "/runs/\xE9t\xE9.001", Bytes},
        {"bytes that start nothing", "/runs/\xFF\xFE.kvl", Bytes},
        {"a stray continuation", "/a\x80" "b", Bytes},
        {"cut short at the end", "/runs/x\xC3", Bytes},
        {"an overlong slash", "/a\xC0\xAF" "b", Bytes},
        {"an encoded surrogate", "/a\xED\xA0\x80" "b", Bytes},
        {"past U+10FFFF", "/a\xF4\x90\x80\x80" "b", Bytes},
        {"the escapes' own characters", "/a\xF4\x8F\xBE\x80\xF4\x8F\xBF\xBF" "b", Escaped},
        {"the character before them", "/a\xF4\x8F\xBD\xBF" "b", Utf8},
    };
    for (const Case &c : cases) {
        const QString text = PathText(c.bytes);
        EXPECT_EQ(PathBytes(text), c.bytes) << c.what;
        const QString qt = QString::fromUtf8(c.bytes.data(), static_cast<qsizetype>(c.bytes.size()));
        if (c.kind == Utf8) {
            EXPECT_EQ(text, qt) << c.what;
        } else if (c.kind == Bytes) {
            EXPECT_NE(qt.toUtf8().toStdString(), c.bytes) << c.what << ": Qt's text of it would lose bytes";
        }
        // Whatever else is done with the text works, as with any text.
        EXPECT_NO_THROW(std::filesystem::path(text.toStdU16String()).string()) << c.what;
    }
    // A typed text is its UTF-8.
    EXPECT_EQ(PathBytes(QString::fromUtf8("/runs/\u00E9t\u00E9.kvl")), "/runs/\xC3\xA9t\xC3\xA9.kvl");

    char program[] = "hxr";
    char first[] = "/runs/\xE9t\xE9.001";
    char second[] = "relative.kvl";
    char *argv[] = {program, first, second, nullptr};
    const QStringList arguments = ArgumentPathTexts(3, argv);
    ASSERT_EQ(arguments.size(), 2) << "the program's own name is not an argument";
    EXPECT_EQ(PathBytes(arguments[0]), first);
    EXPECT_EQ(arguments[1], QStringLiteral("relative.kvl"));
}

} // namespace
