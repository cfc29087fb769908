// The print preview's stored arrangement and its default arrangement.
#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <optional>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPrinter>
#include <QScreen>

#include "controls/graph/TAdvancedGraph.h"
#include "platform/bytes/Bytes.h"
#include "platform/canvas/PictureFile.h"
#include "platform/text/Text.h"
#include "platform/trace/Trace.h"
#include "runs/preview/TPreviewForm.h"

namespace {

// Packs four integers into 16 bytes, lowest byte first, in the order left, top, right, bottom. A
// left of 300 (0x12C) becomes 2C 01 00 00 and -1 becomes FF FF FF FF. ReadRect undoes exactly this
// layout, so the two have to change together.
std::array<uint8_t, 16> RectBytes(int l, int t, int r, int b)
{
    std::array<uint8_t, 16> out{};
    const int32_t v[4] = {l, t, r, b};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
            out[i * 4 + k] = static_cast<uint8_t>((static_cast<uint32_t>(v[i]) >> (8 * k)) & 0xFF);
    return out;
}

// Returns false for a value that is missing, unreadable or not exactly 16 bytes long, and then
// leaves out untouched. LoadSettings counts such a rectangle as absent.
bool ReadRect(TRegistry &reg, const std::string &name, TRect &out)
{
    const std::vector<uint8_t> b = reg.TryReadBinary(name).value_or(std::vector<uint8_t>{});
    if (b.size() != 16)
        return false;
    int32_t v[4];
    // The top byte is widened to unsigned before its shift, because a byte of 0x80 or more moved
    // up 24 places does not fit a signed int. The final cast brings negative coordinates back.
    for (int i = 0; i < 4; ++i)
        v[i] = static_cast<int32_t>(b[i * 4] | (b[i * 4 + 1] << 8) | (b[i * 4 + 2] << 16) |
                                    (static_cast<uint32_t>(b[i * 4 + 3]) << 24));
    out = TRect{v[0], v[1], v[2], v[3]};
    return true;
}

void WriteRect(TRegistry &reg, const std::string &name, const QWidget *w)
{
    // Right and bottom are stored as position plus size, one past the last pixel: a widget at x 20
    // that is 100 wide is written as 20 and 120.
    const auto b = RectBytes(w->x(), w->y(), w->x() + w->width(), w->y() + w->height());
    reg.WriteBinaryData(name, b.data(), 16);
}

} // namespace

// Gives null both when the form has no registry key and when the key cannot be opened, so callers
// test the pointer before use. SaveSettings passes true for canCreate, while LoadSettings passes
// false and so can tell a first run from a stored arrangement.
TRegistryPtr TPreviewForm::OpenRegistry(bool canCreate) const
{
    if (RegistryKey.empty())
        return nullptr;
    auto reg = std::make_unique<TRegistry>(HKEY_CURRENT_USER);
    if (!reg->OpenKey(RegistryKey, canCreate))
        return nullptr;
    return reg;
}

// The picture is decoded into a local image and handed over only on success, so after a refusal
// bitmap still holds what the caller had. LoadSettings relies on this to keep the earlier picture.
bool TPreviewForm::LoadLogo(const std::string &fileName, QImage &bitmap)
{
    // Logos are raster pictures only, within the size limits of every
    // picture read from a file; anything else is refused before decoding.
    QImage img;
    const PictureResult result =
        LoadPictureFile(std::filesystem::path(FromCp1252(fileName).toStdString()), img, PictureKinds::AnyRaster);
    if (result.status != PictureStatus::Ok) {
        Trace("TPreviewForm: logo refused: " + fileName + ": " + PictureErrorText(fileName, result));
        return false;
    }
    bitmap = img.convertToFormat(QImage::Format_ARGB32);
    return true;
}

