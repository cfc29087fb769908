#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/TKVForm.h"
#include "core/KVList.h"

class GenericChannel;
class QTableWidget;
class QTimer;
class UnitsManager;

// The tool window "Table View": every active live channel with the name of
// the module kind that produces it, its name and its latest value in the
// user's display unit, refreshed every 250 ms while the window is shown. It
// never closes itself: it hides and posts WM_TOOL_WINDOW_CLOSED. Rows are
// rebuilt on WM_CHANNELS_CHANGED. User-interface thread only.
class TFrmTableView : public TKVForm {
    Q_OBJECT

public:
    static constexpr char kComponentName[] = "FrmTableView";
    static constexpr int kUpdatePeriodMs = 250;

    explicit TFrmTableView(QWidget *owner = nullptr);
    ~TFrmTableView() override;

    void AddRemoveChannels();
    void TmrUpdateTimer();

    QTableWidget *LstvTable = nullptr;
    QTimer *TmrUpdate = nullptr;

protected:
    void FormShow() override;
    void FormCloseQuery(bool &canClose) override;
    void hideEvent(QHideEvent *event) override;

private:
    // The module text of a channel's kind: the first module's name, else
    // "Unknown", and "Module <kind>" for an empty name.
    std::string ModuleText(uint16_t kind);
    void FitColumns();

    KVListT<GenericChannel> m_channels; // not owned
    std::vector<std::string> m_rowNames; // channel names of the rows, code page 1252
    UnitsManager *m_units = nullptr;
    std::string m_closeName;
};
