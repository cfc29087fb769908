// Writes every fuzz target's first inputs, each made by the project's own
// writers (containers, map files, configuration files, frames, requests),
// into <folder>/<target>/. scripts/fuzz.sh runs it before the targets.
//
//   hxr_fuzz_seeds <folder>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QWidget>

#include "controls/gauges/IOGauges.h"
#include "controls/gauges/TGDIplusEditorPanel.h"
#include "controls/gauges/TGDIplusKV7SegDisp.h"
#include "controls/gauges/TGDIplusKVGauge.h"
#include "controls/gauges/TGDIplusKVLabelLED.h"
#include "controls/gauges/TGDIplusKVMultiBar.h"
#include "controls/gauges/TGDIplusKVTrendLite.h"
#include "core/ChannelID.h"
#include "core/GenericChannel.h"
#include "core/GenericSample.h"
#include "core/GraphSettings.h"
#include "core/KVUser.h"
#include "documents/KVFileHXRSettings.h"
#include "documents/KVFileKR5Firmware.h"
#include "documents/KVFileKR5Map.h"
#include "documents/KVFileRLXConfigDump.h"
#include "documents/KVFileRunFile8.h"
#include "documents/IOTemplates.h"
#include "documents/XMLDocument.h"
#include "fuelmodule/KR5Map.h"
#include "fuelmodule/KR5MapRecords.h"
#include "hardware/CANExtFrame.h"
#include "hardware/DeviceAirfuel.h"
#include "hardware/DeviceAtmo.h"
#include "hardware/DeviceCom.h"
#include "hardware/DeviceDrum.h"
#include "hardware/DevicePendant.h"
#include "hardware/DeviceRPM.h"
#include "hardware/DynoConfigFile.h"
#include "platform/bytes/Bytes.h"
#include "platform/fileinfo/FileInfo.h"
#include "platform/registry/Registry.h"
#include "shell/InstanceChannel.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/MapUse.h"
#include "fuzz/WorkspaceForms.h"
#include "tests/documents/XmlRunFileGenerator.h"
#include "tests/runs/RecordedRunFiles.h"
#include "tests/platform/ElfFixture.h"

// LegacySeeds.cpp: kept apart, its writers use a name that Qt takes for a macro.
void SeedLegacyRuns(const std::filesystem::path &folder);
// ModuleSeeds.cpp: the dyno modules' connects and passes, recorded.
void SeedModuleFrames(const std::filesystem::path &folder);

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The output folder from the command line. main sets it before the first Seed call, and
// SeedMainRunOpen also reads earlier seeds back from below it.
fs::path g_out;

// Writes one input to <folder>/<target>/<name>. The target's folder is made on first use;
// create_directories accepts an existing folder and throws if it cannot make one.
void Seed(const std::string &target, const std::string &name, const Bytes &bytes)
{
    const fs::path folder = g_out / target;
    fs::create_directories(folder);
    fuzz::WriteFile(folder / name, bytes);
}

// Copies a file that a writer has just saved, so one scratch file can seed several targets under
// different names.
void SeedFile(const std::string &target, const std::string &name, const fs::path &file)
{
    Seed(target, name, fuzz::ReadFile(file));
}

// Copies the viewed bytes, so the result stays valid after the temporary that a writer returned is
// gone.
Bytes Span(std::span<const uint8_t> s) { return Bytes(s.begin(), s.end()); }

// ---- .qxm imports: the layout the importer reads, from the map's records.

Bytes AxisRecord(uint8_t channel, const std::vector<uint16_t> &values)
{
    axisInfo_t axis;
    // The count fits one byte; callers here pass two to four values. The slots after them keep
    // what axisInfo_t starts with, and the record keeps its full length.
    axis.count = static_cast<uint8_t>(values.size());
    axis.channelId = channel;
    for (size_t i = 0; i < values.size(); ++i) {
        // Low byte first: 500 is 0x01F4 and is stored as F4 01.
        axis.values[2 * i] = static_cast<uint8_t>(values[i]);
        axis.values[2 * i + 1] = static_cast<uint8_t>(values[i] >> 8);
    }
    return Span(axis.ToBytes());
}

// Builds an import file with two tables that share one x axis. The addresses are worked out by
// hand from the sizes of the parts, so a change to one part must move all that follow: entries at
// 54, axes at 54 + 2 x 16 = 86, data at 86 + 3 x 196 = 674, and the note at 674 + 12 + 8 = 694.
Bytes MakeQxm()
{
    // Header 46, directory 8 at 46, two entries at 54, axes at 86, data, note.
    const uint32_t entries = 54, axes = 86, data = axes + 3 * 196;
    KR5TableHeader fuel;
    fuel.flags = KR5TableHeader::kFlagHasYAxis | 1;
    fuel.kind = KR5Map::kKindKR5Fuel;
    fuel.valueChannel = 208;
    fuel.xAxisAddress = axes;
    fuel.yAxisAddress = axes + 196;
    fuel.dataAddress = data;
    // The copy keeps the flags and the x axis of the fuel table; the y axis becomes the third axis
    // record, with two values instead of three.
    KR5TableHeader ignition = fuel;
    ignition.kind = KR5Map::kKindKR5Ignition;
    ignition.valueChannel = 212;
    ignition.yAxisAddress = axes + 2 * 196;
    // The fuel table has 4 x 3 = 12 cells of one byte, so the ignition table's 4 x 2 = 8 cells
    // start 12 bytes on.
    ignition.dataAddress = data + 12;
    const std::string note = "imported";

    ByteWriter w;
    w.U32(2);
    w.U32(0x1234);
    w.U32(46);
    // The length counts the closing zero that is written after the text: 8 + 1 = 9.
    w.U32(static_cast<uint32_t>(note.size() + 1));
    w.U32(data + 12 + 8);
    // Five 32-bit fields make 20 bytes; these 26 zeros fill the header up to 46, where the
    // directory begins.
    w.Zeros(11 + 15);
    w.U32(2);
    w.U32(entries);
    ByteWriter out;
    // The header of 46 bytes and the directory of 8 are all that w holds; the records follow in
    // the order their addresses promise.
    out.Bytes(w.Data().data(), 54);
    fuel.Write(out);
    ignition.Write(out);
    out.Bytes(AxisRecord(13, {500, 1000, 1500, 2000}));
    out.Bytes(AxisRecord(14, {20, 40, 60}));
    out.Bytes(AxisRecord(15, {1, 2}));
    // Twenty cells in one run, 0x40 to 0x53: twelve for fuel, then eight for ignition.
    for (int i = 0; i < 12 + 8; ++i)
        out.U8(static_cast<uint8_t>(0x40 + i));
    out.String(note);
    out.U8(0);
    return out.Take();
}

