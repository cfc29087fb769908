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
    struct Case {
        const char *what;
        std::string bytes;
        bool utf8;
    };
    const std::vector<Case> cases{
        {"plain", "/runs/pull 1.kvl", true},
        {"two- and four-byte UTF-8", "/runs/\xC3\xA9t\xC3\xA9 \xF0\x9F\x8F\x8D.kvl", true},
        {"Latin-1 bytes", "/runs/\xE9t\xE9.001", false},
        {"bytes that start nothing", "/runs/\xFF\xFE.kvl", false},
        {"a stray continuation", "/a\x80" "b", false},
        {"cut short at the end", "/runs/x\xC3", false},
        {"an overlong slash", "/a\xC0\xAF" "b", false},
        {"an encoded surrogate", "/a\xED\xA0\x80" "b", false},
        {"past U+10FFFF", "/a\xF4\x90\x80\x80" "b", false},
        {"the escape's own UTF-8 form", "/a\xED\xB3\xBF" "b", false},
    };
    for (const Case &c : cases) {
        const QString text = PathText(c.bytes);
        EXPECT_EQ(PathBytes(text), c.bytes) << c.what;
        if (c.utf8)
            EXPECT_EQ(text, QString::fromUtf8(c.bytes.data(), static_cast<qsizetype>(c.bytes.size()))) << c.what;
        else
            EXPECT_NE(QString::fromUtf8(c.bytes.data(), static_cast<qsizetype>(c.bytes.size())).toUtf8().toStdString(),
                      c.bytes)
                << c.what << ": Qt's text of it would lose bytes";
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
