// The map editor's cell editing: typing and keys, copy and paste (plain and
// arithmetic), Edit Selected and the tool bar's "Do it!", smoothing and
// interpolation. Every change goes through one check against the table's
// limits and is stored into the map at once; the grid then shows the cell as
// the map's coding keeps it, so grid and map always agree.
#include <algorithm>
#include <cmath>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QVBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolBar>

#include "controls/gauges/TKVCustomStringGrid.h"
#include "fuelmodule/KR5Map.h"
#include "fuelmodule/KR5Table.h"
#include "fuelmodule/ValueCoding.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/text/Text.h"
#include "platform/vcl/SysUtils.h"
#include "tuning/TFormEditSelected.h"
#include "tuning/TFormTBMain.h"

namespace {

// The clipboard text a paste reads at most.
constexpr size_t kPasteLimit = 2048;

// These three texts can be the start of a number still being typed, so callers take them without
// an error message. Any other text has to pass TryStrToFloat or the user is told.
bool IsPartialNumber(const std::string &text)
{
    return text.empty() || text == "-" || text == ".";
}

// Splits at runs of any of the separators; empty pieces vanish.
std::vector<std::string> SplitRuns(const std::string &text, const char *separators)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        // Skipping to the next character that is no separator is what makes empty pieces vanish:
        // "1\t\t3" gives two pieces, not three. Position is therefore lost unless the writer fills
        // empty cells, as ActionCopyExecute does.
        const size_t start = text.find_first_not_of(separators, at);
        if (start == std::string::npos)
            break;
        size_t end = text.find_first_of(separators, start);
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(start, end - start));
        at = end;
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------- actions and tool bar