// ---- containers of the five kinds

fs::path Scratch(const std::string &name) { return fuzz::ScratchFile(name); }

// Seeds the container target with the given map and with four more kinds of file. Each block fills
// its own container, saves it to the scratch folder and copies it from there, to a second target
// too where another reader takes the same format.
void SeedContainers(const fs::path &mapFile)
{
    SeedFile("container", "map.k5m", mapFile);

    {
        KVFileKR5Firmware f;
        // Starts from an all-zero header of full size, so the two bytes set below are the ones
        // that differ from zero.
        Bytes header(KVFileKR5Firmware::kHeaderSize, 0);
        header[KVFileKR5Firmware::kOffCompatLevel] = 1;
        header[KVFileKR5Firmware::kOffUpdateFlag] = 1;
        KVFileSection h{0, header};
        KVFileSection image{1, Bytes(300, 0x5A)};
        f.AddSection(KVFileKR5Firmware::kSecHeader, ZeroSectionName(), 0, h);
        f.AddSection(KVFileKR5Firmware::kSecImage, ZeroSectionName(), 0, image);
        f.StampWriteTime();
        f.Save(Scratch("firmware.k5f"));
        SeedFile("container", "firmware.k5f", Scratch("firmware.k5f"));
        SeedFile("firmware_images", "firmware.k5f", Scratch("firmware.k5f"));
    }
    {
        KVFileRLXConfigDump f;
        KVFileSection page{1, Bytes(KVFileRLXConfigDump::kPageImageSize, 0x11)};
        KVFileSection config{0, Bytes(64, 0x22)};
        f.AddSection(KVFileRLXConfigDump::kSecPageImage, ZeroSectionName(), 0, page);
        f.AddSection(KVFileRLXConfigDump::kSecConfigImage, ZeroSectionName(), 0, config);
        f.Save(Scratch("dump.rcd"));
        SeedFile("container", "dump.rcd", Scratch("dump.rcd"));
        SeedFile("firmware_images", "dump.rcd", Scratch("dump.rcd"));
    }
    {
        KVFileHXRSettings f;
        f.SetFormatCode(KVFileHXRSettings::kFormatCode);
        f.SetGraphCount(1);
        f.SetSavedChannelCount(1);
        f.SetUnitGroupCount(2);
        KVUser user;
        f.WriteUser(user);
        GraphSettings graph;
        f.SetGraphSettings(0, graph);
        f.SetDefaultGraphSettings(graph);
        ChannelID id;
        f.SetSavedChannel(0, id);
        f.SetRunPath1("runs/one.rf08");
        f.SetLastRunFolder("runs");
        f.SetShowGraph(1);
        f.SetLanguageId(9);
        f.SetUnitChoice(0, 0x10001);
        f.SetCoreValues({1, 2, 3, 4});
        f.SetPlugFires(2);
        f.SetTireSpeed(1.5f);
        f.SetLogResolution(1);
        f.SetMaxPreviewRuns(4);
        f.SetCorrectionStandard(1);
        f.StampWriteTime();
        f.Save(Scratch("settings.hxs"));
        SeedFile("container", "settings.hxs", Scratch("settings.hxs"));
        SeedFile("settings_core", "settings.hxs", Scratch("settings.hxs"));
    }
    {
        KVFileRunFile8 f;
        f.SetVersion(KVFileRunFile8::kRunVersion);
        f.SetLogTimes(1000.0, 6000.0);
        f.SetTitle("Seed run");
        f.SetNotes("three samples");
        GenericChannel channel;
        channel.Name = "Speed";
        channel.Abbreviation = "Spd";
        channel.SetHistoryLimit(0);
        for (int i = 0; i < 3; ++i) {
            // The samples are 0, 10 and 20 at times 1000, 1010 and 1020, inside the log times of
            // 1000 to 6000 set above.
            GenericSample s;
            s.value = 10.0 * i;
            s.time = 1000.0 + 10.0 * i;
            channel.AddSample(&s);
        }
        f.WriteChannel(0, channel);
        f.SetChannelCount(1);
        f.SetModuleCount(1);
        // Module information, drum record and raw information are zero-filled at their full record
        // sizes; the raw data gets 64 bytes of a fixed value.
        std::array<uint8_t, KVFileRunFile8::kDeviceFileHeaderSize> info{};
        f.SetModuleInfo(0, info);
        std::array<uint8_t, KVFileRunFile8::kDrumRecordSize> drum{};
        f.SetDrumRecord(0, drum);
        std::array<uint8_t, KVFileRunFile8::kDrumRawInfoSize> raw{};
        f.SetDrumRawInfo(0, 0, raw);
        f.SetDrumRawData(0, 0, Bytes(64, 0x33));
        // This scratch file is used again: SeedMainRunOpen reads run.rf8 later and seeds it as
        // channels.kvl.
        f.Save(Scratch("run.rf8"));
        SeedFile("container", "run.rf8", Scratch("run.rf8"));
    }
}

// ---- module records of a recorded run: a drum, an engine, an air/fuel and
// an atmosphere module with their buffers

