#include <memory>

#include <QApplication>
#include <QMessageBox>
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
