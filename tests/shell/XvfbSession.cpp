/*
 * Runs a virtual X display of its own for tests and drives it through command-line tools, each a
 * child process whose DISPLAY points there. Start has to succeed first, as it settles the display
 * name, screen size and frame buffer folder used by the rest; what concerns frames, maximizing and
 * stacking also needs the window manager. Input goes out through xdotool, window facts come back
 * as parsed text, and screenshots are decoded from the server's frame buffer file. The image
 * functions at the end need no display.
 */
#include "tests/shell/XvfbSession.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

namespace xscreen {

namespace {

// Used for each wait by itself: the server's process, its display number, the manager's process
// and its announcement. Start can therefore take up to twice this long.
constexpr int kServerStartMs = 30000;

// Changes a copy, so the test process keeps its own DISPLAY and only the child sees the virtual
// one.
QProcessEnvironment DisplayEnvironment(const QString &display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    return env;
}

// The caller makes sure that four bytes are there. Bytes are read as unsigned and widened before
// the shift, so values from 128 up do not spread a sign: 00 00 05 00 gives 1280.
uint32_t BigEndian32(const QByteArray &bytes, int offset)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData() + offset);
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// The lowest set bit's place and the width of a colour mask.
void MaskShape(uint32_t mask, int &shift, int &bits)
{
    // For 0x00FF0000 the result is shift 16 and 8 bits, for 0x07E0 it is shift 5 and 6 bits.
    shift = 0;
    bits = 0;
    // Without this the first loop would not end, as a zero mask has no set bit to stop at.
    if (mask == 0)
        return;
    while (!(mask & 1u)) {
        mask >>= 1;
        ++shift;
    }
    while (mask & 1u) {
        mask >>= 1;
        ++bits;
    }
}

} // namespace

XvfbSession::~XvfbSession()
{
    // The manager is a client of the server, so it ends first. Each process is asked to end and is
    // killed only after 10 seconds. A process not started counts as not running and is skipped.
    if (m_windowManager.state() != QProcess::NotRunning) {
        m_windowManager.terminate();
        if (!m_windowManager.waitForFinished(10000)) {
            m_windowManager.kill();
            m_windowManager.waitForFinished(5000);
        }
    }
    // Done in the destructor's body, before the members are destroyed, so the server no longer
    // uses the frame buffer folder when that is removed.
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(10000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }
}

bool XvfbSession::Start(QString &why, QSize screen)
{
    // Both tools are looked for before anything is started, so the reason can name the one that is
    // not installed.
    for (const char *tool : {"Xvfb", "xdotool"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            why = QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool));
            return false;
        }
    }
    // Kept because Click and Drag leave the pointer in the screen's last pixel.
    m_screen = screen;
    m_frameBuffer = std::make_unique<QTemporaryDir>();
    if (!m_frameBuffer->isValid()) {
        why = QStringLiteral("no folder for the frame buffer: ") + m_frameBuffer->errorString();
        return false;
    }
    // -displayfd: the server takes the first free display number and writes
    // it to its standard output once it accepts clients.
    m_server.setProcessChannelMode(QProcess::SeparateChannels);
    m_server.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp"), QStringLiteral("-nocursor"), QStringLiteral("-fbdir"), m_frameBuffer->path()});
    if (!m_server.waitForStarted(kServerStartMs)) {
        why = QStringLiteral("Xvfb did not start: ") + m_server.errorString();
        return false;
    }
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    // Read up to the line's end, since the number can arrive in pieces: "12\n" read as far as "1"
    // would name another display. Waiting in steps of 100 ms notices a server that has ended long
    // before the full limit.
    while (!out.contains('\n')) {
        if (m_server.state() == QProcess::NotRunning || timer.elapsed() > kServerStartMs) {
            why = QStringLiteral("Xvfb gave no display: ") + QString::fromLocal8Bit(m_server.readAllStandardError());
            return false;
        }
        m_server.waitForReadyRead(100);
        out += m_server.readAllStandardOutput();
    }
    bool ok = false;
    const int number = QString::fromLatin1(out).trimmed().toInt(&ok);
    // Text that is no number is an error, not display 0. "99\n" becomes ":99".
    if (!ok) {
        why = QStringLiteral("Xvfb wrote no display number: ") + QString::fromLatin1(out);
        return false;
    }
    m_display = QStringLiteral(":%1").arg(number);
    return true;
}

