/*
 * Checks KR5Map::LoadQxmFile against small binary files built in memory. QxmFixture lays out one
 * accepted file, a test may then overwrite some of its bytes, and Write puts the result in a
 * temporary directory for the map to import. The imported tables are compared with the axis and
 * cell vectors that the fixture keeps. BuildTarget fills a map beforehand, so that what an import
 * clears can be told from what it leaves alone. The tests expect 0 for an import, 514 for refused
 * contents and 520 for a file that does not open, and ReportCapture must exist before the load
 * whose messages are counted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fuelmodule/KR5Map.h"
#include "fuelmodule/MapFileReport.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

// The installed function holds the address of this object, so a capture must not be copied or
// moved while it is in use. Captures have to end in the reverse order of their creation, since
// each one puts back the function it found.
struct ReportCapture {
    std::vector<std::string> texts;
    MapFileReportFunction previous;

    ReportCapture()
    {
        previous = SetMapFileReport([this](const std::string &text, const std::string &) { texts.push_back(text); });
    }
    ~ReportCapture() { SetMapFileReport(previous); }
};

// Writes the low `width` bytes of the value, lowest byte first, whatever the byte order of the
// host. Put(v, 4, 0x00AB1234, 4) stores 34 12 AB 00 at positions 4 to 7. The width may be at most
// 8, the size of the value.
void Put(std::vector<uint8_t> &v, size_t pos, uint64_t value, int width)
{
    // Only ever grows the buffer, so a test can overwrite one field of a finished file without
    // cutting off what follows it.
    if (v.size() < pos + width)
        v.resize(pos + width, 0);
    for (int i = 0; i < width; ++i)
        v[pos + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Follows the same growth rule as Put: a gap before `pos` is filled with zeros. This is how the
// records can sit at round offsets with nothing written between them.
void PutBytes(std::vector<uint8_t> &v, size_t pos, const std::vector<uint8_t> &bytes)
{
    if (v.size() < pos + bytes.size())
        v.resize(pos + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), v.begin() + static_cast<std::ptrdiff_t>(pos));
}

// An axis record with `count` values of `size` bytes in use.
std::vector<uint8_t> Axis(uint8_t channel, uint8_t count, size_t size, uint8_t seed)
{
    std::vector<uint8_t> a(196, 0);
    a[0] = count;
    a[1] = channel;
    // The values start at byte 4 and take seed + index, so Axis(13, 4, 2, 0x10) fills bytes 4 to
    // 11 with 0x14 to 0x1B. The second bound keeps a large count inside the 196-byte record.
    for (size_t i = 4; i < 4 + size * count && i < a.size(); ++i)
        a[i] = static_cast<uint8_t>(seed + i);
    return a;
}

// Steps of 5 from the seed, wrapping at 256: Cells(12, 1) is 1, 6, 11 and so on up to 56.
// Different seeds let a test tell which block a table was linked to.
std::vector<uint8_t> Cells(size_t n, uint8_t seed)
{
    std::vector<uint8_t> c(n);
    for (size_t i = 0; i < n; ++i)
        c[i] = static_cast<uint8_t>(seed + 5 * i);
    return c;
}

// A ".qxm" file written out from its layout: a 46-byte header, the note, the
// table directory, the table entries, the axis records and the cells.
struct QxmFixture {
    // The parts follow each other without gaps: 46 header bytes, 5 note bytes up to 51, then 8
    // directory bytes up to 59. Four entries of 16 bytes end at 123, well before the first axis at
    // 0x200.
    static constexpr uint32_t kNote = 46, kDirectory = 51, kEntries = 59;
    // A spacing of 0x100 leaves room for a whole 196-byte axis record at each offset.
    static constexpr uint32_t kAxisA = 0x200, kAxisB = 0x300, kAxisA2 = 0x400, kAxisC = 0x500;
    static constexpr uint32_t kData0 = 0x600, kData1 = 0x700, kData2 = 0x800;

    std::vector<uint8_t> bytes;
    // The sizes belong together: A has 4 values and B has 3, hence 12 one-byte cells in data0 and
    // data1, while C alone gives the 5 cells of data2. These initializers run before the
    // constructor body, which writes the vectors out.
    std::vector<uint8_t> axisA = Axis(13, 4, 2, 0x10), axisB = Axis(1, 3, 1, 0x20), axisC = Axis(14, 5, 2, 0x30);
    std::vector<uint8_t> data0 = Cells(12, 1), data1 = Cells(12, 2), data2 = Cells(5, 3);
    uint32_t tableCount = 4;

    // T0 fuel (position 2 in the file) over A and B, data 0
    // T1 ignition over A and B, data 1
    // T2 fuel over A2 (the same bytes as A) and B, data 0 again
    // T3 a one-dimensional scale table over C, its y offset 0, data 2
    QxmFixture()
    {
        // Five 4-byte fields take bytes 0 to 19, then 11 and 15 record bytes follow: 20 + 11 + 15
        // = 46.
        bytes.resize(46, 0);
        Put(bytes, 0, 2, 4);                  // version
        // The upper half is not zero on purpose, to show that the import keeps the low 16 bits
        // only.
        Put(bytes, 4, 0x00AB1234, 4);         // device information code
        Put(bytes, 8, kDirectory, 4);
        Put(bytes, 12, 5, 4);                 // note length
        Put(bytes, 16, kNote, 4);
        for (size_t i = 0; i < 11; ++i)
            bytes[20 + i] = static_cast<uint8_t>(0x40 + i); // device record
        for (size_t i = 0; i < 15; ++i)
            bytes[31 + i] = static_cast<uint8_t>(0x60 + i); // map record
        PutBytes(bytes, kNote, {'H', 'e', 'l', 'l', 'o'});
        Put(bytes, kDirectory, tableCount, 4);
        Put(bytes, kDirectory + 4, kEntries, 4);
        Entry(0, 0x82, 64, 0x01, 208, kAxisA, kAxisB, kData0);
        Entry(1, 0x81, 65, 0x01, 212, kAxisA, kAxisB, kData1);
        Entry(2, 0x81, 64, 0x02, 209, kAxisA2, kAxisB, kData0);
        Entry(3, 0x01, 4, 0x00, 13, kAxisC, 0, kData2);
        PutBytes(bytes, kAxisA, axisA);
        PutBytes(bytes, kAxisB, axisB);
        PutBytes(bytes, kAxisA2, axisA);
        PutBytes(bytes, kAxisC, axisC);
        PutBytes(bytes, kData0, data0);
        PutBytes(bytes, kData1, data1);
        PutBytes(bytes, kData2, data2);
    }
    // Writes entry i at 59 + 16 * i, as four single bytes and three 4-byte file offsets. Tests
    // call it again after construction to replace one entry; the last one, i = 3, covers bytes 107
    // to 122.
    void Entry(size_t i, uint8_t flags, uint8_t kind, uint8_t subKind, uint8_t channel, uint32_t x, uint32_t y,
               uint32_t data)
    {
        const size_t e = kEntries + 16 * i;
        Put(bytes, e, flags, 1);
        Put(bytes, e + 1, kind, 1);
        Put(bytes, e + 2, subKind, 1);
        Put(bytes, e + 3, channel, 1);
        Put(bytes, e + 4, x, 4);
        Put(bytes, e + 8, y, 4);
        Put(bytes, e + 12, data, 4);
    }
    // The stem of the name matters, because the imported map names its position node after the
    // file. The stream is closed when the function returns, so all bytes are on disk before the
    // caller opens the path.
    fs::path Write(const char *name = "Import1.qxm") const
    {
        const fs::path p = hxrtest::MakeTempDir("qxm") / name;
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p;
    }
};

// A map with tables and records of its own.
void BuildTarget(KR5Map &map)
{
    // Every value here differs from what the fixture holds, so a field taken from the file cannot
    // be confused with one left over. The ASSERT below returns from this helper alone; the calling
    // test goes on after it.
    map.deviceType = KR5Map::kDeviceRLX;
    map.deviceRecord.fill(0xC0);
    map.notes = {"a", "b", "c"};
    map.fuelScalar = 99;
    map.channelList = std::make_shared<ChannelList>();
    auto t = std::make_unique<KR5Table>();
    t->header = {0x01, KR5Map::kKindRLXFuel, 0, 1, 0x10, 0, 0x20};
    map.tables.push_back(std::move(t));
    map.axes.push_back(std::make_unique<axisInfo_t>());
    map.dataBlocks.push_back(std::make_unique<tableData_t>());
    ASSERT_TRUE(map.LinkTablesByAddress());
    map.BuildPositionNodes("0");
}

// Also demands that all cells after the given bytes are zero, so a block that was filled too far
// does not pass. The bytes must not outnumber the cells.
bool StartsWith(const tableData_t &data, const std::vector<uint8_t> &bytes)
{
    return std::equal(bytes.begin(), bytes.end(), data.cells.begin()) &&
           std::all_of(data.cells.begin() + static_cast<std::ptrdiff_t>(bytes.size()), data.cells.end(),
                       [](uint8_t b) { return b == 0; });
}

TEST(MapFileQxmImport, GivesAKR5MapInPositionOneWithoutAChannelList)
{
    const QxmFixture fx;
    ReportCapture reports;
    KR5Map map;
    BuildTarget(map);
    ASSERT_EQ(map.LoadQxmFile(fx.Write()), 0);
    EXPECT_TRUE(reports.texts.empty());

    EXPECT_EQ(map.deviceType, KR5Map::kDeviceKR5);
    EXPECT_EQ(map.deviceInfoCode, 0x1234);
    // The target had a channel list, a fuel scalar of 99 and three notes; a successful import must
    // not let any of them survive.
    EXPECT_FALSE(map.channelList);
    EXPECT_EQ(map.fuelScalar, 0);
    EXPECT_EQ(map.notes[0], "Hello");
    EXPECT_EQ(map.notes[1], "");
    EXPECT_EQ(map.notes[2], "");
    for (size_t i = 0; i < 11; ++i)
        EXPECT_EQ(map.deviceRecord[i], 0x40 + i);
    for (size_t i = 0; i < 15; ++i)
        EXPECT_EQ(map.mapRecord[i], 0x60 + i);

    ASSERT_EQ(map.TableCount(), 4);
    // T0 is stored with flags 0x82, position 2. The import moves it to position 1 and keeps the
    // high bit, which gives 0x81.
    for (const auto &t : map.tables)
        EXPECT_EQ(t->header.PositionNumber(), 1);
    EXPECT_EQ(map.tables[0]->header.flags, 0x81);
    // Address fields keep the file offsets.
    EXPECT_EQ(map.tables[2]->header.xAxisAddress, QxmFixture::kAxisA2);

    // One axis entry per offset read (the scale table's y offset 0 included),
    // one data block per data offset.
    EXPECT_EQ(map.AxisCount(), 5);
    // Four tables name only three data offsets, because T0 and T2 both use kData0.
    ASSERT_EQ(map.DataCount(), 3);
    const KR5Table &t0 = *map.tables[0], &t1 = *map.tables[1], &t2 = *map.tables[2], &t3 = *map.tables[3];
    const auto x0 = t0.xAxis->ToBytes();
    EXPECT_TRUE(std::equal(fx.axisA.begin(), fx.axisA.end(), x0.begin()));
    EXPECT_EQ(t0.yAxis->count, 3);
    EXPECT_EQ(t1.xAxis, t0.xAxis);
    EXPECT_EQ(t2.xAxis, t0.xAxis); // equal bytes at another offset: the first such axis
    EXPECT_EQ(t3.xAxis->count, 5);
    EXPECT_EQ(t3.yAxis, &map.defaultAxis);
    EXPECT_EQ(t2.data, t0.data);
    EXPECT_TRUE(StartsWith(*t0.data, fx.data0));
    EXPECT_TRUE(StartsWith(*t1.data, fx.data1));
    EXPECT_TRUE(StartsWith(*t3.data, fx.data2));

    // Sharing by the header addresses; scale tables are never offered.
    EXPECT_EQ(t1.linkState, KR5Table::kSharesAxis);
    EXPECT_TRUE(t2.dataShared);
    EXPECT_EQ(map.UserTableCount(), 3);
    // With all tables moved to position 1 there is a single node left, named by the file stem.
    ASSERT_EQ(map.PosNodeCount(), 1);
    EXPECT_EQ(map.posNodes[0]->name, "Import1");
    EXPECT_EQ(map.GetPositionNumber(0), 1);
}

TEST(MapFileQxmImport, ImportedMapSavesAndLoadsBackWithTheSameTables)
{
    // In the imported map T0 and T2 share one axis object although their headers keep different x
    // addresses. Saving and loading must still give each table the right contents, so the loop
    // compares the objects and not the pointers.
    const QxmFixture fx;
    KR5Map map;
    ASSERT_EQ(map.LoadQxmFile(fx.Write()), 0);
    const fs::path p = hxrtest::MakeTempDir("qxm") / "Imported.k5m";
    ASSERT_EQ(map.SaveMapFile(p), 0);

    KR5Map back;
    ASSERT_EQ(back.LoadMapFile(p), 0);
    ASSERT_EQ(back.TableCount(), map.TableCount());
    for (size_t i = 0; i < map.tables.size(); ++i) {
        EXPECT_EQ(back.tables[i]->header, map.tables[i]->header) << i;
        EXPECT_EQ(*back.tables[i]->xAxis, *map.tables[i]->xAxis) << i;
        EXPECT_EQ(*back.tables[i]->yAxis, *map.tables[i]->yAxis) << i;
        EXPECT_TRUE(*back.tables[i]->data == *map.tables[i]->data) << i;
    }
    EXPECT_EQ(back.deviceRecord, map.deviceRecord);
    EXPECT_EQ(back.mapRecord, map.mapRecord);
}

TEST(MapFileQxmImport, RecordsAtOffsetsSixtyFourKilobytesApartStayApart)
{
    // Used to find records again by the low 16 bits of their offset alone, so
    // in a file past 64 KB a table could take another table's axis.
    QxmFixture fx;
    // 0x200 + 0x10000 = 0x10200, which has the same low 16 bits as the offset of axis A.
    const uint32_t far = QxmFixture::kAxisA + 0x10000;
    const auto farAxis = Axis(13, 4, 2, 0x90);
    PutBytes(fx.bytes, far, farAxis);
    fx.Entry(1, 0x81, 65, 0x01, 212, far, QxmFixture::kAxisB, QxmFixture::kData1);
    KR5Map map;
    ASSERT_EQ(map.LoadQxmFile(fx.Write()), 0);
    ASSERT_EQ(map.TableCount(), 4);
    EXPECT_NE(map.tables[1]->xAxis, map.tables[0]->xAxis);
    // values[0] is byte 4 of the record, here 0x90 + 4 = 0x94, where axis A has 0x14.
    EXPECT_EQ(map.tables[1]->xAxis->values[0], farAxis[4]);
}

TEST(MapFileQxmImport, UnacceptedVersionOrTableCountEmptiesTheMapSilently)
{
    // The fixture's version 2 is replaced by its neighbours 3 and 1, and its table count of 4 by 0
    // and 100.
    const std::vector<std::function<void(QxmFixture &)>> cases = {
        [](QxmFixture &f) { Put(f.bytes, 0, 3, 4); },
        [](QxmFixture &f) { Put(f.bytes, 0, 1, 4); },
        [](QxmFixture &f) { Put(f.bytes, QxmFixture::kDirectory, 0, 4); },
        [](QxmFixture &f) { Put(f.bytes, QxmFixture::kDirectory, 100, 4); },
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        QxmFixture fx;
        cases[i](fx);
        ReportCapture reports;
        KR5Map map;
        BuildTarget(map);
        EXPECT_EQ(map.LoadQxmFile(fx.Write()), 514) << i;
        EXPECT_EQ(map.TableCount(), 0) << i;
        EXPECT_EQ(map.AxisCount(), 0) << i;
        EXPECT_EQ(map.DataCount(), 0) << i;
        EXPECT_EQ(map.PosNodeCount(), 0) << i;
        EXPECT_EQ(map.deviceType, KR5Map::kDeviceRLX) << i; // nothing else of the file is taken
        EXPECT_EQ(map.notes[0], "a") << i;
        EXPECT_TRUE(map.channelList) << i;
        EXPECT_TRUE(reports.texts.empty()) << i;
    }
}

TEST(MapFileQxmImport, OffsetsAndSizesOutsideTheFileAreRefusedWithAMessage)
{
    struct Case {
        const char *what;
        std::function<void(QxmFixture &)> damage;
    };
    // Each case breaks one kind of bound. Some offsets lie close to the top of 32 bits: entries at
    // 0xFFFFFFFF plus 64 bytes would wrap to 63 in a 32-bit sum and look as if they were inside
    // the file.
    const std::vector<Case> cases = {
        {"shorter than its header", [](QxmFixture &f) { f.bytes.resize(40); }},
        {"cut inside the last data", [](QxmFixture &f) { f.bytes.resize(QxmFixture::kData2 + 3); }},
        {"note beyond the end", [](QxmFixture &f) { Put(f.bytes, 16, 0x7FFFFFFF, 4); }},
        {"directory beyond the end", [](QxmFixture &f) { Put(f.bytes, 8, 0xFFFFFFF0, 4); }},
        {"entries beyond the end", [](QxmFixture &f) { Put(f.bytes, QxmFixture::kDirectory + 4, 0xFFFFFFFF, 4); }},
        {"axis beyond the end", [](QxmFixture &f) { f.Entry(1, 0x81, 65, 1, 212, 0xFFFFFF00, QxmFixture::kAxisB,
                                                            QxmFixture::kData1); }},
        {"y axis of a two-dimensional table beyond the end",
         [](QxmFixture &f) { f.Entry(1, 0x81, 65, 1, 212, QxmFixture::kAxisA, 0x00FFFFFF, QxmFixture::kData1); }},
        {"more cells than a data block holds",
         [](QxmFixture &f) {
             // 255 x 255 makes 65025 cells. The file is extended to hold all of them from 0x900
             // on, so its length is not what gets this table refused.
             f.bytes[QxmFixture::kAxisC] = 255; // 255 x 255 cells
             f.bytes[QxmFixture::kAxisB] = 255;
             f.Entry(3, 0x81, 64, 0, 208, QxmFixture::kAxisC, QxmFixture::kAxisB, 0x900);
             f.bytes.resize(0x900 + 255 * 255, 0);
         }},
        {"axis values beyond the record", [](QxmFixture &f) { f.bytes[QxmFixture::kAxisA] = 150; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QxmFixture fx;
        c.damage(fx);
        ReportCapture reports;
        KR5Map map;
        BuildTarget(map);
        EXPECT_EQ(map.LoadQxmFile(fx.Write()), 514);
        EXPECT_EQ(map.TableCount(), 0);
        EXPECT_EQ(map.AxisCount(), 0);
        EXPECT_EQ(map.DataCount(), 0);
        EXPECT_EQ(map.PosNodeCount(), 0);
        EXPECT_EQ(map.deviceType, KR5Map::kDeviceRLX);
        EXPECT_TRUE(map.channelList);
        // Exactly one message is expected, unlike the silent refusal of a version or table count.
        // The ASSERT also guards the index on the next line.
        ASSERT_EQ(reports.texts.size(), 1u);
        EXPECT_EQ(reports.texts[0], kMapFileUnreadableText);
    }
}

TEST(MapFileQxmImport, OneDimensionalTableNeedsNoYRecordInTheFile)
{
    QxmFixture fx;
    // The flags lack the high bit that the two-dimensional entries carry, so the y offset is not
    // followed although it points far outside the file.
    fx.Entry(3, 0x01, 4, 0x00, 13, QxmFixture::kAxisC, 0xFFFFFFF0, QxmFixture::kData2);
    KR5Map map;
    ASSERT_EQ(map.LoadQxmFile(fx.Write()), 0);
    // A, B, A2 and C. With a y offset of 0 the count was 5, but an offset that cannot be read adds
    // no entry.
    EXPECT_EQ(map.AxisCount(), 4);
    EXPECT_EQ(map.tables[3]->yAxis, &map.defaultAxis);
    EXPECT_TRUE(StartsWith(*map.tables[3]->data, fx.data2));
}

TEST(MapFileQxmImport, LongNoteIsLeftOutAndAFullOneEndsInsideItsBuffer)
{
    QxmFixture longNote;
    Put(longNote.bytes, 12, 257, 4);
    // Makes sure that the 257 note bytes lie inside the file, so that the note is dropped for its
    // length and not for its position.
    longNote.bytes.resize(std::max<size_t>(longNote.bytes.size(), 46 + 257));
    KR5Map a;
    ASSERT_EQ(a.LoadQxmFile(longNote.Write()), 0);
    EXPECT_EQ(a.notes[0], "");

    QxmFixture fullNote;
    // Placed behind all other records, because 256 bytes at the usual offset 46 would overwrite
    // the directory at 51.
    const uint32_t at = 0x1000;
    PutBytes(fullNote.bytes, at, std::vector<uint8_t>(256, 'x'));
    Put(fullNote.bytes, 12, 256, 4);
    Put(fullNote.bytes, 16, at, 4);
    KR5Map b;
    ASSERT_EQ(b.LoadQxmFile(fullNote.Write()), 0);
    // Of the 256 stored characters 255 arrive; the load still succeeds.
    EXPECT_EQ(b.notes[0], std::string(255, 'x'));
}

TEST(MapFileQxmImport, FileThatDoesNotOpenLeavesTheMapAsItWas)
{
    ReportCapture reports;
    KR5Map map;
    BuildTarget(map);
    EXPECT_EQ(map.LoadQxmFile(hxrtest::MakeTempDir("qxm") / "missing.qxm"), 520);
    // The old table and node are still there. This differs from a file that opens but is refused
    // with 514, which empties the map.
    EXPECT_EQ(map.TableCount(), 1);
    EXPECT_EQ(map.PosNodeCount(), 1);
    ASSERT_EQ(reports.texts.size(), 1u);
    EXPECT_EQ(reports.texts[0], kMapFileNotOpenedText);
}

} // namespace
