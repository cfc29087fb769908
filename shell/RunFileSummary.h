#pragma once

#include <QString>

class HXR_Core;

// What the file windows show of a run file without opening it for replay:
// its name, title, date and notes. Runs of the older software give their
// recording time, binary run containers their last save time, ".kvf" files
// the file system's modification time. Fields that cannot be read stay
// empty; a container whose texts cannot be taken apart gives "------".
struct RunFileSummary {
    // The file was recognised and read (its fields may still be empty).
    bool read = false;
    QString fileName;
    QString title;
    QString date;
    QString notes;
};

// The extension of a path's file name from its last "." on, dot included;
// empty when the name has none.
QString RunFileExtension(const QString &path);
// The file name of a path, without its folder.
QString RunFileName(const QString &path);
// Whether the path's extension names a run file (IsRunFileExtension).
bool HasRunFileExtension(const QString &path);

// Reads the summary of the file at `path` from its head and texts alone: no
// channel is read, so a run whose data is damaged still gives its summary.
// The readers run under the core's lock (waiting, with `label`); without a
// core only the container is tried. User-interface thread.
RunFileSummary ReadRunFileSummary(HXR_Core *core, const QString &path, const char *label);

// The class library's date-time text of a stored 16-bit local-time record
// (year, month, day of week, day, hour, minute, second, millisecond); false
// when the record names no valid date and time.
bool LocalTimeText(const unsigned char *record, QString &text);
