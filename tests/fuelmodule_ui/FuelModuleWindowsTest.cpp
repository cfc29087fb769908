// The information, error and please-wait windows, opened through the hosts
// on the simulated devices and answered with QTest as a user would.
#include <gtest/gtest.h>

#include <cstring>

#include <QImage>
#include <QLabel>
#include <QPushButton>

#include "fuelmodule/ui/FuelModuleProcedures.h"
#include "fuelmodule/ui/TFormCalibTP.h"
#include "fuelmodule/ui/TFormConfigKR5.h"
#include "fuelmodule/ui/TFormConfigRLX.h"
#include "fuelmodule/ui/TFormDeviceInfo.h"
#include "fuelmodule/ui/TFormErrors.h"
#include "fuelmodule/ui/TFormPleaseWait.h"
#include "fuelmodule/ui/TFormUpdateFirmware.h"
#include "controls/gauges/TKVGradProgressBar.h"
#include "tests/fuelmodule_ui/FuelUITestSupport.h"
#include "tests/support/TestEnvironment.h"

using namespace fuelui;

namespace {

std::string Text(const QLabel *label) { return label->text().toStdString(); }

// An identity record whose fields can be recognised in the window. The serial number is shown as
// the six letters and digits, then byte 6, then byte 8 padded to five digits: ABC123, 7 and 00042
// give ABC123700042. Byte 24 stays 0, and its bit 0 is the one the information test checks for the
// controller's calibration.
Bytes IdentityBlock()
{
    Bytes block(256, 0);
    std::memcpy(block.data(), "ABC123", 6);
    block[6] = 7;
    block[8] = 42;
    const double bornOn = 45292.0; // 1 January 2024
    // The date is stored as the eight raw bytes of a double, low byte first, at bytes 16 to 23.
    // memcpy takes over the bit pattern, where a cast would convert the number to an integer.
    uint64_t bits = 0;
    std::memcpy(&bits, &bornOn, 8);
    for (int i = 0; i < 8; ++i)
        block[16 + size_t(i)] = static_cast<uint8_t>(bits >> (8 * i));
    return block;
}

// The 32-byte information record: level at byte 0, model text from byte 4, map type at bytes 20
// and 21 with the low byte first. The text is cut at 16 characters so that it cannot run into the
// map type; a text of full length would have no terminating zero.
Bytes InfoBlock(const char *model, uint16_t mapType)
{
    Bytes info(32, 0);
    info[0] = 1; // compatibility level
    std::memcpy(info.data() + 4, model, std::min<size_t>(std::strlen(model), 16));
    info[20] = static_cast<uint8_t>(mapType);
    info[21] = static_cast<uint8_t>(mapType >> 8);
    return info;
}

void SavePng(QWidget &window, const char *name)
{
    hxrtest::SavePng(window.grab(), QStringLiteral("%1.png").arg(QString::fromLatin1(name)));
}

class FuelWindows : public FuelUITest {
protected:
    // Identity and information records the window can show.
    void InstallRecords(Model model)
    {
        if (model == Model::TuningModule) {
            sim->SetFlash(0x6000, IdentityBlock());
            sim->SetFlash(0x20000, InfoBlock("KR5 Moto 4-cyl", 3));
        } else {
            sim->SetDeviceBlock(2, IdentityBlock());
            sim->SetFlash(0x7000, InfoBlock("RLX-8 Injection", 12));
        }
    }
};

} // namespace