void TFormTBMain::BuildEditing()
{
    // Each action is owned by the form and also added to it. A shortcut works only through a
    // widget the action belongs to, so without addAction the keys set below would work only
    // through the menus.
    auto make = [this](QAction *&action, const char *name, const char *text) {
        action = new QAction(QString::fromLatin1(text), this);
        action->setObjectName(QString::fromLatin1(name));
        addAction(action);
    };
    make(ActionCopy, "ActionCopy", "&Copy");
    make(ActionPaste, "ActionPaste", "&Paste");
    make(ActionPastePlus, "ActionPastePlus", "&Add to");
    make(ActionPasteMinus, "ActionPasteMinus", "&Subtract From");
    make(ActionPasteMult, "ActionPasteMult", "&Multiply By");
    make(ActionPercentOf, "ActionPercentOf", "&Percent Of");
    make(ActionSelectAll, "ActionSelectAll", "Select &All");
    make(ActionEditSelected, "ActionEditSelected", "&Edit Selected");
    make(ActionShowToolBar, "ActionShowToolBar", "Show Toolbar");
    make(ActionSmoothVirt, "ActionSmoothVirt", "Smooth &Vertically");
    make(ActionSmoothHoriz, "ActionSmoothHoriz", "Smooth &Horizontally");
    make(ActionSmoothSelected, "ActionSmoothSelected", "Smooth &Selected");
    make(ActionInterpHoriz, "ActionInterpHoriz", "Interpolate &Horizontally");
    make(ActionInterpVirt, "ActionInterpVirt", "Interpolate &Vertically");
    make(ActionInterpSelected, "ActionInterpSelected", "Interpolate &Selected");
    make(ActionTableProperties, "ActionTableProperties", "Table Properties");
    ActionTableProperties->setToolTip(QStringLiteral("Edit Table Properties"));
    ActionShowToolBar->setVisible(false);
    ActionShowToolBar->setCheckable(true);
    ActionShowToolBar->setChecked(true);
    // The text boxes keep their own copy, paste and select-all keys.
    for (auto [action, key] : {std::pair{ActionCopy, QKeySequence(Qt::CTRL | Qt::Key_C)},
                               std::pair{ActionPaste, QKeySequence(Qt::CTRL | Qt::Key_V)},
                               std::pair{ActionSelectAll, QKeySequence(Qt::CTRL | Qt::Key_A)}}) {
        action->setShortcut(key);
        // The key counts while the focus is on the form or one of its child widgets. A focused Qt
        // text box claims such standard editing keys first, through the shortcut override event.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    }
    connect(ActionCopy, &QAction::triggered, this, [this] { ActionCopyExecute(); });
    connect(ActionPaste, &QAction::triggered, this, [this] { ActionPasteExecute(); });
    connect(ActionPastePlus, &QAction::triggered, this, [this] { PasteArithmetic(PasteOp::Add); });
    connect(ActionPasteMinus, &QAction::triggered, this, [this] { PasteArithmetic(PasteOp::Subtract); });
    connect(ActionPasteMult, &QAction::triggered, this, [this] { PasteArithmetic(PasteOp::Multiply); });
    connect(ActionPercentOf, &QAction::triggered, this, [this] { PasteArithmetic(PasteOp::PercentOf); });
    connect(ActionSelectAll, &QAction::triggered, this, [this] { ActionSelectAllExecute(); });
    connect(ActionEditSelected, &QAction::triggered, this, [this] { ActionEditSelectedExecute(); });
    connect(ActionSmoothVirt, &QAction::triggered, this, [this] { ActionSmoothVirtExecute(); });
    connect(ActionSmoothHoriz, &QAction::triggered, this, [this] { ActionSmoothHorizExecute(); });
    connect(ActionSmoothSelected, &QAction::triggered, this, [this] { ActionSmoothSelectedExecute(); });
    connect(ActionInterpHoriz, &QAction::triggered, this, [this] { ActionInterpHorizExecute(); });
    connect(ActionInterpVirt, &QAction::triggered, this, [this] { ActionInterpVirtExecute(); });
    connect(ActionInterpSelected, &QAction::triggered, this, [this] { ActionInterpSelectedExecute(); });
    connect(ActionTableProperties, &QAction::triggered, this, [this] { ActionTablePropertiesExecute(); });

    // The grid's pop-up menu.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->addAction(ActionCopy);
    PopupMenu1->addAction(ActionPaste);
    QMenu *special = PopupMenu1->addMenu(QStringLiteral("Paste Special"));
    for (QAction *a : {ActionPastePlus, ActionPasteMinus, ActionPasteMult, ActionPercentOf})
        special->addAction(a);
    PopupMenu1->addAction(ActionSelectAll);
    PopupMenu1->addAction(ActionEditSelected);
    PopupMenu1->addSeparator();
    QMenu *smooth = PopupMenu1->addMenu(QStringLiteral("S&mooth"));
    for (QAction *a : {ActionSmoothVirt, ActionSmoothHoriz, ActionSmoothSelected})
        smooth->addAction(a);
    QMenu *interpolate = PopupMenu1->addMenu(QStringLiteral("&Interpolate"));
    for (QAction *a : {ActionInterpHoriz, ActionInterpVirt, ActionInterpSelected})
        interpolate->addAction(a);
    PopupMenu1->addSeparator();
    // This method doesn't make these two actions, nor ActionGoToCurrentCell below. They must exist
    // before it runs, as must StringGrid1 and ControlBar1, which are used here without a null
    // test.
    PopupMenu1->addAction(ActionApplySelectedTrims);
    PopupMenu1->addAction(ActionClearSelectedTrims);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(ActionGoToCurrentCell);
    PopupMenu1->addAction(ActionTableProperties);
    StringGrid1->PopupMenu = PopupMenu1;

    // The editing tool bar beside the transfer bars.
    ControlBar3 = new QToolBar(ControlBar1->parentWidget());
    ControlBar3->setObjectName(QStringLiteral("ControlBar3"));
    ControlBar3->addWidget(new QLabel(QStringLiteral(" Edit Selected: "), ControlBar3));
    ComboBoxOp = new QComboBox(ControlBar3);
    ComboBoxOp->setObjectName(QStringLiteral("ComboBoxOp"));
    ComboBoxOp->addItems({QStringLiteral("+"), QStringLiteral("-"), QStringLiteral("*"), QStringLiteral("/")});
    ControlBar3->addWidget(ComboBoxOp);
    EditSelectedBy = new QLineEdit(QStringLiteral("0"), ControlBar3);
    EditSelectedBy->setObjectName(QStringLiteral("EditSelectedBy"));
    EditSelectedBy->setFixedWidth(60);
    ControlBar3->addWidget(EditSelectedBy);
    CheckBoxPercent = new QCheckBox(QStringLiteral("Percent"), ControlBar3);
    CheckBoxPercent->setObjectName(QStringLiteral("CheckBoxPercent"));
    ControlBar3->addWidget(CheckBoxPercent);
    ButtonDoIt = new QPushButton(QStringLiteral("Do it!"), ControlBar3);
    ButtonDoIt->setObjectName(QStringLiteral("ButtonDoIt"));
    ControlBar3->addWidget(ButtonDoIt);
    ControlBar3->addSeparator();
    auto *smoothButton = new QPushButton(QStringLiteral("Smooth"), ControlBar3);
    smoothButton->setObjectName(QStringLiteral("ButtonSmooth"));
    ControlBar3->addWidget(smoothButton);
    auto *interpolateButton = new QPushButton(QStringLiteral("Interpolate"), ControlBar3);
    interpolateButton->setObjectName(QStringLiteral("ButtonInterpolate"));
    ControlBar3->addWidget(interpolateButton);
    ControlBar3->addAction(ActionTableProperties);
    // The bar is placed only when the parent of ControlBar1 is laid out by a QVBoxLayout. With
    // another layout, or none, the cast gives null and the bar stays an unplaced child of that
    // widget.
    if (auto *layout = qobject_cast<QVBoxLayout *>(ControlBar1->parentWidget()->layout()))
        layout->addWidget(ControlBar3);
    connect(ButtonDoIt, &QPushButton::clicked, this, [this] { ButtonDoItClick(); });
    // The two buttons trigger the menu's actions instead of calling the methods, so both ways
    // share one path and a disabled action also stops its button.
    connect(smoothButton, &QPushButton::clicked, ActionSmoothSelected, &QAction::trigger);
    connect(interpolateButton, &QPushButton::clicked, ActionInterpSelected, &QAction::trigger);
    connect(EditSelectedBy, &QLineEdit::textChanged, this, [this] {
        const std::string text = ToCp1252(EditSelectedBy->text());
        double v = 0;
        // A lone minus sign or an emptied box has to pass here, because this runs at every
        // keystroke. Otherwise "-5" could never be typed.
        if (IsPartialNumber(text) || TryStrToFloat(text, v))
            return;
        {
            // setText would emit textChanged and enter this handler again from within itself. The
            // block ends with the inner scope, before the text is selected.
            const QSignalBlocker block(EditSelectedBy);
            EditSelectedBy->setText(QStringLiteral("0"));
        }
        // With the 0 selected, the next key typed replaces it.
        EditSelectedBy->selectAll();
        MessageBox(Handle(), "Value should be a valid number.", "Error!", MB_OK | MB_ICONERROR);
    });

    // The grid's events are plain callbacks, not Qt signals. key is taken by reference, so a
    // handler can change the code that its caller goes on with.
    StringGrid1->OnKeyDown = [this](QObject *, int &key, TShiftState shift) { StringGrid1KeyDown(key, shift); };
    StringGrid1->OnKeyUp = [this](QObject *, int &key, TShiftState shift) { StringGrid1KeyUp(key, shift); };
    StringGrid1->OnSetEditText = [this](QObject *, int col, int row, const std::string &text) {
        StringGrid1SetEditText(col, row, text);
    };
    StringGrid1->OnEditDone = [this](QObject *, int col, int row, const std::string &text) {
        StringGrid1EditDone(col, row, text);
    };
    StringGrid1->OnMouseDown = [this](QObject *, TMouseButton button, TShiftState, int x, int y) {
        StringGrid1MouseDown(button, x, y);
    };
    StringGrid1->OnMouseMove = [this](QObject *, TShiftState shift, int x, int y) {
        StringGrid1MouseMove(shift, x, y);
    };
    StringGrid1->OnClick = [this](QObject *) { StringGrid1->Invalidate(); };
    StringGrid1->OnSelectCell = [this](QObject *, int, int, bool &) { StringGrid1->Invalidate(); };
}

// ---------------------------------------------------------------- the value check

bool TFormTBMain::IsReadOnlyTable(const KR5Table *table)
{
    // A null table counts as not read-only, so a false result alone doesn't mean that there is a
    // table to edit. Callers that go on to use the table test the pointer as well.
    return table && (table->header.kind == KR5Map::kKindRLXTrim || table->header.kind == KR5Map::kKindKR5Trim);
}

// Checks and corrects in one step: value is changed in place to the nearest limit. With limits of
// 10 and 20, a 25 becomes 20 and the result is still true. False is returned only for infinity and
// NaN, which have no sensible nearest limit.
bool TFormTBMain::CheckCellValue(const KR5Table &table, double &value) const
{
    if (!std::isfinite(value))
        return false;
    // Zero is a legal entry in a target lambda table even where the limits would exclude it, so it
    // has to be let through before the clamp would raise it to the minimum.
    if (table.header.kind == KR5Map::kKindRLXTargetLambda && value == 0.0)
        return true;
    const auto [minimum, maximum] = GetTableValueLimits(table.header, map->deviceType, &map->boostConfig);
    value = std::clamp(value, minimum, maximum);
    return true;
}

// The one way into the map for the edits here. Row and column are grid positions, where 0 is the
// header, so data starts at 1. On false neither the map, the grid cell nor mapChanged has been
// touched by this method; callers ignore the result and go on with the next cell.
bool TFormTBMain::StoreCell(int row, int column, double value)
{
    if (!currentTable || !currentTable->xAxis || row < 1 || column < 1)
        return false;
    if (!CheckCellValue(*currentTable, value))
        return false;
    // The x axis count is passed along as the number of columns in a row. This call takes the
    // 1-based grid position, whereas GetTableCellValue below counts from 0, hence the two
    // subtractions there.
    if (!SetTableCellValue(*map, *currentTable, row, column, currentTable->xAxis->count, value))
        return false;
    // The value is read back from the map and not taken from the argument, since the map's coding
    // may round it. SetCell takes the column first, the opposite of StoreCell.
    StringGrid1->SetCell(column, row, FloatToStr(GetTableCellValue(*map, *currentTable, row - 1, column - 1)));
    mapChanged = true;
    return true;
}

// Gives (column, row) pairs, column by column, clipped to the data cells. A selection that also
// covers the headers yields just its data part, and one wholly inside the headers yields an empty
// list. Mind the order when passing a pair to StoreCell, which wants the row first.
std::vector<std::pair<int, int>> TFormTBMain::SelectedCells() const
{
    std::vector<std::pair<int, int>> cells;
    const TGridRect s = StringGrid1->GetSelection();
    const int right = std::min(s.Right, StringGrid1->GetColCount() - 1);
    const int bottom = std::min(s.Bottom, StringGrid1->GetRowCount() - 1);
    for (int c = std::max(1, s.Left); c <= right; ++c)
        for (int r = std::max(1, s.Top); r <= bottom; ++r)
            cells.emplace_back(c, r);
    return cells;
}

// ---------------------------------------------------------------- keys and typing

void TFormTBMain::StringGrid1KeyDown(int &key, TShiftState)
{
    // A key the cell editor passed on (an arrow up or down, a page key,
    // Insert) leaves the cell: the typed value is stored before the grid
    // moves or acts, and the focus stays in the grid.
    if (StringGrid1->GetEditorMode())
        CommitCellEdit();
    if (!currentTable || IsReadOnlyTable(currentTable))
        return;
    // The last range runs over the virtual key codes from End to Down, which takes in Home and the
    // four arrows. They are handled like typing: the key stays as it is for the grid to act on.
    const bool typing = (key >= '0' && key <= '9') || (key >= vk::Numpad0 && key <= vk::Numpad0 + 9) ||
                        key == vk::OemMinus || key == vk::Subtract || key == vk::OemPeriod || key == vk::Decimal ||
                        key == vk::Back || (key >= vk::End && key <= vk::Down);
    if (typing) {
        // Editing is allowed only from this key press until StringGrid1KeyUp or
        // StringGrid1EditDone clears the option again, so the grid doesn't stay in editing mode
        // between keys.
        StringGrid1->Options |= goEditing;
        return;
    }
    // Page Up adds 1 to each selected cell, Page Down subtracts 1 and Delete sets 0. set tells the
    // last case apart, since its result doesn't depend on the old value.
    double step = 0;
    bool set = false;
    switch (key) {
    case vk::Prior: step = 1; break;
    case vk::Next: step = -1; break;
    case vk::Delete: set = true; break;
    case vk::Insert:
        ActionSendTable->trigger();
        return;
    case 'G':
        ActionGoToCurrentCellExecute();
        // The key has been dealt with here, so it is cleared to keep the grid from acting on it
        // too.
        key = 0;
        return;
    default:
        return;
    }
    // Each cell goes through the limits on its own. Delete on a table whose minimum is above 0
    // therefore leaves that minimum, and Page Up on a cell already at the maximum changes nothing.
    // Stepping skips cells whose text is no number.
    for (auto [c, r] : SelectedCells()) {
        double v = 0;
        if (set)
            StoreCell(r, c, 0);
        else if (TryStrToFloat(StringGrid1->GetCell(c, r), v))
            StoreCell(r, c, v + step);
    }
    ShowTable(currentTable);
    key = 0;
}

// Runs after the editor has taken the key, so the grid's cell text already includes it. The copies
// made here are display only: nothing is stored until StringGrid1EditDone.
void TFormTBMain::StringGrid1KeyUp(int &key, TShiftState)
{
    if (currentTable && !IsReadOnlyTable(currentTable)) {
        // The keypad range from Numpad0 to Subtract covers the digits and the minus. The whole
        // text is copied each time, not the single key, so a digit also brings along a sign or
        // point typed before it.
        const bool copies = (key >= '0' && key <= '9') || (key >= vk::Numpad0 && key <= vk::Subtract) ||
                            key == vk::Back || key == vk::Delete;
        if (copies && StringGrid1->GetEditorMode()) {
            // The other selected cells show what is typed; all of them are
            // stored together when the editing ends.
            const std::string text = StringGrid1->GetCell(StringGrid1->GetCol(), StringGrid1->GetRow());
            // The cell being edited is left out, because its text is the source and its editor is
            // still open.
            for (auto [c, r] : SelectedCells())
                if (c != StringGrid1->GetCol() || r != StringGrid1->GetRow())
                    StringGrid1->SetCell(c, r, text);
            StringGrid1->Invalidate();
        }
    }
    // Done for every released key and whatever the table, as the counterpart to the option set in
    // StringGrid1KeyDown.
    StringGrid1->Options &= ~goEditing;
}

void TFormTBMain::StringGrid1SetEditText(int, int, const std::string &)
{
    // A typed text is only remembered here: it is stored when the editing
    // ends, so a half-typed number never reaches the map.
    if (currentTable && !IsReadOnlyTable(currentTable)) {
        // editTable serves as the mark that a typed value is pending, and as the record of which
        // table it was typed for. Watching starts with it, so that a click or a command elsewhere
        // commits the value first.
        editTable = currentTable;
        WatchTypedValue(true);
    }
}

void TFormTBMain::StringGrid1EditDone(int col, int row, const std::string &text)
{
    // The pending mark and the watch are dropped before anything else. The message box further
    // down takes the focus and runs its own event loop, and must not find a value that still looks
    // uncommitted.
    KR5Table *table = editTable;
    editTable = nullptr;
    WatchTypedValue(false);
    // The editing option was switched on by the key that opened the editor;
    // its release went to the editor. Left on, the Enter that closed the
    // editor would open it again at once.
    StringGrid1->Options &= ~goEditing;
    // Null means nothing was typed. A table other than the one now shown means the text belongs to
    // cells no longer on the screen, so it is discarded and not written into the wrong table.
    if (!table || table != currentTable || col < 1 || row < 1)
        return;
    // Normally just the edited cell is stored. Only if it lies inside a selection of several cells
    // does the value go to all of them, matching what StringGrid1KeyUp has shown while typing.
    std::vector<std::pair<int, int>> targets{{col, row}};
    const TGridRect s = StringGrid1->GetSelection();
    if (s.Contains(col, row) && (s.Left != s.Right || s.Top != s.Bottom))
        targets = SelectedCells();
    // Puts the map's values back into all target cells, not only the edited one, because the
    // others may still show the copied typed text.
    auto showStored = [&] {
        for (auto [c, r] : targets)
            StringGrid1->SetCell(c, r, FloatToStr(GetTableCellValue(*map, *table, r - 1, c - 1)));
        StringGrid1->Invalidate();
    };
    // An emptied cell or a lone sign is taken as giving up: the old values return and no message
    // appears.
    if (IsPartialNumber(text)) {
        showStored();
        return;
    }
    double v = 0;
    if (!TryStrToFloat(text, v)) {
        // The cells are restored before the box opens, so the grid doesn't show the bad text
        // behind it.
        showStored();
        MessageBox(Handle(), "Value should be a valid number.", "Error!", MB_OK | MB_ICONERROR);
        return;
    }
    for (auto [c, r] : targets)
        StoreCell(r, c, v);
    StringGrid1->Invalidate();
}

// Ends an open cell edit and has its text stored. It does nothing when no editor is open, so
// callers needn't know whether a value is pending.
void TFormTBMain::CommitCellEdit()
{
    if (m_committingCell || !StringGrid1->GetEditorMode())
        return;
    // Moving the focus below sends FocusOut to the editor, which TypedValueEvent answers with
    // another call of this method. The flag makes that inner call return at once, so the editor is
    // closed only once.
    m_committingCell = true;
    // The editor hidden while it has the focus would hand it to the next
    // control of the window (the table tree): the grid takes it first.
    QWidget *focus = QApplication::focusWidget();
    if (focus && focus != StringGrid1 && StringGrid1->isAncestorOf(focus))
        StringGrid1->setFocus(Qt::OtherFocusReason);
    // The grid's close hands the text to StringGrid1EditDone, which stores
    // it when one is pending (editTable) and forgets it.
    StringGrid1->SetEditorMode(false);
    m_committingCell = false;
}

// The cell editor is recognised by its place: a line edit whose direct parent is the grid's
// viewport. Other line edits, such as EditSelectedBy, don't match, and null gives false.
bool TFormTBMain::IsCellEditor(const QObject *object) const
{
    return object && qobject_cast<const QLineEdit *>(object) && object->parent() == StringGrid1->viewport();
}

// The filter sits on the application object and so sees the events of every widget, which is why
// it is installed only while a value is pending. The comparison makes repeated calls harmless:
// StringGrid1SetEditText asks for it at each change of the text.
void TFormTBMain::WatchTypedValue(bool on)
{
    if (on == m_watchingTypedValue)
        return;
    m_watchingTypedValue = on;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

// Returns false on every path, so no event is swallowed. The click or shortcut goes on to its
// target after the commit, and the command it starts already finds the new value in the map.
bool TFormTBMain::TypedValueEvent(QObject *watched, QEvent *event)
{
    if (!editTable || !StringGrid1->GetEditorMode()) {
        // Given up without a commit (another table shown, the map replaced).
        if (!editTable)
            WatchTypedValue(false);
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // Anywhere but in the editor: another cell, a header, a tool button
        // (which takes no focus), a menu bar, another window.
        if (watched->isWidgetType() && !IsCellEditor(watched))
            CommitCellEdit();
        break;
    case QEvent::Shortcut:
        // A command's key: stored before the command reads the map.
        CommitCellEdit();
        break;
    case QEvent::FocusOut:
        // Another control took the keys, or a menu or another window did for
        // a while: what its commands read is the stored value.
        if (IsCellEditor(watched))
            CommitCellEdit();
        break;
    default:
        break;
    }
    return false;
}

// ---------------------------------------------------------------- selection by mouse

void TFormTBMain::StringGrid1MouseDown(TMouseButton button, int x, int y)
{
    // Kept for StringGrid1MouseMove, which measures the drag from this point.
    mouseDownX = x;
    mouseDownY = y;
    if (button == TMouseButton::mbLeft) {
        int col = -1, row = -1;
        StringGrid1->MouseToCell(x, y, col, row);
        const int lastCol = StringGrid1->GetColCount() - 1;
        const int lastRow = StringGrid1->GetRowCount() - 1;
        // A click on a header selects data cells only: the corner takes the whole table, a column
        // header its column and a row header its row. The start values of -1 fit none of the
        // branches, and a click on a data cell leaves the selection to the grid.
        if (col == 0 && row == 0)
            StringGrid1->SetSelection({1, 1, lastCol, lastRow});
        else if (row == 0 && col > 0)
            StringGrid1->SetSelection({col, 1, col, lastRow});
        else if (col == 0 && row > 0)
            StringGrid1->SetSelection({1, row, lastCol, row});
    }
    StringGrid1->Invalidate();
}

void TFormTBMain::StringGrid1MouseMove(TShiftState shift, int x, int y)
{
    if (!(shift & ssLeft))
        return;
    // Both distances must exceed 5 before the grid is redrawn, which spares a redraw at each small
    // move. From (100, 100), a move to (108, 103) does nothing; one to (108, 106) redraws and
    // becomes the new starting point.
    if (std::abs(x - mouseDownX) > 5 && std::abs(y - mouseDownY) > 5) {
        StringGrid1->Invalidate();
        mouseDownX = x;
        mouseDownY = y;
    }
}

void TFormTBMain::ActionSelectAllExecute()
{
    // Without the focus on the grid the command does nothing, so it can't change the selection
    // while the user works in another control.
    if (!StringGrid1->hasFocus())
        return;
    StringGrid1->SetSelection({1, 1, StringGrid1->GetColCount() - 1, StringGrid1->GetRowCount() - 1});
    StringGrid1->Invalidate();
}

// ---------------------------------------------------------------- clipboard

void TFormTBMain::ActionCopyExecute()
{
    if (StringGrid1->hasFocus()) {
        const TGridRect s = StringGrid1->GetSelection();
        std::string text;
        for (int r = s.Top; r <= s.Bottom; ++r) {
            // Separators go between rows and between cells, with none at the end, so the text
            // holds exactly as many lines as the selection has rows.
            if (r > s.Top)
                text += "\r\n";
            for (int c = s.Left; c <= s.Right; ++c) {
                if (c > s.Left)
                    text += "\t";
                const std::string cell = StringGrid1->GetCell(c, r);
                // An empty cell is written as one space to hold its place. A row of 1, empty, 3
                // becomes "1\t \t3"; without the space SplitRuns would merge the two tabs and the
                // 3 would be pasted one column too far left. ParsePaste skips such a space without
                // touching the cell.
                text += cell.empty() ? " " : cell;
            }
        }
        QApplication::clipboard()->setText(FromCp1252(text));
    } else if (MemoNotes1->hasFocus() || MemoNotes2->hasFocus()) {
        (MemoNotes1->hasFocus() ? MemoNotes1 : MemoNotes2)->copy();
    }
}

// Turns the clipboard text into pasteCells, indexed as column then row and counted from the top
// left cell of the selection. It changes neither grid nor map; the two paste commands read the
// result right after the call, while the selection is still the same.
bool TFormTBMain::ParsePaste(const std::string &clipboard)
{
    const std::string text = clipboard.substr(0, std::min(clipboard.size(), kPasteLimit));
    const TGridRect s = StringGrid1->GetSelection();
    // With a single cell selected the paste may spread to the edge of the grid. With a block
    // selected, only the cells inside it receive values.
    const bool block = s.Left != s.Right || s.Top != s.Bottom;
    // The room from the selection's first cell to the grid's edge. With 17 columns and the
    // selection starting at column 5, there are 12, so the offsets 0 to 11 are valid.
    pasteColumnCapacity = std::max(0, StringGrid1->GetColCount() - s.Left);
    pasteRowCapacity = std::max(0, StringGrid1->GetRowCount() - s.Top);
    // Every place starts as kEmptyPaste, which means that the clipboard has nothing for that cell.
    // A number that equals this mark would count as nothing too.
    pasteCells.assign(static_cast<size_t>(pasteColumnCapacity),
                      std::vector<double>(static_cast<size_t>(pasteRowCapacity), kEmptyPaste));
    // Both characters are separators, so either style of line end works. Blank lines vanish, and
    // the lines after them move up.
    const std::vector<std::string> lines = SplitRuns(text, "\r\n");
    int lastValues = 0;
    for (size_t r = 0; r < lines.size(); ++r) {
        const std::vector<std::string> values = SplitRuns(lines[r], "\t");
        lastValues = static_cast<int>(values.size());
        for (size_t c = 0; c < values.size(); ++c) {
            if (values[c] == " ")
                continue;
            // Values beyond the grid are dropped one by one; this test also protects the index
            // into pasteCells below.
            if (static_cast<int>(c) >= pasteColumnCapacity || static_cast<int>(r) >= pasteRowCapacity)
                continue;
            const int col = s.Left + static_cast<int>(c);
            const int row = s.Top + static_cast<int>(r);
            if (block && !s.Contains(col, row))
                continue;
            double v = 0;
            // Text that is no finite number leaves the mark in place, so that cell keeps its old
            // value while its neighbours are still pasted.
            if (TryStrToFloat(values[c], v) && std::isfinite(v))
                pasteCells[c][r] = v;
        }
    }
    pasteRows = static_cast<int>(lines.size());
    pasteColumns = lastValues;
    return true;
}

void TFormTBMain::ActionPasteExecute()
{
    const std::string clip = ToCp1252(QApplication::clipboard()->text());
    // With the focus in one of the two notes boxes, the text is inserted there unparsed. With the
    // focus anywhere else, nothing happens.
    if (!StringGrid1->hasFocus()) {
        if (MemoNotes1->hasFocus() || MemoNotes2->hasFocus())
            (MemoNotes1->hasFocus() ? MemoNotes1 : MemoNotes2)->insertPlainText(FromCp1252(clip));
        return;
    }
    if (!currentTable || IsReadOnlyTable(currentTable))
        return;
    ParsePaste(clip);
    const TGridRect s = StringGrid1->GetSelection();
    // Walks the whole room and relies on the mark to pass over cells without a value. Offsets that
    // fall on a header are refused by StoreCell.
    for (int c = 0; c < pasteColumnCapacity; ++c)
        for (int r = 0; r < pasteRowCapacity; ++r)
            if (pasteCells[c][r] != kEmptyPaste)
                StoreCell(s.Top + r, s.Left + c, pasteCells[c][r]);
    StringGrid1->Invalidate();
}

void TFormTBMain::PasteArithmetic(PasteOp op)
{
    const std::string clip = ToCp1252(QApplication::clipboard()->text());
    if (!StringGrid1->hasFocus()) {
        if (MemoNotes1->hasFocus() || MemoNotes2->hasFocus())
            (MemoNotes1->hasFocus() ? MemoNotes1 : MemoNotes2)->insertPlainText(FromCp1252(clip));
        return;
    }
    if (!currentTable || IsReadOnlyTable(currentTable))
        return;
    ParsePaste(clip);
    const TGridRect s = StringGrid1->GetSelection();
    for (int c = 0; c < pasteColumns && c < pasteColumnCapacity && s.Left + c < StringGrid1->GetColCount(); ++c) {
        for (int r = 0; r < pasteRows && r < pasteRowCapacity && s.Top + r < StringGrid1->GetRowCount(); ++r) {
            const double p = pasteCells[c][r];
            double v = 0;
            // Arithmetic needs both sides: a place without a pasted number, or a cell whose text
            // is no number, is left alone.
            if (p == kEmptyPaste || !TryStrToFloat(StringGrid1->GetCell(s.Left + c, s.Top + r), v))
                continue;
            double result = v;
            // v is the cell and p the pasted number. For a cell of 40 and a pasted 10, Add gives
            // 50, Subtract 30, Multiply 400 and PercentOf 4. StoreCell then applies the limits.
            switch (op) {
            case PasteOp::Add: result = v + p; break;
            case PasteOp::Subtract: result = v - p; break;
            case PasteOp::Multiply: result = p * v; break;
            case PasteOp::PercentOf: result = p * 0.01 * v; break;
            }
            StoreCell(s.Top + r, s.Left + c, result);
        }
    }
    StringGrid1->Invalidate();
}

// ---------------------------------------------------------------- edit selected

bool TFormTBMain::EditSelected(const std::string &op, double operand, bool percent)
{
    if (!currentTable)
        return false;
    // All results are worked out before the first one is stored. A false return, or the
    // EConvertError that StrToFloat throws for an unreadable cell, therefore leaves every cell as
    // it was.
    std::vector<std::pair<std::pair<int, int>, double>> results;
    for (auto [c, r] : SelectedCells()) {
        const double v = StrToFloat(StringGrid1->GetCell(c, r));
        double result = v;
        // For a cell of 200 and an operand of 10, the four operators give 210, 190, 2000 and 20.
        // With percent they give 220, 180, 20 and 2000: plus and minus change the cell by that
        // share of itself, times takes the share, and division divides by 0.1.
        if (op == "+")
            result = percent ? v + v * operand * 0.01 : v + operand;
        else if (op == "-")
            result = percent ? v - v * operand * 0.01 : v - operand;
        else if (op == "*")
            result = percent ? v * operand * 0.01 : v * operand;
        else if (op == "/") {
            const double divisor = percent ? operand * 0.01 : operand;
            if (divisor == 0.0)
                return false;
            result = v / divisor;
        } else {
            return false;
        }
        // Catches an overflow here, before storing. StoreCell would refuse such a value too, but
        // only after other cells had been changed.
        if (!std::isfinite(result))
            return false;
        results.push_back({{c, r}, result});
    }
    StoreAll(results);
    return true;
}

// Writes a finished set of results, keyed by (column, row), hence the swap for StoreCell. Callers
// compute the whole set first, so none of their results depends on a cell already changed in the
// same pass.
void TFormTBMain::StoreAll(const std::vector<std::pair<std::pair<int, int>, double>> &values)
{
    for (const auto &[cell, value] : values)
        StoreCell(cell.second, cell.first, value);
    if (currentTable)
        ShowTable(currentTable);
}

void TFormTBMain::ActionEditSelectedExecute()
{
    auto dialog = std::make_unique<TFormEditSelected>(this);
    if (!currentTable || IsReadOnlyTable(currentTable))
        return;
    if (dialog->ShowModal() != mrOk)
        return;
    // The conversion error can come from the operand or from any selected cell. Both end in the
    // same message, before any cell is stored.
    try {
        const double operand = StrToFloat(ToCp1252(dialog->EditValue->text()));
        if (!EditSelected(ToCp1252(dialog->ComboBoxOperator->currentText()), operand,
                          dialog->CheckBoxPercent->isChecked()))
            MessageBox(Handle(), "The result is not a valid number (a division by 0?); no cell was changed.", "Error!",
                       MB_OK | MB_ICONERROR);
    } catch (const EConvertError &e) {
        MessageBox(Handle(), e.what(), "Error", MB_OK | MB_ICONERROR);
    }
    if (currentTable)
        ShowTable(currentTable);
}

void TFormTBMain::ButtonDoItClick()
{
    if (!currentTable)
        return;
    try {
        const double operand = StrToFloat(ToCp1252(EditSelectedBy->text()));
        // A false result is ignored, so a division by 0 is as silent here as an unreadable
        // operand.
        EditSelected(ToCp1252(ComboBoxOp->currentText()), operand, CheckBoxPercent->isChecked());
    } catch (const EConvertError &) {
        // The quick box stays silent: the cells are left as they were.
    }
}

// ---------------------------------------------------------------- smoothing and interpolation

void TFormTBMain::RunCellAction(void (*action)(TFormTBMain &))
{
    if (!currentTable)
        return;
    // The one place where conversion errors from the cell actions are caught. The action is a
    // plain function pointer, so the lambdas passed in can't capture anything and get the form as
    // their argument.
    try {
        action(*this);
    } catch (const EConvertError &e) {
        MessageBox(Handle(), e.what(), "Error", MB_OK | MB_ICONERROR);
    }
}

namespace {

// A data cell of the grid as a number; header cells and cells beyond the
// grid are no data and raise the conversion error like any other text.
double DataValue(TKVCustomStringGrid &grid, int col, int row)
{
    // The bounds are tested before reading because a header cell can hold a readable number, its
    // axis value, which must not be mixed into the data.
    if (col < 1 || row < 1 || col >= grid.GetColCount() || row >= grid.GetRowCount())
        return StrToFloat("");
    return StrToFloat(grid.GetCell(col, row));
}

} // namespace

// Smooths each selected column on its own when vertical, otherwise each row. line is then the
// fixed index and at the one that moves.
void TFormTBMain::SmoothLines(bool vertical)
{
    // The weight of the cell itself; each neighbour along the line counts once.
    constexpr double w = 2;
    const TGridRect s = StringGrid1->GetSelection();
    std::vector<std::pair<std::pair<int, int>, double>> results;
    const int from = vertical ? s.Left : s.Top, to = vertical ? s.Right : s.Bottom;
    const int first = vertical ? s.Top : s.Left, last = vertical ? s.Bottom : s.Right;
    for (int line = from; line <= to; ++line) {
        auto v = [&](int at) {
            return vertical ? DataValue(*StringGrid1, line, at) : DataValue(*StringGrid1, at, line);
        };
        for (int at = first; at <= last; ++at) {
            double value = 0;
            if (at == first) {
                // The first cell has only the next one to lean on. For 10 followed by 20, it
                // becomes (2 * 10 + 20) / 3, about 13.3.
                value = (w * v(at) + v(at + 1)) / (w + 1);
                // A single cell across: the value with the cell before it wins.
                if (first == last)
                    value = (v(at - 1) + w * v(at)) / (w + 1);
            } else if (at == last) {
                value = (v(at - 1) + w * v(at)) / (w + 1);
            } else {
                // An inner cell uses both neighbours: 10, 20, 60 turns the 20 into (10 + 40 + 60)
                // / 4 = 27.5. The neighbours are the old values, because nothing is stored until
                // all lines are done.
                value = (v(at - 1) + w * v(at) + v(at + 1)) / (w + 2);
            }
            results.push_back({vertical ? std::pair{line, at} : std::pair{at, line}, value});
        }
    }
    StoreAll(results);
}

void TFormTBMain::ActionSmoothVirtExecute()
{
    RunCellAction([](TFormTBMain &f) { f.SmoothLines(true); });
}

void TFormTBMain::ActionSmoothHorizExecute()
{
    RunCellAction([](TFormTBMain &f) { f.SmoothLines(false); });
}

void TFormTBMain::ActionSmoothSelectedExecute()
{
    RunCellAction([](TFormTBMain &f) {
        constexpr double w = 2;
        const TGridRect s = f.StringGrid1->GetSelection();
        const int n = s.Right - s.Left + 1, m = s.Bottom - s.Top + 1;
        std::vector<std::pair<std::pair<int, int>, double>> results;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < m; ++j) {
                const int c = s.Left + i, r = s.Top + j;
                // Keeps the neighbours inside the selection. For three columns the offsets run 0
                // to 1, then -1 to 1, then -1 to 0. With a single column they run 0 to 1, so the
                // column to its right is read as well, though not changed. The rows follow the
                // same rule.
                const int dxFrom = i == 0 ? 0 : -1, dxTo = (i == n - 1 && n > 1) ? 0 : 1;
                const int dyFrom = j == 0 ? 0 : -1, dyTo = (j == m - 1 && m > 1) ? 0 : 1;
                double sum = w * DataValue(*f.StringGrid1, c, r);
                int count = 0;
                for (int dx = dxFrom; dx <= dxTo; ++dx)
                    for (int dy = dyFrom; dy <= dyTo; ++dy)
                        if (dx != 0 || dy != 0) {
                            sum += DataValue(*f.StringGrid1, c + dx, r + dy);
                            ++count;
                        }
                // The divisor follows the number of neighbours used: 8 for an inner cell, 3 at a
                // corner of a larger block. An inner 20 surrounded by eight cells of 10 becomes
                // (40 + 80) / 10 = 12.
                results.push_back({{c, r}, sum / (w + count)});
            }
        }
        f.StoreAll(results);
    });
}