// Needs the display name from Start. Besides openbox it looks for the two tools that read window
// properties and geometry.
bool XvfbSession::StartWindowManager(QString &why)
{
    for (const char *tool : {"openbox", "xprop", "xwininfo"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            why = QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool));
            return false;
        }
    }
    m_windowManager.setProcessEnvironment(DisplayEnvironment(m_display));
    // Merged, so the one readAll in the failure message holds both output and errors.
    m_windowManager.setProcessChannelMode(QProcess::MergedChannels);
    m_windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!m_windowManager.waitForStarted(kServerStartMs)) {
        why = QStringLiteral("openbox did not start: ") + m_windowManager.errorString();
        return false;
    }
    // A manager announces itself on the root window once it manages it.
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        QString root;
        // The text must name a window as well, since a finished xprop does not by itself mean that
        // the property is set.
        if (RunTool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")}, root) &&
            root.contains(QLatin1String("window id")))
            return true;
        // Looked at after the query, so at least one is made, and a manager that has ended is
        // reported without waiting out the limit.
        if (m_windowManager.state() == QProcess::NotRunning || timer.elapsed() > kServerStartMs) {
            why = QStringLiteral("openbox does not manage the display: ") +
                  QString::fromLocal8Bit(m_windowManager.readAll());
            return false;
        }
        QThread::msleep(100);
    }
}

bool XvfbSession::RunTool(const QString &tool, const QStringList &arguments, QString &output) const
{
    QProcess process;
    process.setProcessEnvironment(DisplayEnvironment(m_display));
    process.start(tool, arguments);
    // A tool that cannot be started ends here too, because waitForFinished then returns false. The
    // output is left untouched in that case.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    output = QString::fromLocal8Bit(process.readAllStandardOutput());
    // The output is filled in even when the tool ends with an error code, so callers must go by
    // the result.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QRect XvfbSession::FrameGeometry(unsigned long window) const
{
    const QString id = QString::number(window);
    QString info, extents;
    if (!RunTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}, info) ||
        !RunTool(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS")}, extents))
        return {};
    // "Absolute upper-left X:  301": the client area's place on the screen.
    const auto value = [&info](const char *label) {
        // Takes the rest of the label's line, or -1 without the label. The search minds upper and
        // lower case, so "Width:" does not match "Border width:".
        const qsizetype at = info.indexOf(QLatin1String(label));
        return at < 0 ? -1 : info.mid(at + qsizetype(std::strlen(label))).section(QLatin1Char('\n'), 0, 0).trimmed().toInt();
    };
    const int x = value("Absolute upper-left X:"), y = value("Absolute upper-left Y:");
    const int w = value("Width:"), h = value("Height:");
    // "_NET_FRAME_EXTENTS(CARDINAL) = 1, 1, 20, 5": left, right, top, bottom.
    const QStringList border = extents.section(QLatin1Char('='), 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Without the extents property there is no "=" in the text and the list is empty; an unmanaged
    // window thus gives a null rectangle, not its client area.
    if (border.size() != 4 || w <= 0 || h <= 0)
        return {};
    const int left = border[0].trimmed().toInt(), right = border[1].trimmed().toInt();
    const int top = border[2].trimmed().toInt(), bottom = border[3].trimmed().toInt();
    // Grows the client area by its borders. A client at 301,220 of 400 x 300 with extents 1, 1,
    // 20, 5 has its frame at 300,200 of 402 x 325.
    return QRect(x - left, y - top, w + left + right, h + top + bottom);
}

bool XvfbSession::IsMaximized(unsigned long window) const
{
    QString state;
    // Both directions are required: a window stretched only in height or only in width does not
    // count.
    return RunTool(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), QStringLiteral("_NET_WM_STATE")},
                   state) &&
           state.contains(QLatin1String("_NET_WM_STATE_MAXIMIZED_VERT")) &&
           state.contains(QLatin1String("_NET_WM_STATE_MAXIMIZED_HORZ"));
}

