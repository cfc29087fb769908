#include <memory>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include "platform/dialogs/MessageBox.h"
#include "tests/support/TestEnvironment.h"

// A box asked for while the start-up's splash was the active window became
// the splash's child, and the splash, deleted while the box was up, took the
// box with it (a crash). The box stands on its own and stays for its answer.
TEST(MessageBox, ABoxOverTheSplashOutlivesIt)
{
    auto splash = std::make_unique<QWidget>();
    splash->setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    splash->show();
    QApplication::setActiveWindow(splash.get());
    ASSERT_TRUE(hxrtest::WaitFor([&] { return QApplication::activeWindow() == splash.get(); }));
    bool answered = false;
    QTimer::singleShot(0, [&] {
        splash.reset(); // as the start-up deletes it, while the box is up
        hxrtest::WaitFor([] { return false; }, 50);
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr) << "the box is still up";
        EXPECT_EQ(box->text(), QStringLiteral("The picture is too large."));
        answered = true;
        box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(MessageBox(nullptr, "The picture is too large.", "Logo", MB_OK | MB_ICONWARNING), IDOK);
    EXPECT_TRUE(answered);
}

// A box stood over the active window, which closed while the box waited: Qt
// deleted the box with it, from under the waiting call, and the start ended
// in a fault. The box now comes back on its own, unanswered,
// and gives the button the user then presses.
TEST(MessageBox, ABoxWhoseWindowGoesWhileItWaitsIsAskedAgainOnItsOwn)
{
    QPointer<QWidget> splash = new QWidget;
    splash->show();
    QApplication::setActiveWindow(splash);
    ASSERT_TRUE(hxrtest::WaitFor([&] { return QApplication::activeWindow() == splash; }));

    std::vector<QWidget *> parents;
    QElapsedTimer deadline;
    deadline.start();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (deadline.elapsed() > 30000) {
            if (box)
                box->reject();
            return;
        }
        if (!box || !box->isVisible() || (!parents.empty() && box->parentWidget() == parents.back()))
            return;
        parents.push_back(box->parentWidget());
        EXPECT_EQ(box->text(), "The library \"x.so\" is damaged.");
        if (splash) {
            delete splash.data(); // the start is done
            return;
        }
        hxrtest::SavePng(box->grab(), QStringLiteral("message_box_on_its_own.png"));
        box->button(QMessageBox::Yes)->click();
    });
    watch.start(10);
    EXPECT_EQ(MessageBox(nullptr, "The library \"x.so\" is damaged.", "Error!", MB_YESNO | MB_ICONWARNING), IDYES);
    watch.stop();
    ASSERT_EQ(parents.size(), 2u);
    EXPECT_NE(parents[0], nullptr) << "first over the active window";
    EXPECT_EQ(parents[1], nullptr) << "then on its own";
}
