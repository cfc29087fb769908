// The tab set's flat tabs as a user sees them: each as wide as its text and
// padding, the selected one darker, framed on its sides and foot, the text
// drawn; a tab with an image is wider by it.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPixmap>

#include "platform/forms/TTabSet.h"

TEST(TTabSet, PaintsFlatTabsSizedToTheirTextsWithTheSelectedOneDarker)
{
    QWidget host;
    host.resize(400, 19);
    auto *tabs = new TTabSet(&host, QStringLiteral("Tabs"));
    tabs->setFixedHeight(19);
    tabs->SetTabs({QStringLiteral("Gauges"), QStringLiteral("Histogram")});
    tabs->SetTabIndex(1);
    tabs->resize(400, 19);
    host.show();

    const QFontMetrics metrics(tabs->font());
    for (int i = 0; i < 2; ++i) {
        const QRect tab = tabs->tabRect(i);
        EXPECT_EQ(tab.width(), metrics.size(Qt::TextShowMnemonic, tabs->tabText(i)).width() + 18) << i;
        EXPECT_EQ(tab.height(), 18) << i;
    }

    const QImage shown = tabs->grab().toImage();
    const QRect first = tabs->tabRect(0), second = tabs->tabRect(1);
    const QColor frame(0xA0, 0xA0, 0xA0), face(0xE9, 0xE9, 0xE9), selected(0xCD, 0xCD, 0xCD);
    EXPECT_EQ(shown.pixelColor(first.left(), first.center().y()), frame) << "left side";
    EXPECT_EQ(shown.pixelColor(first.right(), first.center().y()), frame) << "right side";
    EXPECT_EQ(shown.pixelColor(first.center().x(), first.bottom()), frame) << "foot";
    EXPECT_EQ(shown.pixelColor(first.left() + 2, first.top()), face) << "no frame at the top";
    EXPECT_EQ(shown.pixelColor(second.left() + 2, second.top() + 2), selected);
    EXPECT_EQ(shown.pixelColor(second.right() + 10, 5), face) << "the strip beyond the tabs";
    // The text: dark pixels inside the first tab's padding.
    int dark = 0;
    for (int y = first.top(); y < first.bottom(); ++y)
        for (int x = first.left() + 9; x < first.right() - 8; ++x)
            dark += qGray(shown.pixel(x, y)) < 100;
    EXPECT_GT(dark, 20) << "the tab's text is drawn";

    const int plain = tabs->tabRect(0).width();
    QPixmap image(16, 16);
    image.fill(Qt::red);
    tabs->setTabIcon(0, QIcon(image));
    EXPECT_EQ(tabs->tabRect(0).width(), plain + tabs->iconSize().width() + 4);
    const QImage withImage = tabs->grab().toImage();
    const QRect tab = tabs->tabRect(0);
    EXPECT_EQ(withImage.pixelColor(tab.left() + 9 + 8, tab.center().y()), QColor(Qt::red)) << "the image left of the text";
}
