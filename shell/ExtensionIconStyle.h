#pragma once

#include <map>

#include <QIcon>
#include <QProxyStyle>

// The application's style with the tool-bar extension icons made once. Every
// tool bar (and the menu bar) asks the style for its extension button's icon
// when it is built, and the common style reads and decodes the icon's
// pictures from its resources at each request: with the main window's many
// tool bars that was a good part of building the window before its first
// paint. Everything else is the base style's own.
class ExtensionIconStyle : public QProxyStyle {
    Q_OBJECT

public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;

private:
    // By icon and by reading direction (the icons point the other way in a
    // right-to-left layout).
    mutable std::map<std::pair<StandardPixmap, bool>, QIcon> m_icons;
};
