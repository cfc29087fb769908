#pragma once

#include <string>
#include <string_view>

#include <QString>
#include <QStringList>

// A file name on Linux is bytes, most often UTF-8 but not always. The shell
// carries paths as QString (its lists of files to open, the hand-over of a
// second start); Qt's own conversions turn bytes that are not UTF-8 into
// U+FFFD, and such a name then names no file. Here every byte that is not
// part of valid UTF-8 travels as the private-use character U+10FF00 + byte
// instead (as the lone surrogates of Python's "surrogateescape", but valid
// Unicode: every other conversion of the text still works, and merely names
// another file). The valid UTF-8 of U+10FF80..U+10FFFF itself travels byte by
// byte the same way, so that PathBytes(PathText(bytes)) == bytes for every
// name.

// The text of a path given as the file system's bytes.
QString PathText(std::string_view bytes);
// The file system's bytes of a path text made by PathText (or typed: then
// its UTF-8).
std::string PathBytes(const QString &text);
// The program's arguments after the first, byte for byte as given.
QStringList ArgumentPathTexts(int argc, char **argv);