std::vector<unsigned long> XvfbSession::StackingOrder() const
{
    QString listed;
    std::vector<unsigned long> order;
    if (!RunTool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")}, listed))
        return order;
    // The ids follow "#" as hexadecimal numbers separated by commas, from the bottom window to the
    // top one, so the last entry is in front. A failed query gives an empty list.
    for (const QString &id : listed.section(QLatin1Char('#'), 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const unsigned long window = id.trimmed().toULong(&ok, 16);
        if (ok)
            order.push_back(window);
    }
    return order;
}

QImage XvfbSession::Screenshot(QString *why) const
{
    // Before Start there is no folder and the name is empty; opening then fails with a reason. The
    // server keeps the file up to date, so every call sees the screen as it is then.
    QFile frameBuffer(m_frameBuffer ? m_frameBuffer->filePath(QStringLiteral("Xvfb_screen0")) : QString());
    if (!frameBuffer.open(QIODevice::ReadOnly)) {
        if (why)
            *why = QStringLiteral("the frame buffer cannot be read: ") + frameBuffer.errorString();
        return {};
    }
    return ImageFromXwd(frameBuffer.readAll(), why);
}

bool XvfbSession::Xdotool(const QStringList &arguments, QString *output, int timeoutMs) const
{
    QProcess tool;
    tool.setProcessEnvironment(DisplayEnvironment(m_display));
    tool.start(QStringLiteral("xdotool"), arguments);
    // The time limit is the caller's here, unlike in RunTool. It also bounds commands with --sync,
    // which wait for their effect.
    if (!tool.waitForFinished(timeoutMs)) {
        tool.kill();
        tool.waitForFinished(5000);
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(tool.readAllStandardOutput());
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

bool XvfbSession::Click(QPoint at) const
{
    // Moves the pointer into the last pixel afterwards, 1279,799 on a screen of 1280 x 800, so it
    // does not rest on what was clicked. The result is false if either part fails.
    return Xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                    QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")}) &&
           Xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(m_screen.width() - 1),
                    QString::number(m_screen.height() - 1)});
}

bool XvfbSession::Drag(QPoint from, QPoint to) const
{
    if (!Xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(from.x()),
                  QString::number(from.y()), QStringLiteral("mousedown"), QStringLiteral("1")}))
        return false;
    constexpr int kSteps = 8;
    for (int i = 1; i <= kSteps; ++i) {
        // Multiplied before dividing, so the last step lands exactly on the target. From x 100 to
        // 180 the pointer goes 110, 120 and so on to 180, which gives the program a run of moves
        // with the button held.
        const QPoint at = from + (to - from) * i / kSteps;
        if (!Xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                      QString::number(at.y())}))
            return false;
    }
    return Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}) &&
           Xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(m_screen.width() - 1),
                    QString::number(m_screen.height() - 1)});
}

unsigned long XvfbSession::FindWindow(const QString &titlePattern, int timeoutMs) const
{
    QElapsedTimer timer;
    timer.start();
    do {
        QString found;
        if (Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), titlePattern},
                    &found)) {
            // Several windows can match the pattern; the largest is taken and, among equals, the
            // first listed.
            unsigned long best = 0;
            // Below zero, so that a window whose geometry cannot be read, with an area of 0, is
            // still accepted if there is no other.
            long bestArea = -1;
            for (const QString &line : found.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                // xdotool writes decimal ids. A line that is no number gives 0, which also stands
                // for nothing found and is passed over.
                const unsigned long id = line.trimmed().toULong();
                const QRect r = WindowGeometry(id);
                const long area = static_cast<long>(r.width()) * r.height();
                if (id != 0 && area > bestArea) {
                    best = id;
                    bestArea = area;
                }
            }
            if (best != 0)
                return best;
        }
        // The loop tests the time at its end, so there is one search even with a limit of 0.
        QThread::msleep(200);
    } while (timer.elapsed() < timeoutMs);
    return 0;
}

