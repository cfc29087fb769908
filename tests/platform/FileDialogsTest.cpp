// The extension a save dialog's filter adds to a name typed without one.
#include <gtest/gtest.h>

#include "platform/dialogs/FileDialogs.h"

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