void SeedRunLog()
{
    // Each AddModule returns the number that ties the module's later records and buffers to it, so
    // a module is added before anything is written for it.
    runtest::CraftedRun run;
    const uint16_t drum = run.AddModule(8);
    run.SetDrum(drum, run.DrumRecord(drum, 19, {}));
    // The start is 65536 below the 32-bit limit, so steps of 9000 added to it pass that limit at
    // the eighth: 7 x 9000 = 63000, 8 x 9000 = 72000.
    run.DrumBuffer(drum, 0, runtest::Stamps(0xFFFF0000u, std::vector<uint32_t>(24, 9000), 0x01000000), 0);
    run.DrumBuffer(drum, 4, runtest::Words({100, 200, 300}), 100);
    run.DrumBuffer(drum, 12, runtest::Words({50, 60, 70, 80}), 10);
    run.DrumBuffer(drum, 14, Bytes{0, 128, 255}, 100);
    const uint16_t engine = run.AddModule(10);
    run.SetRPM(engine, 720);
    run.RPMBuffer(engine, runtest::Stamps(0, std::vector<uint32_t>(30, 4000), 0x01000000));
    const uint16_t airfuel = run.AddModule(4);
    run.SetAirfuel(airfuel, 4, 1024, 14.7f);
    for (uint8_t block = 0; block < 4; ++block)
        run.AirfuelBlock(airfuel, block, runtest::Words({256, 512, 768}), 100);
    const uint16_t atmo = run.AddModule(5);
    run.SetAtmo(atmo, {1.0f, 10.0f, 1.0f, 1.0f}, 3767, 2441, 1830);
    // SeedMainRunOpen reads this scratch file again, so it must run after this function.
    run.file.Save(Scratch("modules.kvl"));
    SeedFile("runlog", "modules.kvl", Scratch("modules.kvl"));
}

// ---- XML documents

// A workspace as the main window saves one with a view of every kind open:
// two gauge views on the last workspace's layouts, a graph, a histogram and
// the map editor, one view maximized, the file manager docked in a tab set,
// the tab order and the window in front.
void SeedMainWorkspace()
{
    IOTemplates workspace;
    workspace.New();
    workspace.SetFileName(Scratch("views.kvwksp"));
    workspace.SetScreenResolution(1100, 760);
    // Adds one visible window of 360 x 240. The top follows from the left edge, so the views are
    // staggered: left 80 gives top 40.
    const auto add = [&](const char *caption, const char *guid, const std::string &tabset, int32_t left,
                         uint16_t state) {
        fuzz::Form form;
        form.caption = caption;
        form.left = left;
        form.top = left / 2;
        form.width = 360;
        form.height = 240;
        form.state = state;
        form.visible = true;
        KVGUID id;
        id.SetText(guid);
        workspace.AddWindow(form, id, tabset);
    };
    add("HXR", IOTemplates::kMainWindowGUID, "", 0, 0);
    add("Gauges", "9D9FE34FB8C47B4B92A7EDCDF311BBDA", "", 10, 0);
    workspace.AddGaugeTemplate("lastWorkspace");
    add("Gauges", "9D9FE34FB8C47B4B92A7EDCDF311BBDA", "", 40, 0);
    workspace.AddGaugeTemplate("lastWorkspace");
    add("Graph", "34AC6B9FCF77C343B743F0F63F1CB2D2", "", 80, 2);
    add("Histogram", "CEF4491665C96647A9A2D915DE1E675B", "", 120, 0);
    add("Trimbay", "5648B37FCA1C7B42ABF5D052AFF273D4", "", 160, 1);
    add("File Manager", "E786340696AA584EBE33EC78BA471FE3", "LeftDockTabSet", 0, 0);
    fuzz::Panel left;
    left.name = "LeftPanel";
    left.width = 220;
    left.height = 500;
    workspace.AddPanel(left, false);
    // One caption a line, each closed by a carriage return and line feed, the last one too.
    workspace.SetTabSetOrder("Graph\r\nGauges\r\nHistogram\r\nTrimbay\r\n");
    workspace.SetFormInFront("Histogram");
    workspace.SetNonMaximizedMain(1100, 760, 10, 10);
    // Only a workspace that saved is copied. A failure is reported and leaves this one seed out;
    // the program goes on with the others.
    if (workspace.Save() == 0)
        SeedFile("main_workspace", "views.kvwksp", Scratch("views.kvwksp"));
    else
        std::fprintf(stderr, "hxr_fuzz_seeds: the views workspace does not save\n");
}

void SeedXml()
{
    using namespace xmltest;
    std::vector<GenChannel> channels = GenRamps(3, 20);
    // One of the three channels is encrypted, so a single file takes the reader through both
    // encrypted and plain channels.
    channels[1].encrypted = true;
    const std::string run = MakeRunFile8(channels);
    Seed("runfile_xml", "ramps.rf08", Bytes(run.begin(), run.end()));
    // The small file goes to three targets, as each of them accepts a run file of this kind.
    const std::string one = MakeRunFile8(GenRamps(1, 2));
    Seed("runfile_xml", "one.rf08", Bytes(one.begin(), one.end()));
    Seed("xml", "ramps.rf08", Bytes(one.begin(), one.end()));
    Seed("runfile_check", "one.rf08", Bytes(one.begin(), one.end()));
    // Of another version: refused, and told once.
    const std::string newer = MakeRunFile8(GenRamps(1, 2), "1000", "6000", "2.0.0.0");
    Seed("runfile_xml", "newer.rf08", Bytes(newer.begin(), newer.end()));

    XMLDocument doc;
    doc.New();
    XMLNode root = doc.RootElement("FileRoot");
    root.SetAttrText("Kind", "layout");
    root.SetAttrBool("Locked", true);
    XMLNode item = root.AppendChild("Gauge");
    item.SetChildText("Name", "Speed \xE9"); // code page 1252 text
    item.SetChildUnsigned("Channel", 42);
    item.SetChildSigned("Offset", -7);
    item.SetChildF32("Scale", 1.25f);
    item.SetChildF64("Limit", 250.5);
    item.SetChildBool("Visible", false);
    std::string error;
    doc.SaveToFile(Scratch("doc.xml"), error);
    SeedFile("xml", "gauge.xml", Scratch("doc.xml"));

    // A workspace of every element kind, as the main window writes one.
    IOTemplates workspace;
    workspace.New();
    workspace.SetFileName(Scratch("seed.kvwksp"));
    workspace.SetScreenResolution(1280, 1024);
    // Works on the workspace's own document, so the nodes appended by hand are saved together with
    // the elements that the workspace's methods add.
    XMLNode wroot = workspace.Document().RootElement("FileRoot");
    XMLNode window = wroot.AppendChild("Window");
    window.SetChildText("Name", "Graph");
    window.SetChildBool("Visible", true);
    window.SetChildText("Guid", "34AC6B9FCF77C343B743F0F63F1CB2D2");
    window.SetChildText("Tabset", "RightDockTabSet");
    window.SetChildUnsigned("WindowState", 0);
    XMLNode position = window.AppendChild("Position");
    XMLNode corner = position.AppendChild("Corner");
    corner.SetChildSigned("X", 101);
    corner.SetChildSigned("Y", -7);
    position.SetChildSigned("Width", 300);
    position.SetChildSigned("Height", 200);
    workspace.AddGaugeTemplate("Race");
    workspace.SetFormInFront("Graph");
    workspace.SetTabSetOrder("Gauges\r\nGraph\r\n");
    XMLNode panel = wroot.AppendChild("Panel");
    panel.SetChildText("Name", "LeftPanel");
    XMLNode box = panel.AppendChild("Position");
    XMLNode boxCorner = box.AppendChild("Corner");
    boxCorner.SetChildSigned("X", 0);
    boxCorner.SetChildSigned("Y", 0);
    box.SetChildSigned("Width", 180);
    box.SetChildSigned("Height", 400);
    const uint8_t layout[] = {'H', 'X', 'P', 'D', 1, 0, 0, 0};
    // Stores the raw bytes through the same binary writer that the documents use, so the element
    // has the encoding the reader expects.
    IOBase::WriteBinary(RunFile8::TXMLkvtBinary(panel.AppendChild("PanelData")), layout, sizeof layout);
    workspace.SetNonMaximizedMain(1000, 700, 20, 30);
    workspace.Save();
    SeedFile("workspace", "every-element.kvwksp", Scratch("seed.kvwksp"));
    SeedFile("main_workspace", "every-element.kvwksp", Scratch("seed.kvwksp"));
    SeedMainWorkspace();
}

