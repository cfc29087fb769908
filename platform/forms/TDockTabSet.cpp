/*
 * Keeps folded forms as hidden children of a tab bar, with m_forms and the tabs in the same order
 * so that one index serves both. TForm drives it: ManualDock calls AddForm, and TForm::Detach
 * calls RemoveForm when the form leaves. A click on a tab goes through ShowForm back into TForm,
 * which docks or floats the form.
 */
#include "platform/forms/TDockTabSet.h"

#include <algorithm>

#include "platform/forms/TPanel.h"

TDockTabSet::TDockTabSet(QWidget *parent, const QString &name, bool left) : QTabBar(parent)
{
    setObjectName(name);
    setShape(left ? QTabBar::RoundedWest : QTabBar::RoundedEast);
    setExpanding(false);
    setDrawBase(false);
    setUsesScrollButtons(true);
    setElideMode(Qt::ElideRight);
    connect(this, &QTabBar::tabBarClicked, this, &TDockTabSet::TabClicked);
}

TDockTabSet::~TDockTabSet()
{
    // Folded forms are children of the tab set; hand them back to their
    // owners rather than take them down with it.
    const std::vector<QPointer<TForm>> forms = m_forms;
    // Runs over a copy because Detach calls RemoveForm, which erases from m_forms.
    for (const QPointer<TForm> &form : forms)
        if (form)
            form->Detach();
}

void TDockTabSet::SetWidth(int width)
{
    setFixedWidth(std::max(width, 0));
}

QSize TDockTabSet::sizeHint() const
{
    return {width(), QTabBar::sizeHint().height()};
}

TForm *TDockTabSet::Forms(int index) const
{
    return index >= 0 && index < FormCount() ? m_forms[static_cast<size_t>(index)].data() : nullptr;
}

int TDockTabSet::IndexOfForm(const TForm *form) const
{
    for (size_t i = 0; i < m_forms.size(); ++i)
        if (m_forms[i] == form)
            return static_cast<int>(i);
    return -1;
}

void TDockTabSet::ShowForm(int index)
{
    TForm *form = Forms(index);
    if (!form)
        return;
    // Without a destination the form floats at its undocked size, its top left at the strip's top
    // right corner.
    if (m_destination)
        form->ManualDock(m_destination);
    else
        form->ManualFloat(QRect(mapToGlobal(QPoint(width(), 0)), QSize(form->UndockWidth(), form->UndockHeight())));
    form->setVisible(true);
}

void TDockTabSet::AddForm(TForm *form)
{
    form->setParent(this);
    form->hide();
    m_forms.emplace_back(form);
    form->m_dockSite = this;
    addTab(form->Caption());
    if (OnTabAdded)
        OnTabAdded(this);
}

// Does not fire OnTabRemoved: TForm does that once the form has reached its new place.
void TDockTabSet::RemoveForm(TForm *form)
{
    const int index = IndexOfForm(form);
    if (index < 0)
        return;
    m_forms.erase(m_forms.begin() + index);
    removeTab(index);
}

void TDockTabSet::TabClicked(int index)
{
    ShowForm(index);
}
