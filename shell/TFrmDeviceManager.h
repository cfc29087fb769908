#pragma once

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QTreeWidget>

#include "app/TKVForm.h"
#include "core/SmartPointer.h"
#include "hardware/HardwareManager.h"

class GenericChannel;
class IModule;
class QAction;
class QLabel;
class QMenu;
class QStatusBar;

// The tree of the device manager: tells where on a row the mouse is (the
// check box of a channel row, the caption).
class TDeviceTree : public QTreeWidget {
    Q_OBJECT

public:
    explicit TDeviceTree(QWidget *parent);
    bool OnStateImage(QTreeWidgetItem *item, QPoint pos);
    bool OnCaption(QTreeWidgetItem *item, QPoint pos);
    // The rectangle of the row's check box in viewport coordinates.
    QRect StateImageRect(QTreeWidgetItem *item);

    std::function<void(Qt::MouseButton, QPoint)> OnMouseDown;
    std::function<void(int key)> OnKeyPress;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

// The dockable tool window "Device Manager": the connected hardware modules
// with their live channels, where the user enables or disables channels
// within each module's limit and opens a module's own dialogs from a context
// menu. It never closes itself: a close request posts WM_TOOL_WINDOW_CLOSED
// and the main window hides it. User-interface thread only.
class TFrmDeviceManager : public TKVForm {
    Q_OBJECT

public:
    // The component name handed to the main window when the user closes it.
    static constexpr char kComponentName[] = "FrmDeviceManager";

    explicit TFrmDeviceManager(QWidget *owner = nullptr);
    ~TFrmDeviceManager() override;

    void PopulateTreeView();
    // Sets every channel row's check box from its channel's enabled flag.
    void RefreshStateImages();
    // Enables or disables the channel of a row, within its module's limit.
    void ToggleChannel(QTreeWidgetItem *row);

    void DeviceTreeChange();
    void DeviceTreeMouseDown(Qt::MouseButton button, QPoint pos);
    void DeviceTreeKeyPress(int key);
    void DeviceTreeClick();
    // Prepares MnuPopup for the row under `pos` (viewport coordinates);
    // answers whether a row was there.
    bool DeviceTreeContextPopup(QPoint pos);
    void Refresh1Click();

    // The module of a module row, or of a channel row's module row.
    IModule *ModuleOfRow(QTreeWidgetItem *row) const;
    GenericChannel *ChannelOfRow(QTreeWidgetItem *row) const;
    IModule *ChosenModule() const { return m_chosen; }
    QString StatusText() const;

    TDeviceTree *DeviceTree = nullptr;
    QStatusBar *DeviceStatus = nullptr;
    QMenu *MnuPopup = nullptr;
    QAction *MenuItemInfo = nullptr;
    QAction *MenuItemConfig = nullptr;
    QAction *MenuItemCalib = nullptr;
    QAction *MenuItemUpdateFirmware = nullptr;
    QAction *MenuItemErrorStatus = nullptr;
    QAction *MenuItemClearErrors = nullptr;
    QAction *Refresh1 = nullptr;

protected:
    void FormShow() override;
    void FormCloseQuery(bool &canClose) override;

private:
    enum class Entry { Info, Config, Calib, Firmware, ErrorStatus, ClearErrors };
    void RunEntry(Entry entry);
    void SetStatusText(const QString &text);
    void RegisterWithBroadcaster(const char *label);

    HardwareManager::ModuleList m_modules;
    IModule *m_chosen = nullptr;
    // Dialog entries a module answered "not supported" for; disabled for it
    // from then on.
    std::set<std::pair<const IModule *, Entry>> m_unsupported;
    std::string m_closeName;
    QLabel *m_statusLabel = nullptr;
};