// ---- the dyno configuration file

void SeedDynoConfig()
{
    DrumConstants c;
    c.serialNumber = 1234;
    c.optionBits = 1;
    c.drumMass = 1200.0f;
    c.circumferenceFt = 12.0f;
    c.secondMass = 20.0f;
    c.calibValue = 293.0f;
    c.tabCount = 4;
    c.lossA = 0.01;
    c.lossB = 0.1;
    c.lossC = 1.0;
    c.model = "Seed drum";
    // This writer hands back the file's bytes directly, so no scratch file is needed.
    const auto bytes = DynoConfigFile::MakeFileBytes(c);
    Seed("dynoconfig", "data7.cfg", Span(bytes));
}

// ---- HID: descriptors, reports

Bytes VendorDescriptor(bool numbered)
{
    Bytes d = {0x06, 0x00, 0xFF, // usage page (vendor)
               0x09, 0x01,       // usage
               0xA1, 0x01};      // collection (application)
    // A report id is a global item and applies to the fields declared after it, so it has to stand
    // before the inputs, outputs and features. With an id, each report begins with that id byte.
    if (numbered)
        d.insert(d.end(), {0x85, 0x01}); // report id 1
    // The logical maximum of 255 takes the two-byte form (0x26), because one-byte item data is
    // signed and 0xFF would mean -1. Push and pop enclose the feature report, so its count of 5
    // does not stay in force afterwards.
    d.insert(d.end(), {0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, // logical 0..255, size 8
                       0x95, 0x40, 0x09, 0x01, 0x81, 0x02,       // 64 inputs
                       0x95, 0x40, 0x09, 0x01, 0x91, 0x02,       // 64 outputs
                       0xA4, 0x95, 0x05, 0x09, 0x01, 0xB1, 0x02, 0xB4, // push, 5 features, pop
                       0xC0});
    return d;
}

// One framed message as the devices send it: the first report carries the
// tag, code, total length and payload from byte 9, later ones payload from
// byte 5. Each report in the target's input is its length, then its bytes.
Bytes FramedReports(uint16_t code, uint32_t tag, const Bytes &payload, uint8_t reportLength)
{
    // With reports of 64 bytes a payload of 150 is split into 55 + 59 + 36, giving reports of 64,
    // 64 and 41 bytes. reportLength must be above 5: a later report spends five bytes on its head,
    // and without room for payload the loop would not end.
    ByteWriter out;
    size_t at = 0;
    bool first = true;
    // Runs at least once, so an empty payload still gives one report of nine bytes.
    do {
        ByteWriter r;
        r.U8(0);
        r.U32(tag);
        if (first) {
            r.U16(code);
            // The total counts the code and the length field themselves, two bytes each: a payload
            // of 20 is announced as 24.
            r.U16(static_cast<uint16_t>(payload.size() + 4));
        }
        while (r.Size() < reportLength && at < payload.size())
            r.U8(payload[at++]);
        // The last report is not padded, so its real size is written and not reportLength.
        out.U8(static_cast<uint8_t>(r.Size()));
        out.Bytes(r.Data());
        first = false;
    } while (at < payload.size());
    return out.Take();
}

void SeedHid()
{
    Seed("hid_descriptor", "vendor64.rdesc", VendorDescriptor(false));
    Seed("hid_descriptor", "numbered.rdesc", VendorDescriptor(true));

    // The second byte matches the report length used for the messages after it: 64 here and 16 for
    // the bridge input below.
    Bytes framed = {1, 64};
    for (const Bytes &m : {FramedReports(0x2102, 2, Bytes(20, 7), 64), FramedReports(10, 3, Bytes(150, 9), 64),
                           FramedReports(7, 4, {}, 64)})
        framed.insert(framed.end(), m.begin(), m.end());
    Seed("hid_reports", "framed", framed);
    Bytes bridge = {3, 16};
    // At 16 bytes a report this payload fills four reports exactly: 7 + 11 + 11 + 11 = 40.
    const Bytes m = FramedReports(0x21, 5, Bytes(40, 1), 16);
    bridge.insert(bridge.end(), m.begin(), m.end());
    Seed("hid_reports", "bridge", bridge);
    // After the two leading bytes come a report of 8 bytes and one of 4, each behind its length
    // and without the framing head.
    Seed("hid_reports", "unframed", {0, 8, 8, 1, 2, 3, 4, 5, 6, 7, 8, 4, 9, 9, 9, 9});
}

