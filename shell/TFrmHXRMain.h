#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <QMainWindow>
#include <QStringList>

#include "platform/messages/Messages.h"

class HXR_Core;
class HighResTimer;
class KVThreads;
class QLabel;
class QStatusBar;

// The program's title and the main window's caption (code page 1252).
inline constexpr char kApplicationTitle[] = "Velmora\xAE: Halvexor";
// The tag of a second start's hand-over records.
inline constexpr uintptr_t kHandOverTag = 1027;

// The main window, and the owner of the order in which the whole system
// starts and ends: its first showing initialises the core and brings up the
// hardware and the plug-ins; its close request tears them down again. It
// receives the application messages through its message table.
// User-interface thread, except the replay clock callback.
class TFrmHXRMain : public QMainWindow, public MessageReceiver {
    Q_OBJECT

public:
    // commandLine: the program's arguments without the program itself.
    explicit TFrmHXRMain(QWidget *owner = nullptr, QStringList commandLine = {});
    ~TFrmHXRMain() override;

    // The start-up sequence; runs once, at the first showing.
    void FormShow(QObject *sender);
    // Decides whether the window may close and, when it may, tears the
    // system down. A failure to save is reported and does not stop the close.
    void FormCloseQuery(QObject *sender, bool &canClose);

    // The status bar panels, left to right (0 to 3).
    QLabel *StatusPanel(int index) const;

    HXR_Core *Core = nullptr;
    std::unique_ptr<KVThreads> Threads;
    uint32_t ReplayClockThreadId = 0;
    uint32_t ReplayInstanceId = 0;
    std::unique_ptr<HighResTimer> ReplayStopwatch;
    // Paths at the window boundary are QStrings; a WM_OPEN_FILES post
    // carries an owned QStringList.
    QStringList PendingOpenFiles;
    QStringList LastOpenedFiles;
    QStringList OpenFileKeys;
    // Exists while recorded logs are downloaded or processed; the window
    // refuses to close meanwhile.
    QWidget *ProgressForm = nullptr;
    bool Closing = false;
    bool LoadingWorkspace = false;
    // Read by the replay clock thread.
    std::atomic<bool> ReplayPlaying{false};
    bool ReplayLoop = false;
    std::atomic<float> ReplaySpeed{1.0f};
    double ReplayTime = 0.0;
    double RunStartTime = 0.0;
    double RunStopTime = 0.0;
    double LongestRun = 0.0;
    bool DynoPresent = false;
    bool PendantBrakeOn = false;
    bool BrakeFromHardware = false;
    uint32_t LastShortCutTick = 0;
    bool RunConfigured = false;
    uint8_t SampleState = 0;
    bool ProcessCanceled = false;
    bool Sampling = false;
    double SampleStartTime = 0.0;
    double SampleStopTime = 0.0;
    bool LayoutChanged = false;
    QStatusBar *StatusBar1 = nullptr;

signals:
    // The close was granted and the system is torn down: the program start
    // ends its message loop.
    void Closed();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // The replay clock, on "FormHXRMain-Thread" every 100 ms.
    bool ReplayClockTick();
    LRESULT OnChannelsChanged(WindowMessage &msg);
    LRESULT OnCopyData(WindowMessage &msg);
    void ShowCloseFailure(const std::string &text);

    QStringList m_commandLine;
    std::array<QLabel *, 4> m_statusPanels{};
    bool m_shown = false;
};
