#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include <QString>

#include "app/TKVForm.h"

class HXR_Core;
class IOGauges;
class QAction;
class QActionGroup;
class QComboBox;
class QContextMenuEvent;
class QDropEvent;
class QLabel;
class QMenu;
class QToolBar;
class TGDIplusEditorPanel;
class UnitsManager;

// The gauge view: a document child (caption "Gauges") that shows live or
// replayed channels in gauges laid out freely on a gauge editor panel, with a
// tool bar for its named gauge layouts and the editing tools, and a pop-up
// menu of editing commands. It follows the core's channel mode at every
// refresh of its channel list and tells the panel which run file's channels
// to show. Opened and closed through the gauge-view plug-in.
// The layout commands are in TAppGaugesLayouts.cpp.
// User-interface thread only.
class TAppGauges : public TKVForm {
    Q_OBJECT

public:
    // Below this width (inclusive) the gauge tools take a second row.
    static constexpr int kOneRowMinWidth = 430;

    explicit TAppGauges(QWidget *owner = nullptr);
    // Unregisters from the message handler. Asks nothing: the unsaved-edits
    // question belongs to the close request.
    ~TAppGauges() override;

    // Hands the panel the channels of the core's channel mode.
    void RefreshChannelList() override;
    // The selected run file's key "RP<n>" becomes the panel's replay prefix.
    void ReplayFileChanged(const std::string &key);

    // Tool bar and menu handlers.
    void EditModeButtonClick();
    void ShowConfigButtonClick();
    void ToolButtonClick(QAction *button);
    void ChannelTypeSelectorSelect();
    void FormDragDrop();
    void Delete1Click();
    void SnaptoGrid1Click();
    void opClick(QAction *item);
    void ShowTopToolbar1Click();
    void Copy1Click();
    void Cut1Click();
    void Paste1Click();
    void SelectAll1Click();
    void Properties1Click();
    void PanelConfig1Click();
    // Before the pop-up menu shows: the tool goes back to the pointer and the
    // entries are enabled by what is selected.
    void ConfigPopupPopup();

    // Gauge layouts (TAppGaugesLayouts.cpp).
    void LoadAvailableTemplates();
    void LayoutSelectorSelect();
    void SaveLayoutButtonClick();
    void LoadLayoutClick();
    // The workspace's hooks: write the layout to a file without asking (true
    // when written; a failure keeps the changed flag), and replace the
    // layout by a file's, its stored bounds scaled by the two factors.
    bool SaveGaugeLayout(const std::filesystem::path &path) override;
    void LoadGaugeLayout(const std::filesystem::path &path, float horizontalFactor, float verticalFactor) override;
    // Whether the last LoadGaugeLayout put the file's layout on the panel
    // (false after a missing or refused file).
    bool LayoutLoaded = false;
    // AppPath\Templates\Gauges.
    std::filesystem::path LayoutFolder() const;

    // Replaces the file-open dialog of "Load Layout" (tests): gets the
    // initial folder, answers the chosen file or an empty text.
    std::function<QString(const QString &folder)> ChooseLayoutFile;

    HXR_Core *core = nullptr;
    UnitsManager *unitsManager = nullptr;
    bool toolBarOnSecondRow = true;

    // The form's components.
    QWidget *ControlBar1 = nullptr;
    QComboBox *ChannelTypeSelector = nullptr;
    QToolBar *ToolBar1 = nullptr;
    QComboBox *LayoutSelector = nullptr;
    QAction *SaveLayoutButton = nullptr;
    QAction *EditModeButton = nullptr;
    QAction *ShowConfigButton = nullptr;
    QToolBar *ToolBar2 = nullptr;
    QActionGroup *GaugeTools = nullptr;
    QAction *ToolButton1 = nullptr;
    QAction *ToolButton2 = nullptr;
    QAction *ToolButton3 = nullptr;
    QAction *ToolButton4 = nullptr;
    QAction *ToolButton5 = nullptr;
    QAction *ToolButton6 = nullptr;
    TGDIplusEditorPanel *GDIplusEditorPanel1 = nullptr;
    QLabel *LoadingPanel = nullptr;
    QMenu *ConfigPopup = nullptr;
    QAction *Delete1 = nullptr;
    QAction *SnaptoGrid1 = nullptr;
    QMenu *Align1 = nullptr;
    QAction *Top1 = nullptr;
    QAction *Left1 = nullptr;
    QAction *Height1 = nullptr;
    QAction *Width1 = nullptr;
    QAction *ShowTopToolbar1 = nullptr;
    QAction *Copy1 = nullptr;
    QAction *Cut1 = nullptr;
    QAction *Paste1 = nullptr;
    QAction *SelectAll1 = nullptr;
    QAction *Properties1 = nullptr;
    QAction *PanelConfig1 = nullptr;
    QAction *SaveLayout1 = nullptr;
    QAction *LoadLayout1 = nullptr;

protected:
    void FormResize() override;
    void FormCloseQuery(bool &canClose) override;
    void WMSysCommand(unsigned command) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void BuildForm();
    void BuildPopup();
    void PlaceToolBars(bool secondRow);
    // The save-as dialog and the save: false when the user cancelled, the
    // name was refused or the file could not be written (each but the
    // cancel said so); the changed flag then stays.
    bool SaveLayoutAs();
    // The layout file written from the panel, the window's frame bounds
    // recorded for the window. 0, or the save's status.
    uint16_t WriteLayout(const std::filesystem::path &path);
    void LoadFromSelector(const QString &name);
    void ShowLoadingNotice(bool show);
    // The bounds and state a loaded layout stores, given to the frame that
    // holds the window.
    void ApplyStoredBounds(IOGauges &reader, float horizontalFactor, float verticalFactor);
    // Asks before unsaved edits are replaced: true to go on (after a
    // successful save when the user chose Yes).
    bool SaveBeforeReplacing(const char *question);
    void SelectLayoutName(const QString &name);
};
