#pragma once

#include <vector>

#include <QAction>
#include <QTreeWidget>

#include "controls/gauges/TKVCustomStringGrid.h"
#include "tuning/TFormTBMain.h"

// Disables every action of the editor, its grid and its table tree for the
// life of a transfer, and brings back afterwards what was enabled. Nested
// scopes (Get Map inside Send Map) leave the outer one in charge.
class TransferScope {
public:
    explicit TransferScope(TFormTBMain &editor) : m_editor(editor), m_outer(!editor.transferRunning)
    {
        if (!m_outer)
            return;
        editor.transferRunning = true;
        for (QAction *a : editor.findChildren<QAction *>()) {
            if (a->isEnabled()) {
                m_enabled.push_back(a);
                a->setEnabled(false);
            }
        }
        for (QWidget *w : {static_cast<QWidget *>(editor.StringGrid1), static_cast<QWidget *>(editor.TreeView1)}) {
            if (w->isEnabled()) {
                m_widgets.push_back(w);
                w->setEnabled(false);
            }
        }
    }

    ~TransferScope()
    {
        if (!m_outer)
            return;
        for (QAction *a : m_enabled)
            a->setEnabled(true);
        for (QWidget *w : m_widgets)
            w->setEnabled(true);
        m_editor.transferRunning = false;
    }

    TransferScope(const TransferScope &) = delete;
    TransferScope &operator=(const TransferScope &) = delete;

private:
    TFormTBMain &m_editor;
    bool m_outer;
    std::vector<QAction *> m_enabled;
    std::vector<QWidget *> m_widgets;
};