// ---- gateway batches and dyno answers

CANExtFrame Frame(uint16_t type, uint16_t command, uint8_t length)
{
    CANExtFrame f;
    f.SetLengthPriority(length, 0);
    // The last flag is set for a frame without data and clear for one that carries some.
    f.Identifier = MakeCANExtIdentifier(type, 0, command, true, true, length == 0);
    // The data depends on the command, so frames can be told apart: command 3 with length 6
    // carries 3 to 8.
    for (uint8_t i = 0; i < length; ++i)
        f.Data[i] = static_cast<uint8_t>(command + i);
    return f;
}

void SeedGateway()
{
    ByteWriter plain;
    // Commands 1 to 4 carry 2, 4, 6 and 8 data bytes, so the reader has to take each frame's size
    // from its length field to find the next.
    for (uint16_t c = 1; c < 5; ++c) {
        const CANExtFrame f = Frame(DeviceDrum::kDeviceType, c, static_cast<uint8_t>(2 * c));
        plain.U8(f.LengthPriority);
        plain.U32(f.Identifier);
        plain.Bytes(f.Data.data(), f.DataLength());
    }
    ByteWriter timed;
    timed.U32(100000);
    // One 32-bit time leads the batch and each frame adds a one-byte offset. The offsets are not
    // in rising order: 5 comes after 200.
    for (uint8_t offset : {10, 200, 5}) {
        const CANExtFrame f = Frame(DeviceRPM::kDeviceType, offset, 8);
        timed.U8(offset);
        timed.U8(f.LengthPriority);
        timed.U32(f.Identifier);
        timed.Bytes(f.Data.data(), 8);
    }
    // The input is a row of batches, each a kind byte, a 16-bit length and the content. The third
    // is empty, so a length of 0 is covered as well.
    ByteWriter in;
    in.U8(0);
    in.U16(static_cast<uint16_t>(plain.Size()));
    in.Bytes(plain.Data());
    in.U8(1);
    in.U16(static_cast<uint16_t>(timed.Size()));
    in.Bytes(timed.Data());
    in.U8(2);
    in.U16(0);
    Seed("gateway_batches", "batches", in.Take());
}

void SeedDyno()
{
    // The selector, then answers: control, length and priority, the free
    // identifier bits (acknowledged), the data, the device time.
    for (uint8_t device = 0; device < 5; ++device) {
        // Five devices with three answer lengths give 15 inputs. The lengths are the full eight
        // data bytes, none at all, and seven, one short of full.
        for (uint8_t length : {8, 0, 7}) {
            ByteWriter w;
            w.U8(device);
            for (int i = 0; i < 200; ++i) {
                // The low nibble of the control byte is not 0xF, so FramePass delivers a frame and
                // does not report that nothing came.
                w.U8(0);
                w.U8(length);
                // FramePass takes the identifier bits outside the search mask from this word, so
                // the acknowledge bit counts where the mask leaves it free.
                w.U32(CANExtFrame::kAckBit);
                for (uint8_t b = 0; b < length; ++b)
                    w.U8(static_cast<uint8_t>(i + b));
                w.U16(static_cast<uint16_t>(i));
            }
            Seed("dyno_replies", "device" + std::to_string(device) + "-" + std::to_string(length), w.Take());
        }
    }
}

// ---- boot-loader replies: a firmware update answered as the devices answer
//
// The script answers the requests in the order the update makes them (each a
// mode byte, 0, and the awaited reply); once it runs out every request gets
// a zero reply, a success. The device identifier is the first 16 bytes of the
// GUID block, the same from the application and from its boot loader.

void Reply(ByteWriter &w, const Bytes &bytes)
{
    // The mode byte in front marks a plain answer to the awaited request.
    w.U8(0);
    w.Bytes(bytes);
}

Bytes StatusThen(const Bytes &data)
{
    // The leading 0 is the success status that flash reads carry before their data; the
    // controller's device block is answered without it.
    Bytes reply{0};
    reply.insert(reply.end(), data.begin(), data.end());
    return reply;
}

void SeedBootloader()
{
    // The first 16 bytes are all different: 0x11, 0x22 and so on to 0xFF, then 0x110 cut to 0x10.
    // The rest of the 53 stay zero.
    Bytes guidBlock(53, 0);
    for (size_t i = 0; i < 16; ++i)
        guidBlock[i] = static_cast<uint8_t>(0x11 * (i + 1));
    Bytes block3 = guidBlock;
    block3.resize(256, 0); // the controller keeps it in device block 3

    {
        // Controller: GUID block (device block 3), enter, the boot loader's
        // GUID block, hash reset, information block read (flash 0x7000).
        ByteWriter w;
        // This first byte picks the case: 0 the controller's firmware, 1 the tuning module's, 2
        // the controller's fuel configuration.
        w.U8(0);
        Reply(w, block3);
        Reply(w, {0});
        // The same block as before the switch, so the boot loader shows the identifier that the
        // application showed.
        Reply(w, block3);
        Reply(w, {0});
        Bytes info(32, 0);
        fuzz::PutU32LE(info.data(), 7);
        Reply(w, StatusThen(info));
        Seed("bootloader_replies", "controller", w.Take());
    }
    // The two inputs are alike except for the build number, so they separate the choices that
    // depend on it.
    for (uint32_t build : {23u, 22u}) {
        // Tuning module: GUID block (flash 0x6100), information block, enter,
        // the boot loader's GUID block, hash reset, then the device
        // information record whose build (bytes 8 to 11) chooses the flash
        // rewrite window.
        ByteWriter w;
        w.U8(1);
        Reply(w, StatusThen(guidBlock));
        Reply(w, StatusThen(Bytes(32, 0)));
        Reply(w, {0});
        Reply(w, StatusThen(guidBlock));
        Reply(w, {0});
        Bytes record(32, 0);
        fuzz::PutU32LE(record.data() + 8, build);
        Reply(w, StatusThen(record));
        Seed("bootloader_replies", "tuning-module-build" + std::to_string(build), w.Take());
    }
    {
        // The controller's fuel configuration through the boot loader.
        ByteWriter w;
        w.U8(2);
        Reply(w, block3);
        Reply(w, {0});
        Reply(w, block3);
        Seed("bootloader_replies", "controller-configuration", w.Take());
    }
    // A refused boot-loader request, a stray message and a late duplicate.
    ByteWriter w;
    w.U8(0);
    Reply(w, block3);
    // A mode byte of 2 brings a message of its own: a 16-bit code, a 16-bit length and the
    // content; the 4 counts the four zero bytes after it.
    w.U8(2);
    w.U16(0x5001);
    w.U16(4);
    w.U32(0);
    w.U8(7); // refused: the search goes on
    w.U8(3);
    w.Bytes(block3);
    Seed("bootloader_replies", "refused-stray-duplicate", w.Take());
}