TEST_F(FuelWindows, InformationWindowShowsEachModelsRecords)
{
    struct Case {
        Model model;
        const char *modelText;
        const char *mapType;
        // The firmware version is not part of the records installed here, so the expected text
        // follows from what the simulated device reports by itself.
        const char *firmware;
        const char *png;
    } cases[] = {
        {Model::InjectionController, "RLX-8 Injection", "12", "2.10.261", "fuel_info_controller"},
        {Model::TuningModule, "KR5 Moto 4-cyl", "3", "F.0.2.1A", "fuel_info_tuning_module"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.png);
        ConnectHost(c.model);
        InstallRecords(c.model);
        // What the device tools menu offers for the host: these windows,
        // both configurations and both calibrations (the controller's while
        // its mode word leaves bit 0 clear).
        EXPECT_TRUE(module->HasInfo());
        EXPECT_TRUE(module->HasFirmwareUpdate());
        const bool controller = c.model == Model::InjectionController;
        EXPECT_TRUE(module->HasConfig());
        // The tuning module must offer calibration in any case; for the controller the expected
        // answer is worked out from the block now in the simulator, so the check follows the
        // record.
        EXPECT_EQ(module->HasCalibration(), !controller || (sim->DeviceBlock(2)[24] & 1) == 0);
        ModalScript script;
        std::vector<std::string> shown;
        // Runs while ShowInfo is still waiting inside the modal window. The label texts are copied
        // out for comparison after the window has closed, and the click on Close is what lets
        // ShowInfo return.
        script.Then([&](QWidget *modal) {
            auto *form = qobject_cast<TFormDeviceInfo *>(modal);
            ASSERT_NE(form, nullptr);
            EXPECT_EQ(form->windowTitle(), QStringLiteral("Device Info"));
            shown = {Text(form->LabelSerial), Text(form->LabelBornOn), Text(form->LabelModel),
                     Text(form->LabelMapType), Text(form->LabelFirmwareVersion)};
            // The captions stand left of their values, all readable.
            EXPECT_LT(form->Label1->geometry().right(), form->LabelSerial->geometry().left());
            // A label at least as wide as its size hint shows its text without cutting it off.
            EXPECT_GE(form->LabelModel->width(), form->LabelModel->sizeHint().width());
            SavePng(*form, c.png);
            QTest::mouseClick(form->ButtonClose, Qt::LeftButton);
        });
        EXPECT_EQ(module->ShowInfo(nullptr), 0);
        EXPECT_TRUE(script.Done());
        EXPECT_EQ(shown, (std::vector<std::string>{"ABC123700042", "1/1/2024", c.modelText, c.mapType, c.firmware}));
        // Clears everything away so that the next pass can build the other model. The host is
        // disconnected and released first, the plain pointers to it are reset so that they do not
        // dangle, and the simulated device goes last, once its transitions have ended.
        module->Disconnect();
        module = SmartPointer<IModule>();
        autoHost = nullptr;
        motoHost = nullptr;
        sim->WaitForTransitions();
        sim.reset();
    }
}

TEST_F(FuelWindows, InformationWindowSaysWhyWhenTheDeviceCannotTell)
{
    ConnectHost(Model::InjectionController);
    {
        // A failing identity read: its status is the answer.
        TFormDeviceInfo form;
        // The identity read fails with status 5, and FillKR5Info must hand back that same status.
        // The other fields show dashes, so no value appears that was not read.
        sim->FailCommand(40, 5);
        EXPECT_EQ(FillKR5Info(form, Device(), false), 5);
        EXPECT_EQ(Text(form.LabelSerial), "Failed getting info.");
        EXPECT_EQ(Text(form.LabelBornOn), "--/--/---");
        EXPECT_EQ(Text(form.LabelModel), "----------");
        EXPECT_EQ(Text(form.LabelMapType), "-----");
        EXPECT_EQ(Text(form.LabelFirmwareVersion), "-.-.-.-");
    }
    module->Disconnect();
    // A closed device is not treated as an error: the result is 0 and the serial field carries the
    // explanation. The host stays the same in both passes, so the flag alone decides whether the
    // text says KR5 or RLX.
    for (const bool tuningModule : {false, true}) {
        TFormDeviceInfo form;
        EXPECT_EQ(FillKR5Info(form, Device(), tuningModule), 0);
        EXPECT_EQ(Text(form.LabelSerial), tuningModule ? "KR5 not Connected." : "RLX not Connected.");
        EXPECT_EQ(Text(form.LabelFirmwareVersion), "-.-.-.-");
    }
}

