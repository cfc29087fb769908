#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "fuelmodule/DeviceBaseKR5.h"
#include "platform/forms/TForm.h"
#include "tuning/RLXRecovery.h"

class QLabel;
class QTimer;
class TKVGradProgressBar;

// "Recover RLX": the window of the controller recovery (RLXRecovery). Shown,
// it waits 500 ms, then asks for the file, runs the whole procedure with its
// two status lines and the progress bar, and closes itself. It cannot be
// closed while the procedure runs. The program also keeps one hidden
// instance from its start, which never runs. User-interface thread only.
class TFormRecoverRLX : public TForm, private IRLXRecoveryUI {
    Q_OBJECT

public:
    static constexpr int kStartDelayMs = 500;

    explicit TFormRecoverRLX(QWidget *owner = nullptr);
    ~TFormRecoverRLX() override;

    TKVGradProgressBar *KVGradProgressBar1 = nullptr;
    QLabel *StaticText1 = nullptr;
    QLabel *StaticText2 = nullptr;
    QTimer *Timer1 = nullptr;

    void Timer1Timer();

    bool Running() const { return m_running; }
    // Tests: the clock the procedure measures and waits with.
    void SetClock(DeviceBaseKR5::BootloaderClock clock) { m_clock = std::move(clock); }
    // The outcome of the last run.
    std::optional<RLXRecovery::Outcome> LastOutcome() const { return m_outcome; }

protected:
    void FormShow() override;
    void FormCloseQuery(bool &canClose) override;

private:
    std::optional<std::filesystem::path> ChooseFile() override;
    void ShowStatus(const std::string &status, const std::string &detail) override;
    void ShowProgress(double fraction) override;
    void ShowError(const std::string &text) override;
    bool AskYesNo(const std::string &text, const std::string &caption) override;

    DeviceBaseKR5::BootloaderClock m_clock;
    bool m_running = false;
    std::optional<RLXRecovery::Outcome> m_outcome;
};