bool XvfbSession::PlaceWindow(unsigned long window, QSize size) const
{
    const QString id = QString::number(window);
    // Moved first and resized second, each step waiting for its effect; a failed move leaves the
    // size alone.
    return Xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), id, QStringLiteral("0"),
                    QStringLiteral("0")}) &&
           Xdotool({QStringLiteral("windowsize"), QStringLiteral("--sync"), id, QString::number(size.width()),
                    QString::number(size.height())});
}

QRect XvfbSession::WindowGeometry(unsigned long window) const
{
    QString shell;
    if (!Xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)}, &shell))
        return {};
    int x = 0, y = 0, w = 0, h = 0;
    // The output has lines such as "WIDTH=640". Keys not asked for are ignored, and a missing one
    // leaves its value at 0.
    for (const QString &line : shell.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString key = line.section(QLatin1Char('='), 0, 0);
        const int value = line.section(QLatin1Char('='), 1).toInt();
        if (key == QLatin1String("X"))
            x = value;
        else if (key == QLatin1String("Y"))
            y = value;
        else if (key == QLatin1String("WIDTH"))
            w = value;
        else if (key == QLatin1String("HEIGHT"))
            h = value;
    }
    return QRect(x, y, w, h);
}

QImage ImageFromXwd(const QByteArray &dump, QString *why)
{
    auto fail = [why](const char *text) {
        if (why)
            *why = QString::fromLatin1(text);
        return QImage();
    };
    // The fields are four bytes each and are read as big-endian whatever the pixels' byte order,
    // so the first 100 bytes must be there before any is looked at.
    constexpr int kHeaderFields = 25;
    if (dump.size() < kHeaderFields * 4)
        return fail("xwd dump shorter than its header");
    const uint32_t headerSize = BigEndian32(dump, 0);
    const uint32_t format = BigEndian32(dump, 8);
    const uint32_t width = BigEndian32(dump, 16);
    const uint32_t height = BigEndian32(dump, 20);
    const uint32_t byteOrder = BigEndian32(dump, 28);
    const uint32_t bitsPerPixel = BigEndian32(dump, 44);
    const uint32_t bytesPerLine = BigEndian32(dump, 48);
    const uint32_t masks[3] = {BigEndian32(dump, 56), BigEndian32(dump, 60), BigEndian32(dump, 64)};
    const uint32_t colours = BigEndian32(dump, 76);
    // The bounds on width and height keep the later conversions to int and the row sizes well
    // within range.
    if (format != 2 || (bitsPerPixel != 32 && bitsPerPixel != 24) || width == 0 || height == 0 || width > 16384 ||
        height > 16384)
        return fail("xwd dump of an unexpected kind");
    // The pixels follow the header and a colour table of 12 bytes an entry: a header of 160 with
    // 256 colours puts them at 3232. Worked out in 64 bits, so large values in a damaged header
    // cannot wrap round and pass the next check.
    const qint64 pixels = qint64{headerSize} + qint64{colours} * 12;
    // Rows may be padded but must hold all their pixels: 1280 pixels of 32 bits need 5120 bytes.
    if (pixels + qint64{bytesPerLine} * height > dump.size() || bytesPerLine < width * (bitsPerPixel / 8))
        return fail("xwd dump cut short");
    int shift[3], bits[3];
    for (int c = 0; c < 3; ++c)
        MaskShape(masks[c], shift[c], bits[c]);
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
    const auto *data = reinterpret_cast<const unsigned char *>(dump.constData() + pixels);
    const int step = static_cast<int>(bitsPerPixel / 8);
    for (uint32_t y = 0; y < height; ++y) {
        const unsigned char *row = data + qint64{bytesPerLine} * y;
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(static_cast<int>(y)));
        for (uint32_t x = 0; x < width; ++x) {
            const unsigned char *p = row + qint64{x} * step;
            uint32_t v = 0;
            // Order 0 puts the lowest byte first: 11 22 33 00 reads as 0x00332211, and as
            // 0x11223300 in the other order.
            for (int i = 0; i < step; ++i)
                v |= byteOrder == 0 ? uint32_t{p[i]} << (8 * i) : uint32_t{p[i]} << (8 * (step - 1 - i));
            int rgb[3];
            for (int c = 0; c < 3; ++c) {
                const uint32_t raw = (v & masks[c]) >> shift[c];
                // Wider channels keep their top eight bits; narrower ones are stretched so that
                // the largest value becomes 255. With 5 bits, 31 gives 255 and 16 gives 131.
                rgb[c] = bits[c] >= 8 ? static_cast<int>(raw >> (bits[c] - 8))
                                      : static_cast<int>(raw * 255 / ((1u << bits[c]) - 1));
            }
            out[x] = qRgb(rgb[0], rgb[1], rgb[2]);
        }
    }
    return image;
}

