/*
 * Checks what TPanelConfig shows on opening, when it passes settings back, and which picture files
 * it accepts. FakeDefaults takes the place of the gauge defaults and logs its setter calls, while
 * the font, open-file and message box hooks answer prompts that would otherwise wait for a user.
 * Picture tests write encoded or deliberately damaged files to temporary directories and load them
 * through the dialog. Modal runs are answered by a zero-delay timer, which has to be queued before
 * the blocking call starts.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QCheckBox>
#include <QPushButton>
#include <QTimer>

#include <jpeglib.h>

#include "controls/gauges/TGDIplusEditorPanel.h"
#include "controls/gauges/dialogs/DialogSupport.h"
#include "platform/canvas/PictureFile.h"
#include "controls/gauges/dialogs/TPanelConfig.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/forms/TColorBox.h"
#include "tests/support/TestEnvironment.h"

namespace {

// The panel's defaults, recording every call in order.
struct FakeDefaults : IPanelGaugeDefaults {
    TColor background = 0, border = 0xFFFFFF, shade = 0xC0C0C0;
    TFont title, label;
    // Null means there is no default picture. GetDefaultBitmap lends this pointer out, so it is
    // valid only until the next SetDefaultBitmap.
    std::unique_ptr<TBitmap> bitmap;
    std::vector<std::string> calls;

    TColor GetDefaultBackgroundColor() const override { return background; }
    TColor GetDefaultBorderColor() const override { return border; }
    TColor GetDefaultShadeColor() const override { return shade; }
    const TFont &GetDefaultTitleFont() const override { return title; }
    const TFont &GetDefaultLabelFont() const override { return label; }
    const TBitmap *GetDefaultBitmap() const override { return bitmap.get(); }
    void SetDefaultTitleFont(const TFont &f) override
    {
        title = f;
        calls.push_back("title");
    }
    void SetDefaultLabelFont(const TFont &f) override
    {
        label = f;
        calls.push_back("label");
    }
    void SetDefaultBackgroundColor(TColor c) override
    {
        background = c;
        calls.push_back("background");
    }
    void SetDefaultBorderColor(TColor c) override
    {
        border = c;
        calls.push_back("border");
    }
    void SetDefaultShadeColor(TColor c) override
    {
        shade = c;
        calls.push_back("shade");
    }
    void SetDefaultBitmap(const TBitmap *b) override
    {
        // Stores a copy, so the caller's bitmap may go away afterwards. Null clears the picture
        // and is logged under its own name, which lets a test tell clearing from setting.
        bitmap = b ? std::make_unique<TBitmap>(*b) : nullptr;
        calls.push_back(b ? "bitmap" : "no bitmap");
    }
};

// Answers message boxes with IDOK and keeps their texts for as long as it lives. The hook captures
// this, so the object must stay where it was built, and nested catchers must end in reverse order
// for the previous hook to come back correctly.
struct BoxCatcher {
    std::vector<std::string> texts;
    MessageBoxHook previous;
    BoxCatcher()
    {
        previous = SetMessageBoxHook([this](std::string_view text, std::string_view, unsigned) {
            texts.emplace_back(text);
            return IDOK;
        });
    }
    ~BoxCatcher() { SetMessageBoxHook(previous); }
};

// A small JPEG made with libjpeg itself.
std::string EncodeJpeg(int width, int height)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    // The error manager must be in place before jpeg_create_compress, which can already report
    // errors through it.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    // A null buffer with size 0 makes jpeg_mem_dest allocate the memory itself and enlarge it as
    // needed.
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Picks its defaults from in_color_space, so that field has to be set first.
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < width; ++x) {
            // A gradient of 4 per pixel reaches 252 at x = 63, so widths up to 64 fit a byte
            // without wrapping.
            row[static_cast<size_t>(x) * 3] = static_cast<unsigned char>(x * 4);
            row[static_cast<size_t>(x) * 3 + 1] = 0x80;
            row[static_cast<size_t>(x) * 3 + 2] = static_cast<unsigned char>(info.next_scanline * 4);
        }
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&info, &p, 1);
    }
    // Flushes the remaining data and sets the final buffer and size, so the copy below must come
    // after it.
    jpeg_finish_compress(&info);
    std::string bytes(reinterpret_cast<char *>(buffer), size);
    jpeg_destroy_compress(&info);
    // jpeg_destroy_compress does not release the memory destination's buffer; that is left to the
    // caller.
    free(buffer);
    return bytes;
}

// The same JPEG declaring another size in its frame header (SOF0).
std::string WithDeclaredSize(std::string jpeg, int width, int height)
{
    // The bound keeps i + 8, the last byte written, inside the string.
    for (size_t i = 0; i + 9 < jpeg.size(); ++i) {
        if (static_cast<unsigned char>(jpeg[i]) == 0xFF && static_cast<unsigned char>(jpeg[i + 1]) == 0xC0) {
            // After the two marker bytes come a two-byte length and one precision byte, so height
            // starts at offset 5 and width at 7, high byte first. 60000 is 0xEA60 and is stored as
            // EA 60; 65535 is the most a field can hold. The compressed data stays as it was.
            jpeg[i + 5] = static_cast<char>(height >> 8);
            jpeg[i + 6] = static_cast<char>(height & 0xFF);
            jpeg[i + 7] = static_cast<char>(width >> 8);
            jpeg[i + 8] = static_cast<char>(width & 0xFF);
            return jpeg;
        }
    }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

QString WriteFile(const std::string &name, const std::string &bytes)
{
    const std::filesystem::path path = hxrtest::MakeTempDir("pic") / name;
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned. Binary mode keeps the bytes from being translated.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return QString::fromStdString(path.string());
}

} // namespace

TEST(PanelConfig, OpensWithThePanelsSettings)
{
    TGDIplusEditorPanel panel;
    panel.SetGripShape(gsSquare);
    panel.SetGripSize(12);
    panel.SetGridSpacing(10);
    panel.SetClrBkgrnd(0x202020);
    FakeDefaults defaults;
    defaults.background = 0x0000FF;
    TPanelConfig dialog(nullptr, panel, defaults);
    EXPECT_EQ(dialog.windowTitle(), "Panel Configuration");
    EXPECT_EQ(dialog.ComboBoxShape->currentText(), "Square");
    EXPECT_EQ(dialog.EditSize->text(), "12");
    EXPECT_EQ(dialog.EditSpacing->text(), "10");
    // Edit mode was not set above, so this is the state a new panel starts with.
    EXPECT_TRUE(dialog.EditModeCheckBox->isChecked());
    EXPECT_EQ(dialog.ColorBackground->Selected(), 0x202020);
    EXPECT_EQ(dialog.GaugeBackgroundColor->Selected(), 0x0000FF);
    EXPECT_EQ(dialog.Picture(), nullptr);
}

TEST(PanelConfig, ApplyPushesTheDefaultsInOrderAndCancelKeepsThem)
{
    TGDIplusEditorPanel panel;
    FakeDefaults defaults;
    TBitmap picture(4, 4);
    defaults.bitmap = std::make_unique<TBitmap>(picture);
    TPanelConfig dialog(nullptr, panel, defaults);
    dialog.GaugeShadeColor->UserSelect(0x00FF00);
    // Empties only the dialog's picture and preview; the defaults hear of it when Apply is
    // clicked.
    dialog.ClearBitmap->click();
    EXPECT_TRUE(dialog.Image1->pixmap().isNull());
    // ShowModal blocks, so the clicks are queued first and run inside its event loop. Apply pushes
    // at once, and the Cancel after it does not take the values back.
    QTimer::singleShot(0, &dialog, [&] {
        dialog.ApplyGaugeDefaults->click();
        dialog.Button1->click();
    });
    EXPECT_EQ(dialog.ShowModal(), mrCancel);
    // Comparing the whole list also proves that neither clearing the picture nor cancelling made a
    // call of its own.
    EXPECT_EQ(defaults.calls,
              (std::vector<std::string>{"title", "label", "background", "border", "shade", "no bitmap"}));
    EXPECT_EQ(defaults.shade, 0x00FF00);
    EXPECT_EQ(defaults.bitmap, nullptr);
}

TEST(PanelConfig, FontButtonsEditTheDialogsOwnCopies)
{
    TGDIplusEditorPanel panel;
    FakeDefaults defaults;
    defaults.title.SetName("Times New Roman");
    TPanelConfig dialog(nullptr, panel, defaults);
    // Plays a user who picks Arial and confirms; returning true accepts the change.
    const FontDialogHook previous = SetFontDialogHook([](TFont &f) {
        f.SetName("Arial");
        return true;
    });
    dialog.GaugeTitleFont->click();
    SetFontDialogHook(previous);
    EXPECT_EQ(dialog.TitleFont().GetName(), "Arial");
    // Apply was not clicked, so the new name exists only in the dialog's copy.
    EXPECT_EQ(defaults.title.GetName(), "Times New Roman");
}

TEST(PanelConfig, LoadsBmpAndJpegPictures)
{
    TGDIplusEditorPanel panel;
    FakeDefaults defaults;
    TPanelConfig dialog(nullptr, panel, defaults);
    const QString jpeg = WriteFile("face.jpg", EncodeJpeg(40, 20));
    // The hook replaces the file chooser, so the button click loads this path straight away.
    const TPanelConfig::OpenDialogHook previous = TPanelConfig::SetOpenDialogHook([&] { return jpeg; });
    dialog.BitmapButton->click();
    TPanelConfig::SetOpenDialogHook(previous);
    ASSERT_NE(dialog.Picture(), nullptr);
    EXPECT_EQ(dialog.Picture()->Width(), 40);
    EXPECT_EQ(dialog.Picture()->Height(), 20);
    EXPECT_FALSE(dialog.Image1->pixmap().isNull());

    QImage bmp(8, 6, QImage::Format_RGB32);
    bmp.fill(Qt::red);
    const std::filesystem::path bmpPath = hxrtest::MakeTempDir("bmp") / "face.bmp";
    ASSERT_TRUE(bmp.save(QString::fromStdString(bmpPath.string()), "BMP"));
    // Loads without the chooser and replaces the JPEG held from above, hence the width changes
    // from 40 to 8.
    EXPECT_TRUE(dialog.LoadPicture(QString::fromStdString(bmpPath.string())));
    EXPECT_EQ(dialog.Picture()->Width(), 8);
}

TEST(PanelConfig, DamagedOrHugePicturesAreRefusedWithAMessage)
{
    // libjpeg's error handler used to be able to end the process, a cut-off
    // file decoded into grey, and a declared size was allocated unchecked.
    const std::string good = EncodeJpeg(64, 64);
    // The rows cover data cut in half, a file ending after 30 bytes, declared sizes far beyond the
    // real content, and plain text. The BMP can declare 100000 because its size fields are 32 bits
    // wide, whereas a JPEG field stops at 65535.
    struct Case {
        const char *name;
        std::string bytes;
        const char *expected;
    } cases[] = {
        {"cut.jpg", good.substr(0, good.size() / 2), "is not a valid bitmap or JPEG image"},
        {"header.jpg", good.substr(0, 30), "is not a valid bitmap or JPEG image"},
        {"huge.jpg", WithDeclaredSize(good, 60000, 60000), "is too large (60000 x 60000 pixels)"},
        {"huge.bmp", hxrtest::BmpHeader(100000, 100000), "is too large (100000 x 100000 pixels)"},
        {"text.jpg", "not a picture", "is not a valid bitmap or JPEG image"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TGDIplusEditorPanel panel;
        FakeDefaults defaults;
        // A 3 x 3 picture is there beforehand, so a refused load can be seen to leave it alone.
        defaults.bitmap = std::make_unique<TBitmap>(3, 3);
        TPanelConfig dialog(nullptr, panel, defaults);
        // Created anew for each case, so exactly one text means this load showed one message.
        BoxCatcher boxes;
        EXPECT_FALSE(dialog.LoadPicture(WriteFile(c.name, c.bytes)));
        // Stops the test here if no box appeared, since the lines below index the first text.
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_NE(boxes.texts[0].find(c.expected), std::string::npos) << boxes.texts[0];
        EXPECT_NE(boxes.texts[0].find(c.name), std::string::npos) << boxes.texts[0];
        ASSERT_NE(dialog.Picture(), nullptr); // the picture keeps what it held
        EXPECT_EQ(dialog.Picture()->Width(), 3);
    }
}

TEST(PanelConfig, ThePanelOpensItAndTakesItsSettingsOnOkOnly)
{
    TGDIplusEditorPanel panel;
    panel.SetGripSize(6);
    // Finds the dialog the panel opened and answers it.
    auto answer = [](bool ok) {
        // Fires once the panel's modal loop is running. ok is captured by value because answer has
        // returned by then.
        QTimer::singleShot(0, [ok] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                // The dialog may sit inside a top-level window or be that window itself, so both
                // are tried.
                auto *dialog = top->findChild<TPanelConfig *>();
                if (!dialog)
                    dialog = dynamic_cast<TPanelConfig *>(top);
                // A dialog that exists but is not on screen must not be answered.
                if (!dialog || !dialog->isVisible())
                    continue;
                dialog->EditSize->setText(QStringLiteral("14"));
                dialog->EditModeCheckBox->setChecked(false);
                dialog->GaugeShadeColor->UserSelect(0x00FF00);
                (ok ? dialog->Button3 : dialog->Button1)->click();
                // Leaves the loop after one answer, as the other pointers in the list may no
                // longer be valid once the dialog has closed.
                return;
            }
        });
    };
    // Cancel goes first, with the same edits as the later OK, so the size is still seen as 6
    // before it becomes 14.
    answer(false);
    panel.CallPanelConfig();
    EXPECT_EQ(panel.GetGripSize(), 6) << "Cancel changes nothing";
    EXPECT_TRUE(panel.GetEditMode());
    answer(true);
    panel.CallPanelConfig();
    EXPECT_EQ(panel.GetGripSize(), 14);
    EXPECT_FALSE(panel.GetEditMode());
    // The shade arrives on OK without a click on Apply, and here the panel itself holds the
    // defaults.
    EXPECT_EQ(panel.GetDefaultShadeColor(), 0x00FF00);
}
