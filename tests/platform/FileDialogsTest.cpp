// The extension a dialog's filter adds to a name typed without one.
#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "platform/dialogs/FileDialogs.h"
#include "tests/support/TestEnvironment.h"

TEST(FileDialogs, TheFiltersExtensionIsAddedOnlyToANameWithoutOne)
{
    struct Case {
        const char *name, *filter, *result;
    };
    const Case cases[] = {
        {"/maps/DemoMap", "Map Files (*.k5m)", "/maps/DemoMap.k5m"},
        {"/maps/DemoMap.k5m", "Map Files (*.k5m)", "/maps/DemoMap.k5m"},
        {"/maps/DEMO.K5M", "Map Files (*.k5m)", "/maps/DEMO.K5M"},
        {"/maps/other.qxm", "Map Files (*.k5m)", "/maps/other.qxm"},
        {"/runs/Pull 2", "Velmora File (*.kvl);;All Files (*)", "/runs/Pull 2.kvl"},
        {"/runs/Pull 2", "All Files (*)", "/runs/Pull 2"},
        {"/r/x", "HXR Map Files (*.r4m *.R4M)", "/r/x.r4m"},
        {"/r.d/x", "*.kvgauge", "/r.d/x.kvgauge"},
        {"", "Map Files (*.k5m)", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WithFilterExtension(QString::fromUtf8(c.name), QString::fromUtf8(c.filter)).toStdString(), c.result)
            << c.name << " | " << c.filter;
    EXPECT_EQ(FilterExtension(QStringLiteral("Velmora File (*.kvl);;All Files (*)")), QStringLiteral("kvl"));
    EXPECT_TRUE(FilterExtension(QStringLiteral("All Files (*)")).isEmpty());
}

TEST(FileDialogs, FilterExtensionsListsEveryPatternOfTheFirstFilter)
{
    EXPECT_EQ(FilterExtensions(QStringLiteral("Velmora File (*.kvf *.drf *.dlf *.kvl);;All Files (*)")),
              (QStringList{"kvf", "drf", "dlf", "kvl"}));
    EXPECT_TRUE(FilterExtensions(QStringLiteral("All Files (*.*)")).isEmpty());
}

namespace {

// Types `typed` into the open dialog's name field once it shows, and presses
// Enter; a dialog still up then (the name was refused, with Qt's own box)
// has its box closed and is cancelled, so the test ends either way.
void TypeIntoOpenDialog(const QString &folder, const QString &typed, bool &refused)
{
    QTimer::singleShot(0, [folder, typed, &refused] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto *closer = new QTimer(dialog);
        QObject::connect(closer, &QTimer::timeout, dialog, [dialog, &refused] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                refused = true;
                box->done(QMessageBox::Ok);
            } else if (dialog->isVisible()) {
                dialog->reject();
            }
        });
        closer->start(50);
        dialog->setDirectory(folder);
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        QTest::keyClicks(edit, typed);
        QTest::keyClick(edit, Qt::Key_Return);
    });
}

} // namespace

// Open dialogs used to add nothing to a typed name: "ctrl-map1" said "File
// not found." while ctrl-map1.r4m was listed. A typed name without an
// extension opens the file of that name with the chosen filter's extension
// (of several, the one that is there).
TEST(FileDialogs, ANameTypedWithoutExtensionOpensTheFileWithTheFiltersExtension)
{
    const std::filesystem::path dir = hxrtest::MakeTempDir("open-dialog");
    for (const char *name : {"ctrl-map1.r4m", "pull.kvl", "notes"})
        std::ofstream(dir / name) << "x";
    const QString folder = QString::fromStdString(dir.string());
    struct Case {
        const char *typed, *filter, *opened;
        bool refused;
    };
    const Case cases[] = {
        {"ctrl-map1", "HXR Map Files (*.r4m);;All files (*)", "ctrl-map1.r4m", false},
        {"ctrl-map1.r4m", "HXR Map Files (*.r4m);;All files (*)", "ctrl-map1.r4m", false},
        {"pull", "Velmora File (*.kvf *.drf *.dlf *.kvl);;All Files (*)", "pull.kvl", false},
        {"notes", "All Files (*)", "notes", false},
        {"missing", "HXR Map Files (*.r4m)", "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        bool refused = false;
        TypeIntoOpenDialog(folder, QString::fromUtf8(c.typed), refused);
        const QString opened = GetOpenFileName(nullptr, QStringLiteral("Open Map"), folder, QString::fromUtf8(c.filter));
        EXPECT_EQ(opened.toStdString(), *c.opened ? (dir / c.opened).string() : std::string());
        EXPECT_EQ(refused, c.refused);
    }
    // Several files at once, as the file manager opens them.
    bool refused = false;
    TypeIntoOpenDialog(folder, QStringLiteral("pull"), refused);
    const QStringList opened = GetOpenFileNames(nullptr, QStringLiteral("Open"), folder,
                                                QStringLiteral("Velmora File (*.kvf *.drf *.dlf *.kvl);;All Files (*)"));
    EXPECT_EQ(opened.join(QLatin1Char('|')).toStdString(), (dir / "pull.kvl").string());
    EXPECT_FALSE(refused);
}