// ---- fuel devices: memory laid out as a whole-map write leaves it

void Patch(ByteWriter &w, uint8_t op, uint16_t address, const Bytes &bytes)
{
    // One memory patch: a space selector, a 16-bit address, a 16-bit length and the bytes. Neither
    // field holds more than 0xFFFF, so an address that carries the kMem bit is given by its low
    // part and the selector.
    w.U8(op);
    w.U16(address);
    w.U16(static_cast<uint16_t>(bytes.size()));
    w.Bytes(bytes);
}

Bytes Words(std::initializer_list<uint32_t> words)
{
    ByteWriter w;
    for (uint32_t v : words)
        w.U32(v);
    return w.Take();
}

Bytes Headers(std::initializer_list<KR5TableHeader> headers)
{
    // Writes the records back to back with nothing between them, 16 bytes each, so three of them
    // take 48.
    ByteWriter w;
    for (const KR5TableHeader &h : headers)
        h.Write(w);
    return w.Take();
}

KR5TableHeader Header(uint8_t flags, uint8_t kind, uint8_t subKind, uint8_t channel, uint32_t x, uint32_t y,
                      uint32_t data)
{
    KR5TableHeader h;
    h.flags = flags;
    h.kind = kind;
    h.subKind = subKind;
    h.valueChannel = channel;
    h.xAxisAddress = x;
    h.yAxisAddress = y;
    h.dataAddress = data;
    return h;
}

Bytes Note(const std::string &text)
{
    // A note fills a fixed 256 bytes and the rest is zero. The text must be no longer than that,
    // since the copy does not check.
    Bytes b(256, 0);
    std::copy(text.begin(), text.end(), b.begin());
    return b;
}

// Lays out the memory of both devices so that a read can follow the pointers: the information
// block gives the directory at byte 20, that leads to the table list, the list to the table
// headers, and each header to its axes and data. A block that moves needs each pointer to it
// changed as well.
void SeedFuel()
{
    // Marks pointers into the second memory space. A target with this bit is patched with selector
    // 1, one without it with selector 0; selector 2 is the information block.
    constexpr uint32_t kMem = 0x80000000u;
    {
        ByteWriter w;
        w.U8(0); // the injection controller
        Bytes info(32, 0);
        fuzz::PutU32LE(info.data() + 20, 0x1000);
        Patch(w, 2, 0, info);
        // Ten words, and the first, 40, is their size in bytes. The second points to the list at
        // 0x1100, which names three tables at 0x2000.
        Patch(w, 0, 0x1000, Words({40, 0x1100, 0x1200, 0x1200 + 28, 0x1300, 0x1400, 0x1500, 0x1600, 0x1700, 0x1800}));
        Patch(w, 0, 0x1100, Words({3, 0x2000}));
        // One patch covers two neighbouring blocks that the directory points to: 28 bytes at
        // 0x1200 and 60 right behind them.
        Patch(w, 0, 0x1200, Bytes(28 + 60, 0x21));
        // Cells here take two bytes: 4 x 3 cells fill 0 to 23, 4 x 2 cells 24 to 39, and the last
        // table, which has no y axis, takes three cells up to 45. That is why the data patch below
        // is 46 bytes long.
        Patch(w, 0, 0x2000,
              Headers({Header(0x81, KR5Map::kKindRLXFuel, 0, 2, 0x4000, 0x40C4, kMem | 0),
                       Header(0x81, KR5Map::kKindRLXBoost, 0, 196, 0x4000, 0x4188, kMem | 24),
                       Header(0x01, KR5Map::kKindRLXClamp, 0, 54, 0x40C4, 0, kMem | 40)}));
        // The order of the records fixes their addresses, 196 (0xC4) apart: 0x4000, 0x40C4 and
        // 0x4188. The middle one is the y axis of the first table and the x axis of the third.
        Bytes axes = AxisRecord(156, {1000, 2000, 3000, 4000});
        for (const Bytes &a : {AxisRecord(8, {100, 200, 300}), AxisRecord(9, {10, 20})})
            axes.insert(axes.end(), a.begin(), a.end());
        Patch(w, 0, 0x4000, axes);
        Patch(w, 1, 0, Bytes(46, 0x61));
        Bytes notes = Note("rlx one");
        for (const Bytes &n : {Note("rlx two"), Note("rlx three")})
            notes.insert(notes.end(), n.begin(), n.end());
        // Three notes of 256 bytes in one patch, at 0x5100, 0x5200 and 0x5300.
        Patch(w, 1, 0x5100, notes);
        Seed("fuel_replies", "controller", w.Take());
    }
    {
        ByteWriter w;
        w.U8(1); // the tuning module
        Bytes info(32, 0);
        fuzz::PutU32LE(info.data() + 20, kMem | 0x6000);
        Patch(w, 2, 0, info);
        // Two words hold 8 bytes; the directory is filled with zeros to 24.
        Bytes directory = Words({0, kMem | 0x6100});
        directory.resize(24, 0);
        Patch(w, 1, 0x6000, directory);
        Patch(w, 1, 0x6100, Words({3, kMem | 0x100}));
        // The parts follow without gaps: headers from 0x100 to 0x12F, axes at 0x130, 0x1F4 and
        // 0x2B8, data at 0x37C. Cells take one byte here, so the second table starts 12 on, at
        // 0x388. The third table shares axes and data with the first and differs in its value
        // channel.
        Patch(w, 1, 0x100,
              Headers({Header(0x81, KR5Map::kKindKR5Fuel, 63, 208, kMem | 0x130, kMem | 0x1F4, kMem | 0x37C),
                       Header(0x81, KR5Map::kKindKR5Ignition, 63, 212, kMem | 0x130, kMem | 0x2B8, kMem | 0x388),
                       Header(0x81, KR5Map::kKindKR5Fuel, 63, 209, kMem | 0x130, kMem | 0x1F4, kMem | 0x37C)}));
        Bytes axes = AxisRecord(13, {500, 1000, 1500, 2000});
        for (const Bytes &a : {AxisRecord(14, {20, 40, 60}), AxisRecord(15, {1, 2})})
            axes.insert(axes.end(), a.begin(), a.end());
        Patch(w, 1, 0x130, axes);
        // Twelve cells of the shared fuel data and eight of ignition.
        Patch(w, 1, 0x37C, Bytes(20, 0x71));
        Patch(w, 1, 0x7800, Note("position one"));
        Seed("fuel_replies", "tuning-module", w.Take());
    }
}

