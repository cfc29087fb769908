#pragma once

#include <functional>
#include <vector>

#include <QPointer>
#include <QTabBar>

#include "platform/forms/TForm.h"

class TPanel;

// A dock tab set: a narrow strip beside a side panel in which docked forms
// are folded away, one tab per form with its caption. Clicking a tab unfolds
// its form into the destination dock site (the tab goes). It is not a dock
// site for drags; forms reach it through TForm::ManualDock only.
class TDockTabSet : public QTabBar {
    Q_OBJECT

public:
    using NotifyEvent = std::function<void(TDockTabSet *sender)>;

    // left: tabs read from the left side; otherwise from the right.
    TDockTabSet(QWidget *parent, const QString &name, bool left);
    ~TDockTabSet() override;

    TPanel *DestinationDockSite() const { return m_destination; }
    void SetDestinationDockSite(TPanel *site) { m_destination = site; }

    int Width() const { return width(); }
    void SetWidth(int width);

    int FormCount() const { return static_cast<int>(m_forms.size()); }
    TForm *Forms(int index) const;
    int IndexOfForm(const TForm *form) const;
    // Unfolds the tab's form into the destination site.
    void ShowForm(int index);

    NotifyEvent OnTabAdded;
    NotifyEvent OnTabRemoved;

    QSize minimumSizeHint() const override { return {1, 1}; }
    QSize sizeHint() const override;

private:
    friend class TForm;

    void AddForm(TForm *form);
    void RemoveForm(TForm *form);
    void TabClicked(int index);

    QPointer<TPanel> m_destination;
    std::vector<QPointer<TForm>> m_forms;
};