TEST_F(FuelWindows, ErrorWindowListsTheModulesErrorsAndClearErrorsClearsThemOnTheDevice)
{
    ConnectHost(Model::TuningModule);
    // The record holds five entries of 8 bytes after a 4-byte start: 4 + 5 * 8 = 44.
    Bytes record(44, 0);
    // Writes the first word of entry k, counted from 1, low byte first. Entry 2 starts at 4 + 8 *
    // 1 = 12 and so fills bytes 12 to 15.
    const auto put = [&](int k, uint32_t word) {
        for (int i = 0; i < 4; ++i)
            record[size_t(4 + 8 * (k - 1) + i)] = static_cast<uint8_t>(word >> (8 * i));
    };
    // Bit 29 marks an entry as present, bits 30 and 31 give its level (3 fatal, 1 medium, 0 low),
    // and the code sits in the low bits. The word here is 0xE000002A and must be shown as 42
    // Fatal.
    put(1, (1u << 29) | (3u << 30) | 42);  // fatal
    put(2, (1u << 29) | (1u << 30) | 117); // medium
    // The code bits are set but bit 29 is clear, so the window must show 0 None and ignore the
    // 0x55. Entry 5 is never written and stays zero, with the same result.
    put(3, 0x00000055);                    // not present
    put(4, (1u << 29) | 9);                // low
    sim->SetRecord(232, record);
    // The error count comes from this channel and not from the record, so it is set to match the
    // three present entries.
    sim->SetChannelValue(195, {3});

    // Opens the window once and returns its contents as the count followed by one line of code and
    // level per entry. It is called before and after clearing, so the second result shows what the
    // device reports by then.
    const auto showErrors = [&](const char *png) {
        std::vector<std::string> rows;
        ModalScript script;
        script.Then([&](QWidget *modal) {
            auto *form = qobject_cast<TFormErrors *>(modal);
            ASSERT_NE(form, nullptr);
            EXPECT_EQ(form->windowTitle(), QStringLiteral("Error Status"));
            rows.push_back(Text(form->LabelErrorCount));
            for (int k = 0; k < TFormErrors::kEntries; ++k)
                rows.push_back(Text(form->LabelErrorCode[size_t(k)]) + " " + Text(form->LabelCodeLevel[size_t(k)]));
            SavePng(*form, png);
            QTest::mouseClick(form->ButtonOK, Qt::LeftButton);
        });
        EXPECT_EQ(module->ShowErrors(nullptr), 0);
        EXPECT_TRUE(script.Done());
        return rows;
    };

    EXPECT_TRUE(module->HasErrorStatus());
    EXPECT_TRUE(module->HasClearErrors());
    EXPECT_EQ(showErrors("fuel_errors"),
              (std::vector<std::string>{"3", "42 Fatal", "117 Medium", "0 None", "9 Low", "0 None"}));

    // Clearing goes through the host, and the window opened next must find both the count and the
    // entries at zero.
    EXPECT_EQ(module->ClearErrors(nullptr), 0);
    EXPECT_EQ(showErrors("fuel_errors_cleared"),
              (std::vector<std::string>{"0", "0 None", "0 None", "0 None", "0 None", "0 None"}));
}

TEST_F(FuelWindows, ErrorWindowIsNotShownWithoutAModuleOrItsRecord)
{
    ConnectHost(Model::TuningModule);
    {
        ModalScript script;
        sim->FailCommand(232, 1); // a one-byte reply: no record
        EXPECT_EQ(module->ShowErrors(nullptr), 0);
        // Gives a window that might open late the time to do so before the check that nothing was
        // shown.
        QTest::qWait(30);
        EXPECT_TRUE(script.boxes.empty()); // nothing at all was shown
    }
    // Without a connection the user gets a box, whereas the failed read above stays silent;
    // ShowErrors returns 0 in both cases.
    module->Disconnect();
    ModalScript script;
    script.Then(ModalScript::ClickBox(QMessageBox::Ok));
    EXPECT_EQ(module->ShowErrors(nullptr), 0);
    EXPECT_EQ(script.boxes, (std::vector<std::string>{"Error|KR5 not found."}));
}

TEST_F(FuelWindows, PleaseWaitShowsTheStatusLinesAndStaysAboveWithoutABorder)
{
    TFormPleaseWait form;
    form.show();
    form.SetStatus("Status: Updating", "Writing devCfg.");
    EXPECT_EQ(Text(form.StaticText3), "Status: Updating");
    EXPECT_EQ(Text(form.StaticText4), "Writing devCfg.");
    // An empty second line must replace the earlier text, not leave it standing.
    form.SetStatus("Status: Writing", "");
    EXPECT_EQ(Text(form.StaticText3), "Status: Writing");
    EXPECT_EQ(Text(form.StaticText4), "");
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(Text(form.StaticText1), "Please wait while data is being written.");
    EXPECT_EQ(Text(form.StaticText2), "Do not disconnect device.");
    // Every line fits the window.
    for (QLabel *line : {form.StaticText1, form.StaticText2, form.StaticText3})
        EXPECT_LE(line->sizeHint().width(), form.width()) << line->objectName().toStdString();
    form.SetStatus("Status: Searching", "Waited 1200 mS.");
    SavePng(form, "fuel_please_wait");

    // Shown again, the status lines start empty.
    form.hide();
    // Showing the window again has to clear the text set before it was hidden, so a new operation
    // does not start with the status of the last one.
    form.show();
    EXPECT_EQ(Text(form.StaticText3), "");
}

TEST_F(FuelWindows, ProgressWindowRangeFollowsTheFraction)
{
    TFormUpdateFirmware form;
    form.show();
    struct Case {
        double fraction;
        // The percentage is cut off, not rounded: 0.999 gives 99, so the bar reads full only from
        // 1.0 on. Values outside the range stay within it, so -0.2 gives 0 and 1.004 gives 100.
        int stop;
    } cases[] = {{0.0, 0}, {0.5, 50}, {0.999, 99}, {1.0, 100}, {1.004, 100}, {-0.2, 0}};
    for (const Case &c : cases) {
        form.SetProgress(c.fraction);
        EXPECT_EQ(form.KVGradProgressBar1->GetRangeStop(), c.stop) << c.fraction;
    }
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Update Firmware"));
    // At 0.4 the highlighted part ends at 40 percent of the width. The pixels compared below lie
    // at 20 and 80 percent, one on each side of that edge, at half height.
    form.SetProgress(0.4);
    SavePng(form, "fuel_update_firmware");
    // The highlighted range covers the left part of the bar, not the right.
    const QImage image = form.KVGradProgressBar1->grab().toImage();
    const QColor left = image.pixelColor(image.width() / 5, image.height() / 2);
    const QColor right = image.pixelColor(image.width() * 4 / 5, image.height() / 2);
    EXPECT_NE(left, right);
}

