#pragma once

#include <functional>

#include "platform/forms/TForm.h"

class QPlainTextEdit;
class QPushButton;
class TKVGradProgressBar;

// The non-modal progress window of the logging code: a bar whose highlighted
// range shows the progress, a scrolling status log (one line per step) and a
// Cancel button. The caller sets the caption, clears MemoStatus, sets the bar
// up, puts its cancel handler into OnClose, shows the window without making it
// modal and pumps messages while it works; it closes and deletes the window at
// the end. Stays on top. User-interface thread only.
class TFormProgress : public TForm {
    Q_OBJECT

public:
    explicit TFormProgress(QWidget *owner = nullptr);

    // Closes the window, which runs OnClose (the caller's cancel handler).
    void ButtonCancelClick();
    // Keeps the newest line of the status log in view.
    void MemoStatusChange();
    // Adds one line to the status log.
    void AddStatus(const QString &line);

    TKVGradProgressBar *KVGradProgressBarStatus = nullptr;
    QPlainTextEdit *MemoStatus = nullptr;
    QPushButton *ButtonCancel = nullptr;
    std::function<void()> OnClose;

protected:
    void FormClose() override;
};
