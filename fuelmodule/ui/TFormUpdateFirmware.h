#pragma once

#include "platform/forms/TForm.h"

class ICore;
class TKVGradProgressBar;

// The progress window of a fuel device's firmware update: one gradient bar
// whose highlighted range grows from 0 to 100 as the device is erased and
// programmed. Shown without waiting while the update runs on the
// user-interface thread. User-interface thread only.
class TFormUpdateFirmware : public TForm {
    Q_OBJECT

public:
    explicit TFormUpdateFirmware(QWidget *owner = nullptr);

    TKVGradProgressBar *KVGradProgressBar1 = nullptr;

    // fraction from 0 to 1: the bar's range ends at fraction x 100, cut
    // towards zero (and kept within 0 to 100); then the pending messages are
    // handled, so that the window repaints and answers between pages.
    void SetProgress(double fraction);

protected:
    void FormShow() override;

private:
    ICore *m_core = nullptr;
};
