/*
 * Collects the few texts shown for a run file, choosing the source by extension and content.
 * ReadRunFileSummary answers ".kvf" from the file system alone; for other run files it tries the
 * legacy reader and then the container reader, both filling the same result. Dates from all three
 * sources go through DateTimeToStr, so they share one format. Success is told by the result's read
 * flag, not by an error code.
 */
#include "shell/RunFileSummary.h"

#include <array>
#include <exception>
#include <filesystem>

#include <QDate>
#include <QFileInfo>

#include "app/HXR_Core.h"
#include "documents/KVFileRunFile8.h"
#include "platform/text/Text.h"
#include "platform/vcl/DateTime.h"
#include "runs/RunFileNames.h"
#include "runs/legacy/Ravel32.h"
#include "runs/legacy/TRunData.h"
#include "shell/PathText.h"

namespace {

const QString kUnreadable = QStringLiteral("------");

// Only CR LF pairs are changed; a lone CR stays in the text.
QString TextOf(const std::string &cp1252)
{
    QString text = FromCp1252(cp1252);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

QString DateTimeText(const QDateTime &time)
{
    const QDateTime local = time.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    return QString::fromStdString(
        DateTimeToStr(EncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec())));
}

// The caller holds the core's lock. The head of the file only: a long run's
// channels are never read, and a run whose data is damaged still shows its
// texts (opening it says what is wrong).
bool ReadLegacy(const QString &path, RunFileSummary &out)
{
    TRunData run;
    // A failure returns before out is touched, so the caller can pass the same object on to
    // ReadContainer.
    if (Ravel32::ReadRunTexts(PathBytes(path), &run) != 0)
        return false;
    out.read = true;
    out.fileName = RunFileName(path);
    out.title = TextOf(run.title);
    out.notes = TextOf(run.notes);
    out.date = QString::fromStdString(DateTimeToStr(TDateTime{run.modifiedTime}));
    return true;
}

void ReadContainer(const QString &path, RunFileSummary &out)
{
    KVFileRunFile8 run;
    run.FileName = std::filesystem::path(PathBytes(path));
    // The texts and the save time only: a long run's channels are never read.
    if (run.LoadSummary() != 0 || !run.IsValidVersion())
        return;
    out.read = true;
    out.fileName = RunFileName(path);
    try {
        // LocalTimeText reads 16 bytes from this buffer, so kWriteTimeSize must not be smaller.
        std::array<uint8_t, KVFileBase::kWriteTimeSize> stamp{};
        QString date;
        if (run.ReadWriteTime(stamp) != 0 || !LocalTimeText(stamp.data(), date)) {
            // A container without a valid save time cannot be dated, and
            // its texts are not trusted either.
            out.date = out.title = out.notes = kUnreadable;
            return;
        }
        out.date = date;
        std::string text;
        // A title that cannot be read stays empty and does not keep the notes from being tried.
        if (run.GetTitle(text) == 0)
            out.title = TextOf(text);
        text.clear();
        if (run.GetNotes(text) == 0)
            out.notes = TextOf(text);
    } catch (const std::exception &) {
        // Replaces also a date or title already set above; read and the file name remain.
        out.date = out.title = out.notes = kUnreadable;
    }
}

} // namespace

// Splits at "/" only; a path ending in "/" gives an empty name.
QString RunFileName(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 ? path.mid(slash + 1) : path;
}

QString RunFileExtension(const QString &path)
{
    // Looks in the name alone, so a dot in a folder does not count: "/runs.d/test" has no
    // extension.
    const QString name = RunFileName(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 ? name.mid(dot) : QString();
}

bool HasRunFileExtension(const QString &path)
{
    return IsRunFileExtension(RunFileExtension(path).toStdString());
}

// The record must hold 16 bytes; text is left unchanged when the answer is false.
bool LocalTimeText(const unsigned char *record, QString &text)
{
    std::array<uint16_t, 8> f{};
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = static_cast<uint16_t>(record[2 * i] | (record[2 * i + 1] << 8));
    const int year = f[0], month = f[1], day = f[3], hour = f[4], minute = f[5], second = f[6], ms = f[7];
    // f[2], the day of the week, is neither used nor checked. The ranges are tested before
    // EncodeDateTime gets the values.
    if (!QDate::isValid(year, month, day) || year < 1 || hour > 23 || minute > 59 || second > 59 || ms > 999)
        return false;
    text = QString::fromStdString(DateTimeToStr(EncodeDateTime(year, month, day, hour, minute, second, ms)));
    return true;
}

RunFileSummary ReadRunFileSummary(HXR_Core *core, const QString &path, const char *label)
{
    RunFileSummary out;
    const QString extension = RunFileExtension(path);
    if (!IsRunFileExtension(extension.toStdString()))
        return out;
    // The comparison is case-sensitive. A ".kvf" path counts as read even when the file does not
    // exist; its date then stays empty.
    if (extension == QLatin1String(".kvf")) {
        out.read = true;
        out.fileName = RunFileName(path);
        const QFileInfo info(path);
        if (info.exists())
            out.date = DateTimeText(info.lastModified());
        return out;
    }
    if (core) {
        // Held through both readers, the container's included. If the lock is not obtained,
        // control falls through to the container reader below, which then runs without it.
        ThreadSafeGuard guard(*core, label);
        if (guard) {
            // Without a Ravel object the legacy reader is never called and the container is tried
            // at once.
            if (!core->GetRavel() || !ReadLegacy(path, out))
                ReadContainer(path, out);
            return out;
        }
    }
    ReadContainer(path, out);
    return out;
}
