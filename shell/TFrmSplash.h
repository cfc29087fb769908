#pragma once

#include "platform/forms/TForm.h"

class QLabel;

// The borderless start-up picture, shown while the main window builds
// itself; the main window frees it at the end of its first showing.
class TFrmSplash : public TForm {
    Q_OBJECT

public:
    explicit TFrmSplash(QWidget *owner = nullptr);

    QLabel *Image1 = nullptr;
};