double MeanDifference(const QImage &a, const QImage &b)
{
    // Pictures of different sizes, or null ones, count as entirely different: 255 is the largest
    // mean there can be.
    if (a.size() != b.size() || a.isNull())
        return 255.0;
    // Converted so that each pixel can be read as one QRgb whatever the source format. Alpha is
    // not compared.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0.0;
    for (int r = 0; r < x.height(); ++r) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(r));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(r));
        for (int c = 0; c < x.width(); ++c)
            sum += std::abs(qRed(p[c]) - qRed(q[c])) + std::abs(qGreen(p[c]) - qGreen(q[c])) +
                   std::abs(qBlue(p[c]) - qBlue(q[c]));
    }
    // The mean for one colour channel: pictures that differ by 30 in red alone give 10.
    return sum / (3.0 * x.width() * x.height());
}

QPoint FindPart(const QImage &picture, const QImage &part, QRect area, double &difference)
{
    // Stays at this value, with the position -1,-1, when the part is empty or does not fit into
    // the area, so a caller testing for a small difference sees no match.
    difference = std::numeric_limits<double>::max();
    QPoint best(-1, -1);
    const QImage p = picture.convertToFormat(QImage::Format_RGB32);
    const QImage t = part.convertToFormat(QImage::Format_RGB32);
    area = area.intersected(p.rect());
    const int w = t.width(), h = t.height();
    if (w == 0 || h == 0)
        return best;
    const double limit = 3.0 * w * h;
    // bottom() is the last row inside, hence the 1: with rows 0 to 99 and a part 20 high, the last
    // y tried is 80.
    for (int y = area.top(); y + h <= area.bottom() + 1; ++y) {
        for (int x = area.left(); x + w <= area.right() + 1; ++x) {
            // The best mean times limit is the sum to beat. At the first position that product
            // overflows to infinity, so all rows are compared. After an exact match it is 0 and
            // the remaining positions skip their rows.
            double sum = 0.0;
            // Given up as soon as it is worse than the best so far.
            for (int r = 0; r < h && sum < difference * limit; ++r) {
                const auto *a = reinterpret_cast<const QRgb *>(p.constScanLine(y + r)) + x;
                const auto *b = reinterpret_cast<const QRgb *>(t.constScanLine(r));
                for (int c = 0; c < w; ++c)
                    sum += std::abs(qRed(a[c]) - qRed(b[c])) + std::abs(qGreen(a[c]) - qGreen(b[c])) +
                           std::abs(qBlue(a[c]) - qBlue(b[c]));
            }
            const double mean = sum / limit;
            // Strictly less, so among equal matches the first one stays, counted row by row from
            // the top left.
            if (mean < difference) {
                difference = mean;
                best = QPoint(x, y);
            }
        }
    }
    return best;
}

} // namespace xscreen