// Writes eight values, and LoadFont accepts a record only when it finds all eight. Adding or
// dropping one here means changing the count there.
void TPreviewForm::SaveFont(const TFont &font, TRegistry &reg)
{
    reg.WriteString("NotesFontName", font.GetName());
    reg.WriteInteger("NotesFontHeight", font.GetHeight());
    reg.WriteBool("NotesFontBold", font.GetStyle() & fsBold);
    reg.WriteBool("NotesFontItalic", font.GetStyle() & fsItalic);
    reg.WriteBool("NotesFontUnderline", font.GetStyle() & fsUnderline);
    reg.WriteBool("NotesFontStrikeOut", font.GetStyle() & fsStrikeOut);
    reg.WriteInteger("NotesFontPitch", 0);
    reg.WriteInteger("NotesFontColor", font.GetColor());
}

// Each value found is applied at once, so a false return can leave font partly changed; callers
// should pass a copy. A value that makes the registry throw ends the reading and also gives false.
bool TPreviewForm::LoadFont(TFont &font, TRegistry &reg)
{
    int found = 0;
    try {
        if (reg.ValueExists("NotesFontName"))
            font.SetName(reg.ReadString("NotesFontName")), ++found;
        if (reg.ValueExists("NotesFontHeight"))
            font.SetHeight(reg.ReadInteger("NotesFontHeight")), ++found;
        const std::pair<const char *, TFontStyles> styles[] = {{"NotesFontBold", fsBold},
                                                               {"NotesFontItalic", fsItalic},
                                                               {"NotesFontUnderline", fsUnderline},
                                                               {"NotesFontStrikeOut", fsStrikeOut}};
        for (auto [name, bit] : styles)
            if (reg.ValueExists(name)) {
                // Each flag sets or clears only its own bit, starting from the style as it stands,
                // so the four values can be applied one after another without disturbing each
                // other.
                const TFontStyles st = font.GetStyle();
                font.SetStyle(reg.ReadBool(name) ? (st | bit) : (st & ~bit));
                ++found;
            }
        // The pitch is read and dropped; it matters only for the count, and for rejecting the
        // record when it cannot be read as an integer.
        if (reg.ValueExists("NotesFontPitch"))
            reg.ReadInteger("NotesFontPitch"), ++found;
        if (reg.ValueExists("NotesFontColor"))
            font.SetColor(reg.ReadInteger("NotesFontColor")), ++found;
    } catch (const ERegistryException &) {
        return false;
    }
    return found == 8;
}

