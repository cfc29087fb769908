// The information windows of the dyno modules and the gateway, opened through
// the modules' own ShowInfo as the device menu does, against the simulated
// modules' identity and version blocks.
#include <array>
#include <cctype>
#include <string>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "hardware/ModuleAirfuel.h"
#include "hardware/ModuleAtmo.h"
#include "hardware/ModuleDrum.h"
#include "hardware/ui/TFormModuleInfo.h"
#include "platform/bytes/Bytes.h"
#include "simulator/PopulateSimulatedBus.h"
#include "simulator/SimulatedAirfuelAtmoNodes.h"
#include "simulator/SimulatedAirfuelNode.h"
#include "simulator/SimulatedAtmoNode.h"
#include "simulator/SimulatedDrumNode.h"
#include "simulator/SimulatedGateway.h"
#include "simulator/SimulatedPendantNode.h"
#include "simulator/SimulatedRPMNode.h"
#include "simulator/SimulatedRPMPendantNodes.h"
#include "tests/support/TestEnvironment.h"
#include "tests/hardware_ui/DynoWindowsFixture.h"

using dynoui::DynoWindowsTest;

namespace {

struct Shown {
    QString caption, serial, bornOn, firmware;
    bool found = false;
};

// Opens the module's window through ShowInfo; reads it while it is up (and
// keeps its picture when `png` names one) and closes it with its OK button.
Shown ShowInfo(IModule &module, const char *formName, const char *png = nullptr)
{
    Shown shown;
    QTimer::singleShot(0, [&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *form = qobject_cast<TFormModuleInfo *>(widget);
            if (!form || !form->isVisible() || form->objectName() != QLatin1String(formName))
                continue;
            shown.found = true;
            shown.caption = form->windowTitle();
            shown.serial = form->LabelSerialValue->text();
            shown.bornOn = form->LabelBornOnValue->text();
            shown.firmware = form->LabelFirmwareValue->text();
            if (png)
                hxrtest::SavePng(form->grab(), QString::fromLatin1(png));
            QTest::mouseClick(form->ButtonOk, Qt::LeftButton);
            return;
        }
        ADD_FAILURE() << "no window " << formName;
    });
    EXPECT_EQ(module.ShowInfo(nullptr), 0);
    return shown;
}

} // namespace

TEST_F(DynoWindowsTest, EachModuleShowsItsOwnSerialDateAndFirmware)
{
    struct Case {
        uint16_t kind;
        const char *form;
        const char *caption;
        const char *serial;
        const char *bornOn;
        const char *firmware;
    };
    const Case cases[] = {
        {ModuleDrum::kKind, "FormDrumInfo", "Drum Information", "DRMABC100007", "5/14/2019", "2.3.0.B"},
        {ModuleRPM::kKind, "FormRPMInfo", "RPM Information", "RPM000042", "1/2/2020", "1.2.A.0"},
        // A NUL in the third letter ends the letters.
        {ModuleAirfuel::kKind, "FormAirfuelInfo", "Airfuel Information", "AF1200345", "12/31/2018", "0.0.0.0"},
        // Date 0 is 30 December 1899.
        {ModuleAtmo::kKind, "FormAtmoInfo", "Atmo Information", "ATMOSX934463", "12/30/1899", "FF.0.FF.10"},
        {ModulePendant::kKind, "FormPendantInfo", "Pendant Information", "PND500005", "7/4/2021", "0.0.0.1"},
        {ModuleCom::kKind, "FormComInfo", "Com Information", "COMGW202024", "3/9/2022", "4.5.6.7"},
    };
    for (const Case &c : cases) {
        SmartPointer<IModule> module = Module(c.kind);
        ASSERT_TRUE(module) << c.form;
        EXPECT_TRUE(module->HasInfo()) << c.form;
        const Shown shown = ShowInfo(*module, c.form);
        ASSERT_TRUE(shown.found) << c.form;
        EXPECT_EQ(shown.caption, QString::fromLatin1(c.caption));
        EXPECT_EQ(shown.serial, QString::fromLatin1(c.serial)) << c.form;
        EXPECT_EQ(shown.bornOn, QString::fromLatin1(c.bornOn)) << c.form;
        EXPECT_EQ(shown.firmware, QString::fromLatin1(c.firmware)) << c.form;
    }
}

TEST_F(DynoWindowsTest, AFailedIdentityReadLeavesDashesButShowsTheFirmware)
{
    SmartPointer<IModule> module = Module(ModuleRPM::kKind);
    ASSERT_TRUE(module);
    rpm.DropAnswersTo(24, 1); // the first command of the identity block
    const Shown shown = ShowInfo(*module, "FormRPMInfo");
    EXPECT_EQ(shown.serial, QStringLiteral("----"));
    EXPECT_EQ(shown.bornOn, QStringLiteral("----"));
    EXPECT_EQ(shown.firmware, QStringLiteral("1.2.A.0"));

    // Read afresh at every opening.
    const Shown again = ShowInfo(*module, "FormRPMInfo");
    EXPECT_EQ(again.serial, QStringLiteral("RPM000042"));
}

