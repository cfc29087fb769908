#pragma once

#include <vector>

// The real program on a screen of its own: a virtual X server (Xvfb) started
// for the test, input through xdotool and pictures of the whole screen
// from the server's frame buffer. Tests that need to click into a running `hxr` and look at what
// it shows use it; they skip when the X server or the tools are missing.
// A test that needs windows framed, placed and maximised as on a desktop
// starts a real window manager (openbox) on the display as well.

#include <memory>

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace xscreen {

class XvfbSession {
public:
    XvfbSession() = default;
    ~XvfbSession();
    XvfbSession(const XvfbSession &) = delete;
    XvfbSession &operator=(const XvfbSession &) = delete;

    // Starts the server on a display it chooses itself (so tests running side
    // by side never share one). False with the reason when it cannot start.
    bool Start(QString &why, QSize screen = {1280, 1024});
    QString Display() const { return m_display; }
    // Starts openbox on the display and waits until it manages windows.
    // False with the reason when it is not installed or does not come up.
    bool StartWindowManager(QString &why);

    // The whole screen, 32-bit RGB, as the server's frame buffer holds it (what
    // a display would show: xwd's reading of the root window leaves some
    // top-level windows black); a null image when it cannot be read.
    QImage Screenshot(QString *why = nullptr) const;

    // Runs xdotool with the arguments on this display; its standard output.
    bool Xdotool(const QStringList &arguments, QString *output = nullptr, int timeoutMs = 30000) const;
    // A left click at the screen position, then the pointer is moved off to the
    // screen's corner so that no hover highlight stays on the clicked control.
    bool Click(QPoint at) const;
    // Presses at `from`, moves to `to` in steps and lets go there.
    bool Drag(QPoint from, QPoint to) const;

    // The visible top-level window whose title matches the pattern (the
    // largest when there are several); 0 when none appears within the time.
    unsigned long FindWindow(const QString &titlePattern, int timeoutMs) const;
    // Moves the window to the screen's top left corner and gives it that size.
    bool PlaceWindow(unsigned long window, QSize size) const;
    QRect WindowGeometry(unsigned long window) const;
    // Under a window manager: the rectangle of the window's frame (its
    // caption and borders included) on the screen, from the client's place
    // and the frame extents the manager announces; null when unknown.
    QRect FrameGeometry(unsigned long window) const;
    // Under a window manager: whether it shows the window maximised.
    bool IsMaximized(unsigned long window) const;
    // Under a window manager: its client windows in their stacking order,
    // the bottom one first; empty when unknown.
    std::vector<unsigned long> StackingOrder() const;

private:
    // Runs an X tool of x11-utils on this display; its standard output.
    bool RunTool(const QString &tool, const QStringList &arguments, QString &output) const;

    QProcess m_server;
    QProcess m_windowManager;
    // The server keeps its frame buffer here, as an xwd dump.
    std::unique_ptr<QTemporaryDir> m_frameBuffer;
    QString m_display;
    QSize m_screen;
};

// Parses an xwd dump (ZPixmap, 24 or 32 bits a pixel, either byte order).
QImage ImageFromXwd(const QByteArray &dump, QString *why = nullptr);

// The mean absolute difference per colour channel between the two images
// (same size), 0 for the same pixels, 255 for black against white.
double MeanDifference(const QImage &a, const QImage &b);

// Where `part` lies best within `area` of `picture` (the smallest mean
// difference); `difference` gets that difference.
QPoint FindPart(const QImage &picture, const QImage &part, QRect area, double &difference);

} // namespace xscreen
