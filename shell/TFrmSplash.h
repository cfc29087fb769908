#pragma once

#include <QWidget>

#include "platform/forms/TForm.h"

// The splash artwork, drawn straight into the window at each paint (scaled to
// the picture's size) rather than into a picture of its own first: at start
// every fresh image costs its page faults, and the main window's first paint
// waits for the splash.
class TSplashPicture : public QWidget {
    Q_OBJECT

public:
    explicit TSplashPicture(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The borderless start-up picture, shown while the main window builds
// itself; the main window frees it at the end of its first showing.
class TFrmSplash : public TForm {
    Q_OBJECT

public:
    explicit TFrmSplash(QWidget *owner = nullptr);

    TSplashPicture *Image1 = nullptr;
};
