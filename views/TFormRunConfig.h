#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/GraphSettings.h"
#include "core/KVList.h"
#include "platform/forms/TForm.h"
#include "platform/messages/Messages.h"
#include "platform/vcl/Color.h"

class GenericChannel;
class HXR_Core;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTreeWidget;
class QWidget;
class TAdvancedGraph;
class TLineData;

// The modal dialog "Log File Configuration": the run folder (base folder,
// then make, model, year and final folder), the name, title and notes of the
// next run, the logging workspace, what to show between runs, the number of
// preview runs and the log options; on its right a graph of the latest runs.
// The caller sets ShowConfiguration and ShowPreview and fills some controls,
// shows it modally and on OK reads the controls back (the run folder from
// RunFolder()). User-interface thread only.
class TFormRunConfig : public TForm, public MessageReceiver {
    Q_OBJECT

public:
    static constexpr int kMaxPreviewRuns = 12;
    static constexpr int kAxisCount = 6;

    explicit TFormRunConfig(QWidget *owner = nullptr);
    ~TFormRunConfig() override;

    LRESULT WndProc(WindowMessage &msg) override;

    // The run folder of the next runs, in full (the label shows it shortened).
    std::string RunFolder() const { return m_runFolder; }

    void ComboBoxMakeChange();
    void ComboBoxModelChange();
    void ComboBoxYearChange();
    void ComboBoxFinalDirChange();
    void EditMaxPreviewRunsChange();
    void CloseClick();
    void CloseAllClick();
    void UpdateRunDirectory();
    // False for a level text holding / : * ? " < > | or a backslash, or one
    // that is "..": a level is one folder below the one above.
    static bool IsValidPathText(const std::string &text);
    // The maximum of preview runs as typed, when it is a whole number 1..12.
    bool MaxPreviewRunsValid(int *value = nullptr) const;

    // The preview graph.
    void ChannelMenuClick(QAction *item);
    void BuildSlotLines(int axis);
    void UpdateLineLabels();
    static TColor GetLineColor(int runIndex);
    bool IsPreviewRunChannel(GenericChannel *channel) const;
    static double Interpolate(double t0, double y0, double t, double t1, double y1);
    static void SetManualScaling(void *owner, bool flag);
    void AdvancedGraph1XAxisButtonClicked();
    void AdvancedGraph1YAxisButtonClicked(int axis);
    void ShowOneGraphMenuClick();
    void ShowTwoGraphsMenuClick();
    void ShowThreeGraphsMenuClick();
    void SmoothMenuClick(int level);
    void LabelMenuClick(uint16_t mode);
    void ManualScalingClick();

    HXR_Core *Core = nullptr;
    KVListT<GenericChannel> FileChannels;
    std::vector<TLineData *> PreviewLines;
    bool PopupForYAxis = false;
    int32_t PopupAxis = 0;
    uint16_t LabelMode = 0;
    bool ManualScaling = false;
    std::string RunBaseFolder;
    bool ShowPreview = true;
    bool ShowConfiguration = true;
    GraphSettings Settings;

    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheetLogInfo = nullptr;
    QWidget *TabSheetLogOptions = nullptr;
    QLabel *StaticTextRunDirectory = nullptr;
    QComboBox *ComboBoxMake = nullptr;
    QComboBox *ComboBoxModel = nullptr;
    QComboBox *ComboBoxYear = nullptr;
    QComboBox *ComboBoxFinalDir = nullptr;
    QLineEdit *EditRunName = nullptr;
    QLineEdit *EditTitle = nullptr;
    QPlainTextEdit *MemoNotes = nullptr;
    QComboBox *ComboBoxWorkspace = nullptr;
    QCheckBox *CheckBoxLoadWorkspace = nullptr;
    QCheckBox *CheckBoxShowLogInfo = nullptr;
    QCheckBox *CheckBoxShowGraph = nullptr;
    QLineEdit *EditMaxPreviewRuns = nullptr;
    QComboBox *ComboBoxRPMSource = nullptr;
    QComboBox *ComboBoxPlugFires = nullptr;
    QLineEdit *EditTireSpeed = nullptr;
    QLabel *LabelTireSpeedUnit = nullptr;
    QComboBox *ComboBoxLogRes = nullptr;
    QWidget *PanelGraph = nullptr;
    QTreeWidget *ListView1 = nullptr;
    QSplitter *Splitter1 = nullptr;
    TAdvancedGraph *AdvancedGraph1 = nullptr;
    QMenu *PopupMenuListView = nullptr;
    QMenu *PopupMenuGraphOptions = nullptr;
    QMenu *PopupMenuChannels = nullptr;
    QLabel *StaticText12 = nullptr;
    QPushButton *BitBtnOK = nullptr;
    QPushButton *ButtonCancel = nullptr;

protected:
    void FormShow() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void BuildPages();
    void BuildPreviewPanel();
    void BuildGraphMenu();
    void SetupGraph();
    void FillGraph();
    void FillListView();
    void RebuildAllAxes();
    void LevelChange(int level);
    bool RefuseInvalid(QComboBox *box);
    void ReadNewestRunTexts();
    std::vector<std::string> *PreviewRuns() const;
    std::string LevelFolder(int levels) const;
    std::string DisplayName(GenericChannel *channel) const;
    std::string TimeCaption() const;
    bool XIsTime() const;

    std::string m_runFolder;
    bool m_settingText = false;
    bool m_xIsTime = true;
    std::vector<QAction *> m_labelItems;
    std::vector<QAction *> m_smoothItems;
    std::vector<QAction *> m_graphItems;
    std::vector<QAction *> m_mouseItems;
    QAction *m_cursorItem = nullptr;
    QAction *m_lockItem = nullptr;
};
