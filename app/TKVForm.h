#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include <QPointer>

#include "platform/forms/TForm.h"
#include "platform/messages/Messages.h"

class HXR_Core;
class KVThreads;
class QAction;
class TTabSet;

// The base window of every view window, tool window and several dialogs: its
// own worker-thread registry, the link to the main window's window list, the
// toggle action that shows it, the deferred delete of a document child
// closed from its system menu, the growing and collapsing of the dock panel
// it is docked in, and its remembered bounds for proportional resizing.
// User-interface thread only; threads a derived window starts in its registry
// are stopped before the window's members go.
class TKVForm : public TForm, public MessageReceiver {
    Q_OBJECT

public:
    // The extra height of the bottom dock panel's parent over the panel
    // itself: the window tab strip's row.
    static constexpr int kBottomRowHeight = 23;
    // How long a closed document child waits before the main window frees it.
    static constexpr uint32_t kDeleteDelayMs = 100;

    explicit TKVForm(QWidget *owner = nullptr);
    ~TKVForm() override;

    // Fetches the window's channels again after the set of channels changed.
    // The base does nothing.
    virtual void RefreshChannelList() {}
    // What a view window keeps in a workspace beside its frame. A window with
    // a gauge layout writes it to the file a workspace names for it (true
    // when written) and loads it back, its stored bounds scaled by the two
    // factors; one with display settings applies them once its frame is
    // restored. The base has none of them: nothing to write, nothing to load.
    virtual bool SaveGaugeLayout(const std::filesystem::path &path) { return true; }
    virtual void LoadGaugeLayout(const std::filesystem::path &path, float horizontalFactor, float verticalFactor) {}
    virtual void ApplyDisplaySettings() {}

    // Takes the window's current width, height, top and left as the
    // remembered bounds, unless they are frozen.
    void RememberBounds();

    // Size following after WM_MAIN_RESIZED: scales the remembered bounds by
    // the main window's horizontal and vertical ratios (new client size over
    // old), keeping a window at the top or left edge that nearly filled the
    // old client area growing by the same number of pixels as the client
    // area, and applies them unless the window is maximised. Ratios that are
    // 0, negative, infinite or NaN are ignored.
    void ProportionalResize(float horizontalRatio, float verticalRatio);

    // Whether the main window may delete it now: pending delete and `now`
    // (minus `graceMs`) has reached the deadline, across the tick count's wrap.
    bool DeleteDue(uint32_t now, uint32_t graceMs = 0) const;

    std::unique_ptr<KVThreads> Threads;
    // Set by the main window when it adopts the form: the main window and its
    // window list (the tab strip whose images are the window icons).
    QPointer<QWidget> MainWindow;
    QPointer<TTabSet> WindowList;
    QPointer<QAction> ToggleAction;
    bool PendingDelete = false;
    uint32_t DeleteDeadline = 0;
    // Set by the derived window's constructor.
    HXR_Core *Core = nullptr;
    float RememberedWidth = 0;
    float RememberedHeight = 0;
    float RememberedTop = 0;
    float RememberedLeft = 0;
    bool FrozenBounds = false;

protected:
    void FormShow() override;
    void FormClose() override;
    void FormActivate() override;
    void WMMove() override;
    void WMSysCommand(unsigned command) override;
};