void TFormTBMain::InterpolateLines(bool vertical)
{
    const TGridRect s = StringGrid1->GetSelection();
    const int n = vertical ? s.Bottom - s.Top + 1 : s.Right - s.Left + 1;
    // A line of one cell has nothing to interpolate between.
    if (n < 2)
        return;
    const int from = vertical ? s.Left : s.Top, to = vertical ? s.Right : s.Bottom;
    const int first = vertical ? s.Top : s.Left;
    std::vector<std::pair<std::pair<int, int>, double>> results;
    for (int line = from; line <= to; ++line) {
        // Turns a position along the line into a (column, row) pair, so the rest of the method
        // needn't care about the direction.
        auto cellOf = [&](int k) { return vertical ? std::pair{line, first + k} : std::pair{first + k, line}; };
        std::vector<double> x(static_cast<size_t>(n)), y(static_cast<size_t>(n));
        std::vector<bool> readable(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) {
            const auto [c, r] = cellOf(k);
            // The axis values come from the header cells, row labels in column 0 or column labels
            // in row 0. Spacing on the axis thus counts, not just the number of cells between.
            const std::string axis = vertical ? StringGrid1->GetCell(0, r) : StringGrid1->GetCell(c, 0);
            readable[k] = TryStrToFloat(axis, x[k]) && TryStrToFloat(StringGrid1->GetCell(c, r), y[k]);
        }
        // Non-zero readable cells are the fixed points, and zeros are gaps to be filled. p is the
        // fixed point at or before j; it starts at the first cell, which serves as one even when
        // it holds 0.
        int p = 0;
        for (int j = 0; j < n; ++j) {
            if (j > 0 && readable[j] && y[j] != 0)
                p = j;
            int q = n - 1;
            // q becomes the next fixed point after p. If there is none, it stays at the last cell,
            // so a trailing gap runs towards whatever that cell holds.
            for (int k = p + 1; k < n; ++k)
                if (readable[k] && y[k] != 0) {
                    q = k;
                    break;
                }
            if (p == n - 1)
                q = p;
            double value = 0;
            // When the cell or either end can't be read, the value stays 0, which StoreCell then
            // brings within the limits.
            if (readable[j] && readable[p] && readable[q]) {
                // Equal axis values would divide by zero, and p and q can be the same cell, so the
                // slope is 0 there. For an axis of 1000, 2000, 3000 and cells 10, 0, 30, the
                // middle becomes 10 + 1000 * (20 / 2000) = 20 and the ends keep their values.
                const double slope = x[q] == x[p] ? 0.0 : (y[q] - y[p]) / (x[q] - x[p]);
                value = y[p] + (x[j] - x[p]) * slope;
            }
            results.push_back({cellOf(j), value});
        }
    }
    StoreAll(results);
}

void TFormTBMain::ActionInterpHorizExecute()
{
    RunCellAction([](TFormTBMain &f) { f.InterpolateLines(false); });
}

void TFormTBMain::ActionInterpVirtExecute()
{
    RunCellAction([](TFormTBMain &f) { f.InterpolateLines(true); });
}

void TFormTBMain::ActionInterpSelectedExecute()
{
    RunCellAction([](TFormTBMain &f) {
        // The vertical pass reads the cells as the map keeps them after the
        // horizontal one.
        f.InterpolateLines(false);
        // Where 0 is within the limits, four corners are enough to fill a block. With evenly
        // spaced axes and corners 10, 20 above 30, 40 in a 3 by 3 block, the first pass gives 15
        // and 35 in the outer rows and leaves the middle row at 0. This pass then fills it with
        // 20, 25, 30.
        f.InterpolateLines(true);
    });
}
