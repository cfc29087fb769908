/*
 * Serves the two tool-bar extension icons from a map filled on first request, and passes every
 * other standard icon straight to the base style.
 */
#include "shell/ExtensionIconStyle.h"

#include <QGuiApplication>
#include <QStyleOption>

QIcon ExtensionIconStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *option,
                                       const QWidget *widget) const
{
    if (standardIcon != SP_ToolBarHorizontalExtensionButton && standardIcon != SP_ToolBarVerticalExtensionButton)
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    // The direction as the common style reads it.
    const Qt::LayoutDirection direction = option ? option->direction : QGuiApplication::layoutDirection();
    // The direction is part of the key, so a right-to-left tool bar does not get the icon made for
    // left-to-right.
    const auto key = std::make_pair(standardIcon, direction == Qt::RightToLeft);
    auto found = m_icons.find(key);
    if (found == m_icons.end())
        found = m_icons.emplace(key, QProxyStyle::standardIcon(standardIcon, option, widget)).first;
    return found->second;
}