// The simulated engine-speed module's firmware word was 0x0103, which its
// window showed as "0.0.1.3"; with the name plate the simulated bus gives it
// the window shows a version as the other modules' read.
TEST_F(DynoWindowsTest, TheSimulatedEngineSpeedModulesNamePlateShowsARealVersion)
{
    SimulatedGateway plates;
    auto engine = AddSimulatedRPMPendantNodes(plates);
    rpm.SetIdentityBlock(engine->RPM().IdentityBlock());
    rpm.SetInfoBlock(engine->RPM().InfoBlock());
    SmartPointer<IModule> module = Module(ModuleRPM::kKind);
    ASSERT_TRUE(module);
    const Shown shown = ShowInfo(*module, "FormRPMInfo", "rpm_info_simulated.png");
    ASSERT_TRUE(shown.found);
    EXPECT_EQ(shown.serial, QStringLiteral("RPSIMU100242"));
    EXPECT_EQ(shown.firmware, QStringLiteral("1.0.3.0"));
}

TEST(ModuleInfoTexts, SerialAndFirmwareFormats)
{
    const ModuleInfoLayout layout{0, 6, 8, 16, 52};
    std::array<uint8_t, 64> block{};
    const char letters[] = "ABCDEF";
    std::copy(letters, letters + 6, block.begin());
    PutU16LE(block, 6, 3);
    PutU16LE(block, 8, 42);
    EXPECT_EQ(TFormModuleInfo::SerialText(block, layout), "ABCDEF300042");
    PutU16LE(block, 6, 0);
    PutU16LE(block, 8, 7);
    block[2] = 0;
    EXPECT_EQ(TFormModuleInfo::SerialText(block, layout), "AB000007");
    EXPECT_EQ(TFormModuleInfo::FirmwareText(0x01020A00u), "1.2.A.0");
    EXPECT_EQ(TFormModuleInfo::FirmwareText(0), "0.0.0.0");

    // A date the conversion refuses leaves the label alone.
    std::string text = "kept";
    ByteWriter out;
    out.F64(std::numeric_limits<double>::quiet_NaN());
    const auto nan = out.Take();
    std::copy(nan.begin(), nan.end(), block.begin() + 16);
    EXPECT_FALSE(TFormModuleInfo::BornOnText(block, layout, text));
    EXPECT_EQ(text, "kept");
}

// The simulated dyno's modules carry name plates a tuner recognises: a
// serial number, a day made that is not the calendar's day zero, and a
// firmware version, at the offsets each module's information window reads.
TEST(ModuleInfoTexts, EverySimulatedDynoModuleHasAPlausibleNamePlate)
{
    SimulatedGateway gateway;
    InstallSimulatedGatewayNamePlate(gateway);
    auto drum = AddSimulatedDrumNodes(gateway, hxrtest::MakeTempDir("plates"));
    auto engine = AddSimulatedRPMPendantNodes(gateway);
    auto air = AddSimulatedAirfuelAtmoNodes(gateway);
    struct Plate {
        const char *module;
        std::array<uint8_t, 64> identity;
        ModuleInfoLayout layout;
        uint32_t firmware;
    };
    const std::array<uint8_t, 32> version = gateway.VersionBlock();
    const Plate plates[] = {
        {"gateway", gateway.IdentityBlock(), {0, 6, 8, 16, 4}, GetU32LE(version, 4)},
        {"drum", drum->IdentityBlock(), {6, 12, 14, 22, 52}, GetU32LE(drum->InfoBlock(), 52)},
        {"engine speed", engine->RPM().IdentityBlock(), {6, 12, 14, 22, 52}, GetU32LE(engine->RPM().InfoBlock(), 52)},
        {"pendant", engine->Pendant().IdentityBlock(), {0, 6, 8, 16, 52}, GetU32LE(engine->Pendant().InfoBlock(), 52)},
        {"air/fuel", air->Airfuel().IdentityBlock(), {6, 12, 14, 22, 52}, GetU32LE(air->Airfuel().InfoBlock(), 52)},
        {"atmosphere", air->Atmo().IdentityBlock(), {16, 22, 24, 32, 52}, GetU32LE(air->Atmo().InfoBlock(), 52)},
    };
    for (const Plate &p : plates) {
        const std::string serial = TFormModuleInfo::SerialText(p.identity, p.layout);
        ASSERT_GE(serial.size(), 8u) << p.module;
        for (size_t i = 0; i < 6; ++i)
            EXPECT_TRUE(std::isupper(static_cast<unsigned char>(serial[i]))) << p.module << ": " << serial;
        std::string made;
        ASSERT_TRUE(TFormModuleInfo::BornOnText(p.identity, p.layout, made)) << p.module;
        ByteReader day(p.identity);
        ASSERT_TRUE(day.Seek(p.layout.BornOn));
        const double days = day.F64();
        EXPECT_GT(days, 45000.0) << p.module << " made " << made; // after 2023
        EXPECT_LT(days, 47000.0) << p.module << " made " << made;
        EXPECT_NE(p.firmware, 0u) << p.module;
        EXPECT_NE(TFormModuleInfo::FirmwareText(p.firmware), "0.0.0.0") << p.module;
        // A major version in the most significant byte, as "1.0.3.0" (the
        // engine-speed module's once read "0.0.1.3").
        EXPECT_NE(p.firmware >> 24, 0u) << p.module << " " << TFormModuleInfo::FirmwareText(p.firmware);
    }
    gateway.RemoveNode(drum.get());
}
