#pragma once

// Path helpers the file tree view's parts share. Paths use '/'.

#include <filesystem>
#include <system_error>

#include <QString>

#include "controls/classic/KVTreeView.h"

namespace kvtreeview {

inline std::filesystem::path Native(const QString &path) { return std::filesystem::path(path.toStdString()); }

inline bool IsFolder(const QString &path)
{
    std::error_code ec;
    return !path.isEmpty() && std::filesystem::is_directory(Native(path), ec);
}

inline QString LastComponent(const QString &path)
{
    const QString p = TKVTreeView::DelSlash(path);
    return p.mid(p.lastIndexOf('/') + 1);
}

} // namespace kvtreeview