// ---- version records, single-instance requests

void SeedVersionRecord(const char *self)
{
    // These entries stand in when the running program's own version record cannot be read;
    // otherwise they are dropped and the real numbers, flags and texts are used.
    std::vector<std::string> entries = {"FileVersionNumbers=0.1.0.0", "FileFlags=1", "ProductName=HXR"};
    if (const auto own = ReadVersionRecord(self)) {
        entries.clear();
        entries.push_back("FileVersionNumbers=" + std::to_string(own->numbers[0]) + "." +
                          std::to_string(own->numbers[1]) + "." + std::to_string(own->numbers[2]) + "." +
                          std::to_string(own->numbers[3]));
        entries.push_back("FileFlags=" + std::to_string(own->flags));
        for (const auto &[key, value] : own->texts)
            entries.push_back(key + "=" + value);
    }
    Seed("version_record", "record.so", hxrtest::MakeElf64(".hxr_version", hxrtest::Record(entries)));
    // A well-formed library without the version section, for the path where the reader finds no
    // record.
    Seed("version_record", "none.so", hxrtest::MakeElf64(".text", "\x90\x90"));
}

void SeedInstance()
{
    using InstanceChannel::Op;
    ByteWriter w;
    for (const auto &[op, tag, payload] :
         std::vector<std::tuple<Op, uint32_t, std::string>>{{Op::FindWindowByTitle, 0, "HXR"},
                                                             {Op::FindWindowByClass, 0, "TFrmHXRMain"},
                                                             {Op::ShowWindow, 9, ""},
                                                             {Op::CopyData, 1, "/runs/one.rf08"}}) {
        InstanceChannel::Request r;
        r.op = op;
        r.tag = tag;
        r.payload.assign(payload.begin(), payload.end());
        // Requests are encoded one by one, and each starts in a new piece, so no piece holds the
        // end of one and the start of the next.
        const Bytes bytes = InstanceChannel::EncodeRequest(r);
        // Pieces of at most 7 bytes, as a socket may hand them over.
        for (size_t at = 0; at < bytes.size(); at += 7) {
            const size_t n = std::min<size_t>(7, bytes.size() - at);
            // The prefix is the piece's length less one: a request of 16 bytes is cut into 7, 7
            // and 2, with prefixes 6, 6 and 1. An empty piece is never written.
            w.U8(static_cast<uint8_t>(n - 1));
            w.Bytes(bytes.data() + at, n);
        }
    }
    const Bytes requests = w.Take();
    Seed("instance_request", "requests", requests);
    Seed("instance_server", "requests", requests);
}

// ---- pictures for backgrounds and logos: a small BMP and JPEG

void SeedPictures()
{
    // Small on purpose of the loop's colours too: the largest values, 7 x 30 = 210 and 5 x 40 =
    // 200, stay within a colour byte.
    QImage image(8, 6, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 30, y * 40, 128));
    for (const char *format : {"BMP", "JPG"}) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // A format that the image library cannot write here is left out without a message.
        if (image.save(&buffer, format))
            Seed("picture", std::string("small.") + format, Bytes(bytes.begin(), bytes.end()));
    }
}

// ---- the registry file: one value of each type, a key below another

void SeedRegistry()
{
    const fs::path folder = Scratch("registry");
    fs::create_directories(folder);
    // Copied into a string before setenv runs, because the pointer from getenv may not stay valid
    // after the variable changes.
    const std::string saved = std::getenv("HXR_SETTINGS_DIR") ? std::getenv("HXR_SETTINGS_DIR") : "";
    // Sends the registry's file to a scratch folder while the values are written, so the settings
    // folder in use is left alone.
    setenv("HXR_SETTINGS_DIR", folder.c_str(), 1);
    {
        // The block ends the registry object's life before the variable is put back and before its
        // file is read.
        TRegistry reg(HKEY_CURRENT_USER);
        reg.OpenKey("\\Software\\Velmora Research Inc.\\HXR\\TBMain", true);
        reg.WriteInteger("Left", 120);
        reg.WriteString("Last Map", "C:\\Maps\\b\xE4r.k5m");
        reg.WriteBool("Confirm", true);
        reg.WriteFloat("Scale", 1.25);
        const uint8_t bytes[] = {1, 2, 3, 0xFF};
        reg.WriteBinaryData("Layout", bytes, sizeof bytes);
        reg.CloseKey();
        reg.OpenKey("\\Software\\Velmora Research Inc.\\HXR\\TBMain\\Columns", true);
        reg.WriteInteger("", 3);
        reg.CloseKey();
    }
    // An empty saved value means the variable was unset or empty; either way it is removed again.
    if (saved.empty())
        unsetenv("HXR_SETTINGS_DIR");
    else
        setenv("HXR_SETTINGS_DIR", saved.c_str(), 1);
    SeedFile("registry", "values.ini", folder / "HKEY_CURRENT_USER.ini");
}

// ---- language libraries: the English library as built, and with every
// table the check reads