// Stores the arrangement under the form's key. Zoom returns to 1.0 even when there is no key and
// nothing gets written. Frame rectangles go under names for the current orientation, so the
// portrait and landscape arrangements are kept side by side.
void TPreviewForm::SaveSettings()
{
    Zoom = 1.0;
    TRegistryPtr reg = OpenRegistry(true);
    if (!reg)
        return;
    if (RunInfoFrame)
        SaveFont(m_runInfoFont, *reg);
    // The window's placement record: length, flags, show command, minimised
    // and maximised positions, normal rectangle.
    const QRect g = geometry();
    // Eleven 32-bit integers make the 44 bytes named in the first element. The rectangle sits in
    // elements 7 to 10, with right and bottom one past the edge; LoadSettings reads those same
    // positions.
    const int32_t wp[11] = {44, 0, isMaximized() ? 3 : 1, -1, -1, -1, -1,
                            g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    std::array<uint8_t, 44> wpBytes{};
    for (int i = 0; i < 11; ++i)
        for (int k = 0; k < 4; ++k)
            wpBytes[i * 4 + k] = static_cast<uint8_t>((static_cast<uint32_t>(wp[i]) >> (8 * k)) & 0xFF);
    reg->WriteBinaryData("WP", wpBytes.data(), 44);
    reg->WriteBool("LockAspectRatio", LockAspectRatio->isChecked());
    // Landscape is taken from the printer before the prefix below is chosen from it, so the flag
    // and the rectangle names agree. Without a default printer it becomes false and the portrait
    // names are used.
    Landscape = HasDefaultPrinter() && Printer()->pageLayout().orientation() == QPageLayout::Landscape;
    reg->WriteBool("Orientation", Landscape);
    reg->WriteBool("Show Logo 1", ShowLogo1->isChecked());
    reg->WriteBool("Show Logo 2", ShowLogo2->isChecked());
    reg->WriteBool("Show Graph", ShowGraph->isChecked());
    reg->WriteBool("ShowRunInfoTitles", ShowRunInfoTitles);
    reg->WriteBool("ShowRunInfoNotes", ShowRunInfoNotes);
    reg->WriteBool("ShowRunInfoMaxValues", ShowRunInfoMaxValues);
    // Written only once a page has been chosen or an earlier choice was loaded. While the value is
    // absent, LoadSettings falls back to page 1.
    if (NotesPageChosen)
        reg->WriteInteger("Show Notes", ShowNotesPage2->isChecked() ? 2 : 1);
    const std::string prefix = Landscape ? "L" : "P";
    WriteRect(*reg, prefix + "GraphRect", GraphFrame);
    // When the run information frame sits on the second page, its current geometry says nothing
    // about page 1. The remembered page 1 rectangle is stored instead, so that position survives.
    if (PanelOf(RunInfoFrame) == PagePanels[1]) {
        const TRect &r = RunInfoPage1Rect;
        const auto b = RectBytes(r.Left, r.Top, r.Right, r.Bottom);
        reg->WriteBinaryData(prefix + "NotesRect", b.data(), 16);
    } else {
        WriteRect(*reg, prefix + "NotesRect", RunInfoFrame);
    }
    // The rectangle names count the logos from 0 while the file names below count from 1:
    // Logo1Frame belongs to Logo0Rect and Logo1Name. LoadSettings uses the same pairing, and
    // existing stored values depend on it.
    WriteRect(*reg, prefix + "Logo0Rect", Logo1Frame);
    WriteRect(*reg, prefix + "Logo1Rect", Logo2Frame);
    reg->WriteString("Logo1Name", Logo1FileName);
    reg->WriteString("Logo2Name", Logo2FileName);
}

// Applies a stored rectangle to a frame within the present print area. A width or height larger
// than the area is cut to it, and a smaller one is kept but never goes below 10 pixels, so a
// collapsed frame can still be seen.
void TPreviewForm::PlaceFrame(TFrameDraw2 *frame, const TRect &stored)
{
    const TRect &pr = PreviewPrintRect;
    int left = frame->x(), top, w, h;
    if (pr.Width() < stored.Width()) {
        w = pr.Width();
        left = pr.Left;
    } else {
        w = std::max(10, stored.Width());
    }
    if (pr.Height() < stored.Height()) {
        h = pr.Height();
        top = pr.Top;
    } else {
        h = std::max(10, stored.Height());
    }
    top = stored.Top;
    // A left edge that leaves room for the frame is kept, or replaced by the area's left when it
    // is zero or negative. Otherwise the frame is pushed against the right side: with an area from
    // 20 to 620 and a frame 200 wide stored at 500, 500 is not below 400, so left becomes 620 -
    // 200 - 1 = 419.
    if (stored.Left < pr.Width() - w)
        left = stored.Left > 0 ? stored.Left : pr.Left;
    else
        left = pr.Right - w - 1;
    frame->setGeometry(left, top, w, h);
}

// Restores in a fixed order: font, window, orientation, visibility, logos, notes page, and the
// frame rectangles last, since the earlier steps can resize or move the frames. A form without a
// key is left as it is, while a key that does not open gives the default arrangement.
void TPreviewForm::LoadSettings()
{
    if (RegistryKey.empty())
        return;
    TRegistryPtr reg = OpenRegistry(false);
    if (!reg) {
        UpdatePrintRect();
        RestoreDefaults1Click();
        return;
    }
    // Reading goes into a copy because LoadFont may fail halfway; m_runInfoFont changes only when
    // the record is complete.
    TFont font = m_runInfoFont;
    if (LoadFont(font, *reg)) {
        m_runInfoFont = font;
    } else {
        // An incomplete font record gives the window's font.
        m_runInfoFont.SetName("Arial");
        m_runInfoFont.SetHeight(-11);
        m_runInfoFont.SetStyle(0);
        m_runInfoFont.SetColor(clBlack);
    }
    MeasureLineHeight();

    // A value of another type, or one that does not read, counts as missing.
    const std::vector<uint8_t> wp = reg->TryReadBinary("WP").value_or(std::vector<uint8_t>{});
    // A form embedded in a parent is not positioned here, as its geometry belongs to the parent.
    if (wp.size() == 44 && !parentWidget()) {
        auto at = [&](int i) {
            return static_cast<int32_t>(wp[i * 4] | (wp[i * 4 + 1] << 8) | (wp[i * 4 + 2] << 16) |
                                        (static_cast<uint32_t>(wp[i * 4 + 3]) << 24));
        };
        // QRect takes its bottom right corner as the last pixel inside, hence the -1 on the stored
        // edges: left 100 and right 900 give corners 100 and 899, a width of 800. A rectangle
        // under 100 pixels either way is ignored and the window keeps its present geometry.
        const QRect r(QPoint(at(7), at(8)), QPoint(at(9) - 1, at(10) - 1));
        if (r.width() >= 100 && r.height() >= 100)
            setGeometry(r);
    } else if (!parentWidget()) {
        // Without a usable record the window takes 90 percent of the free screen area, centred. On
        // an area of 1920 by 1040 that is 1728 by 936, offset by 96 and 52.
        if (QScreen *s = QApplication::primaryScreen()) {
            const QRect a = s->availableGeometry();
            const int w = static_cast<int>(a.width() * 0.9), h = static_cast<int>(a.height() * 0.9);
            setGeometry(a.left() + static_cast<int>((a.width() - w) * 0.5),
                        a.top() + static_cast<int>((a.height() - h) * 0.5), w, h);
        }
    }
    const bool lock = reg->TryReadBool("LockAspectRatio").value_or(false);
    // The handler runs only when the stored state differs from the current one, because it takes
    // no target state. The show actions below follow the same pattern.
    if (lock != LockAspectRatio->isChecked())
        LockAspectRatioExecute();
    // This has to come before the rectangle prefix is built from Landscape further down. A stored
    // orientation is skipped when there is no default printer to apply it to.
    if (const auto landscape = reg->TryReadBool("Orientation"); landscape && HasDefaultPrinter())
        SetOrientation(*landscape);
    const std::pair<const char *, QAction *> shows[] = {
        {"Show Logo 1", ShowLogo1}, {"Show Logo 2", ShowLogo2}, {"Show Graph", ShowGraph}};
    for (auto [name, action] : shows)
        if (const auto shown = reg->TryReadBool(name); shown && *shown != action->isChecked()) {
            if (action == ShowLogo1)
                ShowLogo1Click();
            else if (action == ShowLogo2)
                ShowLogo2Click();
            else
                ShowGraphClick();
        }
    for (int which = 1; which <= 2; ++which) {
        const char *value = which == 1 ? "Logo1Name" : "Logo2Name";
        const std::optional<std::string> stored = reg->TryReadString(value);
        if (!stored)
            continue;
        const std::string &name = *stored;
        std::string &fileName = which == 1 ? Logo1FileName : Logo2FileName;
        QImage &bitmap = which == 1 ? Logo1Bitmap : Logo2Bitmap;
        fileName = name;
        // An empty name stands for the built-in picture, so there is no file to load and the
        // bitmap stays.
        if (name.empty())
            continue;
        if (LoadLogo(name, bitmap)) {
            // Gives the frame the picture's proportions for now; a stored logo rectangle read
            // further down replaces this size.
            FitFrameToPicture(bitmap.width(), bitmap.height(), which == 1 ? Logo1Frame : Logo2Frame);
        } else {
            // The built-in picture stays, and so does its empty name.
            fileName.clear();
            const QString text = Text(121, "Unable to load logo file") + QStringLiteral(": ") + FromCp1252(name) +
                                 QStringLiteral("\r\n") + Text(122, "Logo ") + QString::number(which);
            // A ShowMessage callback, when set, receives the text in place of the message box.
            if (ShowMessage)
                ShowMessage(text, Text(123, "Logo"));
            else
                QMessageBox::warning(this, Text(123, "Logo"), text);
        }
    }
    ShowRunInfoNotes = reg->TryReadBool("ShowRunInfoNotes").value_or(true);
    ShowRunInfoTitles = reg->TryReadBool("ShowRunInfoTitles").value_or(true);
    ShowRunInfoMaxValues = reg->TryReadBool("ShowRunInfoMaxValues").value_or(true);
    if (const auto stored = reg->TryReadInteger("Show Notes")) {
        // Marks the page as chosen, so the next SaveSettings writes the value back.
        NotesPageChosen = true;
        const int page = *stored;
        if (page == 1 && !ShowNotesPage1->isChecked()) {
            // The second page is used only if the frame is not hidden itself. isVisibleTo answers
            // this even before the form is on screen, where isVisible would give false.
            ShowNotesPage1Click(false);
        } else if (page == 2 && !ShowNotesPage2->isChecked() && RunInfoFrame->isVisibleTo(RunInfoFrame->parentWidget())) {
            ShowNotesPage2Click(false);
            RunInfoFrame->setGeometry(RunInfoFrame->x(), 0, RunInfoFrame->width(), std::max(10, DrawRunInfoOnFrame()));
            CenterFrame(RunInfoFrame);
        }
    } else {
        ShowNotesPage1->setChecked(true);
    }

    const std::string prefix = Landscape ? "L" : "P";
    // Any of the four rectangles that is missing clears this flag, and the default arrangement
    // then replaces what was placed.
    bool complete = true;
    TRect r;
    if (ReadRect(*reg, prefix + "GraphRect", r)) {
        PlaceFrame(GraphFrame, r);
    } else {
        complete = false;
        const int w = PagePanels[0]->width();
        GraphFrame->resize(Landscape ? w : static_cast<int>(0.75 * w), GraphFrame->height());
        if (Graph)
            CorrectFrameAspect(Graph->width(), Graph->height(), GraphFrame);
    }
    if (ReadRect(*reg, prefix + "Logo0Rect", r))
        PlaceFrame(Logo1Frame, r);
    else
        complete = false;
    if (ReadRect(*reg, prefix + "Logo1Rect", r))
        PlaceFrame(Logo2Frame, r);
    else
        complete = false;
    if (ReadRect(*reg, prefix + "NotesRect", r)) {
        // With the frame already on the second page, the stored rectangle is only remembered for
        // page 1 and the frame is not moved.
        if (PanelOf(RunInfoFrame) == PagePanels[1]) {
            RunInfoPage1Rect = r;
        } else {
            PlaceFrame(RunInfoFrame, r);
            // The text is measured after the frame has its restored width. If the frame shares a
            // page with the graph and is too low for the text, it moves to the second page: 200
            // pixels of frame against 260 of text is enough to trigger this.
            const int textHeight = DrawRunInfoOnFrame();
            if (PanelOf(GraphFrame) == PanelOf(RunInfoFrame) && RunInfoFrame->height() < textHeight) {
                ShowNotesPage2Click(false);
                RunInfoFrame->setGeometry(RunInfoFrame->x(), 0, RunInfoFrame->width(), std::max(10, textHeight));
                CenterFrame(RunInfoFrame);
            }
        }
    } else {
        complete = false;
    }
    reg.reset();
    // The frames were moved directly, not by the panels' scaling. Folding the new geometry into
    // the records keeps the next resize from putting the frames back where they were.
    for (auto *p : PagePanels)
        if (p->HasRecords())
            p->RefreshSizes(p);
    // One missing rectangle also discards the logos and the font read above, since
    // RestoreDefaults1Click clears both file names and sets its own font. Defaults are sized from
    // PreviewPrintRect, so UpdatePrintRect goes first.
    if (!complete) {
        UpdatePrintRect();
        RestoreDefaults1Click();
    }
}

// Works from the top of the page down: switch visibility, size the logos, give the graph a share
// of the remaining height, then see whether the notes fit in the rest. Visibility has to be
// settled first because hidden frames take no height.
void TPreviewForm::RestoreDefaults1Click()
{
    Logo1FileName.clear();
    Logo2FileName.clear();
    if (LockAspectRatio->isChecked()) {
        LockAspectRatio->setChecked(false);
        CheckBox1->setChecked(false);
    }
    if (ShowLogo2->isChecked())
        ShowLogo2Click();
    if (!ShowLogo1->isChecked())
        ShowLogo1Click();
    const TRect &pr = PreviewPrintRect;
    // Both logos get the built-in picture, including the hidden second one, so showing it later
    // does not bring back an old file. The size is capped 2 pixels inside the print area before
    // the proportions are corrected.
    for (auto [frame, logo] : {std::pair{Logo1Frame, &Logo1Bitmap}, std::pair{Logo2Frame, &Logo2Bitmap}}) {
        *logo = BuiltInLogo();
        frame->resize(std::min(logo->width(), pr.Width() - 2), std::min(logo->height(), pr.Height() - 2));
        CorrectFrameAspect(logo->width(), logo->height(), frame);
    }
    m_runInfoFont.SetName("Arial");
    m_runInfoFont.SetHeight(-11);
    m_runInfoFont.SetStyle(0);
    m_runInfoFont.SetColor(clBlack);
    MeasureLineHeight();
    // What is left for graph and notes after each visible logo and a gap of 10 pixels. An area
    // 1000 high with one logo of 90 leaves 900.
    int freeHeight = pr.Height();
    for (TFrameDraw2 *logo : {Logo1Frame, Logo2Frame})
        if (logo->isVisibleTo(PagePanels[0]))
            freeHeight -= logo->height() + 10;
    // Without a graph, or with one of zero size, the proportions are 4 to 3, which also keeps the
    // divisions below away from zero.
    const int gw = Graph && Graph->width() > 0 ? Graph->width() : 4;
    const int gh = Graph && Graph->height() > 0 ? Graph->height() : 3;
    if (GraphFrame->isVisibleTo(GraphFrame->parentWidget())) {
        if (GraphFrame->parentWidget() != PagePanels[0]) {
            GraphFrame->setParent(PagePanels[0]);
            // setParent hides a widget, so it has to be shown again after the move to the first
            // page.
            GraphFrame->show();
        }
        // Landscape starts from the height and portrait from the width. With 900 free and a 4 to 3
        // graph, landscape gives 540 by 720 wide if the area allows it; a portrait panel 800 wide
        // gives 720 by 540. Either way 350 remains for the notes.
        if (Landscape) {
            const int h = static_cast<int>(freeHeight * 0.6);
            GraphFrame->resize(std::min(pr.Width() - 2, static_cast<int>(std::lround(static_cast<double>(h) * gw / gh))), h);
        } else {
            const int w = static_cast<int>(PagePanels[0]->width() * 0.9);
            GraphFrame->resize(w, static_cast<int>(static_cast<double>(w) * gh / gw));
        }
        freeHeight -= GraphFrame->height() + 10;
    }
    if (RunInfoFrame->isVisibleTo(RunInfoFrame->parentWidget())) {
        // The notes are put on page 1 at full width first so the text is measured there. They stay
        // if the free height holds the text; with 350 free and 400 of text they go to page 2.
        ShowNotesPage1Click(false);
        RunInfoFrame->resize(pr.Width() - 2, RunInfoFrame->height());
        const int textHeight = DrawRunInfoOnFrame();
        RunInfoFrame->resize(RunInfoFrame->width(), std::max(10, freeHeight));
        if (freeHeight < textHeight)
            ShowNotesPage2Click(false);
        else
            ShowNotesPage1->setChecked(true);
    }
    OrganizeClick();
}