TEST_F(FuelWindows, OutOfDatePromptAppearsAsARealBoxAndCancelLeavesTheLayout)
{
    MakeDevice(Model::InjectionController, 39); // layout older than firmware 2.10 needs
    const Bytes before = sim->Flash(0x1000, 4);
    // The host is built by hand here because the prompt appears during Connect, so the script has
    // to be ready before that call. module takes hold of the host, and autoHost is a plain pointer
    // to the same object.
    autoHost = new ModuleKR5Auto();
    module = SmartPointer<IModule>(autoHost);
    autoHost->DeviceRecord = {0x0500, 0x10B6, sim->ApplicationPath()};
    ModalScript script;
    script.Then(ModalScript::ClickBox(QMessageBox::Cancel));
    // Cancel declines the update but not the connection: Connect still returns 0, the bytes at
    // 0x1000 are unchanged and the host stays connected.
    EXPECT_EQ(module->Connect(), 0);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(script.boxes, (std::vector<std::string>{"Warning!|RLX config is out of date. Click OK to update it."}));
    EXPECT_EQ(sim->Flash(0x1000, 4), before);
    EXPECT_TRUE(module->IsConnected());
}

TEST_F(FuelWindows, OutOfDatePromptAnsweredOkShowsThePleaseWaitWindowDuringTheUpdate)
{
    MakeDevice(Model::InjectionController, 39);
    autoHost = new ModuleKR5Auto();
    module = SmartPointer<IModule>(autoHost);
    autoHost->DeviceRecord = {0x0500, 0x10B6, sim->ApplicationPath()};
    DeviceBaseKR5::BootloaderClock clock;
    clock.TickMs = [this] { return virtualMs; };
    // Waiting advances the virtual time without a real pause. Processing events here lets the
    // watch timer below fire, and the window repaint, while the update is running inside Connect.
    clock.Wait = [this](uint32_t ms) {
        virtualMs += ms;
        QCoreApplication::processEvents();
    };
    autoHost->SetBootloaderClock(std::move(clock));

    std::vector<std::string> statusLines;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // The window exists only for part of the time, so the pointer is tested on each tick. Only
        // a non-empty line that differs from the last one is kept, which leaves one entry per
        // change of status.
        if (TFormPleaseWait *wait = realUI.PleaseWait(); wait && wait->isVisible()) {
            const std::string line = Text(wait->StaticText3);
            if (!line.empty() && (statusLines.empty() || statusLines.back() != line))
                statusLines.push_back(line);
        }
    });
    watch.start();
    ModalScript script;
    script.Then(ModalScript::ClickBox(QMessageBox::Ok));
    // The result is left unchecked, since this test is about the window and not about the outcome
    // of the update.
    module->Connect();
    EXPECT_TRUE(script.Done());
    EXPECT_FALSE(statusLines.empty()); // the procedure's status reached the window
    EXPECT_EQ(realUI.PleaseWait(), nullptr); // closed afterwards
}

// The fixed dialogs used to keep a plain window's minimise and maximise
// buttons next to their close box, with nothing to maximise.
TEST(FuelDialogBorders, FixedDialogsHaveOnlyACloseBox)
{
    TFormDeviceInfo info;
    TFormErrors errors;
    TFormUpdateFirmware firmware;
    TFormConfigRLX controllerConfig;
    TFormConfigKR5 tuningConfig;
    TFormCalibTP calibration(1); // the injection controller's calibration
    // The element type is spelled out because the addresses have different class types, from which
    // a common pointer type could not be deduced.
    for (QWidget *dialog : std::initializer_list<QWidget *>{&info, &errors, &firmware, &controllerConfig,
                                                            &tuningConfig, &calibration}) {
        SCOPED_TRACE(dialog->objectName().toStdString());
        dialog->show();
        const Qt::WindowFlags flags = dialog->windowFlags();
        // The mask strips the hint bits so that the window type can be compared exactly.
        // Qt::Dialog contains the bit of a plain window, so testing for that bit alone would not
        // tell the two apart.
        EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
        EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
        EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
        dialog->hide();
    }
}