void SeedLanguageLibrary()
{
    SeedFile("language_library", "ENUENG_0409.so", fs::path(HXR_LANGUAGES_BUILD_DIR) / "ENUENG_0409.so");
    // Both libraries have the same file name, so this one is seeded under another; otherwise the
    // two would go to one path.
    SeedFile("language_library", "ENUENG_0409-packed.so", fs::path(HXR_FUZZ_LANGUAGE_SEEDS_DIR) / "ENUENG_0409.so");
}

// ---- gauge layouts: one small layout per gauge kind, saved by the writer
// (small, so that every mutation is drawn quickly)

void SeedGaugeLayout()
{
    // Pairs each seed's file name with a function that makes the gauge and sets its one label or
    // title; all that the kinds have in common is set in the loop below. A new kind needs just one
    // more entry.
    const std::vector<std::pair<const char *, std::function<TGDIplusKVMainGauge *()>>> kinds = {
        {"seven-segment", [] {
             auto *g = new TGDIplusKV7SegDisp();
             g->SetDisplayLabel("AFR");
             return g;
         }},
        {"lamp", [] {
             auto *g = new TGDIplusKVLabelLED();
             g->SetLedLabel("Shift");
             return g;
         }},
        {"bars", [] {
             auto *g = new TGDIplusKVMultiBar();
             g->SetTitle("Temps");
             return g;
         }},
        {"round", [] {
             auto *g = new TGDIplusKVGauge();
             g->SetTitle("RPM");
             return g;
         }},
        {"trend", [] {
             auto *g = new TGDIplusKVTrendLite();
             g->SetTitle("Lambda");
             return g;
         }},
    };
    for (const auto &[name, make] : kinds) {
        // A new form for each kind, so a layout holds one gauge. The form is the parent of the
        // panel and deletes it at the end of the pass.
        QWidget form;
        form.setGeometry(40, 50, 320, 240);
        auto *panel = new TGDIplusEditorPanel(&form);
        panel->setGeometry(0, 0, 300, 200);
        TGDIplusKVMainGauge *g = make();
        g->setGeometry(10, 10, 120, 100);
        // The three limits split -20 to 100 into the four ranges set below: up to 40, to 60, to 80
        // and to 100.
        g->SetMaxValue(100.0);
        g->SetMinValue(-20.0);
        g->SetFRange1(40.0);
        g->SetFRange2(60.0);
        g->SetFRange3(80.0);
        g->SetNumRanges(4);
        auto id = std::make_shared<ChannelID>();
        id->Kind = 4;
        id->TypeID = 1;
        id->ParamID = 5;
        g->ChannelIds[0] = id;
        panel->AddGauge(g);
        g->SetNumChannels(2);

        IOGauges io;
        io.New();
        io.SaveGaugeLayout(panel);
        // Each kind is saved to the same scratch file, so it has to be copied before the next pass
        // writes it again.
        io.SetFileName(Scratch("seed.kvgauge"));
        if (io.Save() == 0)
            SeedFile("gauge_layout", std::string(name) + ".kvgauge", Scratch("seed.kvgauge"));
        else
            std::fprintf(stderr, "hxr_fuzz_seeds: the %s layout does not save\n", name);
    }
}

// ---- run files the main window opens, after the seeds above: the first
// byte picks the reader by the name it gives (0 a binary run, 1 an XML run,
// 2 a run of the older software)
void SeedMainRunOpen()
{
    const auto add = [](uint8_t kind, const std::string &name, const Bytes &file) {
        // An empty source gives no seed, rather than one that holds the kind byte alone.
        if (file.empty())
            return;
        Bytes input{kind};
        input.insert(input.end(), file.begin(), file.end());
        Seed("main_run_open", name, input);
    };
    // These come from the scratch files of SeedRunLog and SeedContainers, the XML runs from what
    // SeedXml wrote to the output folder, and the older runs from legacy_runs.
    add(0, "modules.kvl", fuzz::ReadFile(Scratch("modules.kvl")));
    add(0, "channels.kvl", fuzz::ReadFile(Scratch("run.rf8")));
    for (const char *xml : {"ramps.rf08", "one.rf08", "newer.rf08"})
        add(1, xml, fuzz::ReadFile(g_out / "runfile_xml" / xml));
    std::error_code ec;
    // With the error code given, a folder that cannot be opened yields an empty range instead of
    // an exception.
    for (const fs::directory_entry &entry : fs::directory_iterator(g_out / "legacy_runs", ec))
        add(2, entry.path().filename().string(), fuzz::ReadFile(entry.path()));
}

} // namespace

// Returns 2 for a wrong command line, 1 if the seed map cannot be made, and 0 otherwise, even if a
// single workspace or gauge layout failed to save.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    g_out = argv[1];
    // Set before the application object is made, since Qt chooses its platform when that is
    // constructed; no display is needed then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    fuzz::SilenceMapReports();

    const Bytes qxm = MakeQxm();
    Seed("qxm", "two-tables.qxm", qxm);
    fuzz::WriteFile(Scratch("seed.qxm"), qxm);
    KR5Map map;
    // The map seed is made by importing the .qxm seed and saving the result, which also proves the
    // hand-built layout readable. A failure ends the program, because the map and container seeds
    // below need this file.
    if (map.LoadQxmFile(Scratch("seed.qxm")) != 0 || map.SaveMapFile(Scratch("seed.k5m")) != 0) {
        std::fprintf(stderr, "hxr_fuzz_seeds: the seed map does not import\n");
        return 1;
    }
    SeedFile("mapfile", "two-tables.k5m", Scratch("seed.k5m"));
    SeedContainers(Scratch("seed.k5m"));
    SeedXml();
    SeedRunLog();
    SeedDynoConfig();
    SeedHid();
    SeedGateway();
    SeedDyno();
    SeedFuel();
    SeedBootloader();
    SeedVersionRecord(argv[0]);
    SeedInstance();
    SeedLegacyRuns(g_out / "legacy_runs");
    // Has to come after SeedContainers, SeedXml, SeedRunLog and the legacy runs, whose files it
    // reads back.
    SeedMainRunOpen();
    SeedLegacyRuns(g_out / "runfile_check");
    SeedModuleFrames(g_out / "module_frames");
    SeedGaugeLayout();
    SeedRegistry();
    SeedPictures();
    SeedLanguageLibrary();
    return 0;
}
