/*
 * Checks the USB and CAN factories, the reference counting behind IModule and the fixed 252-byte
 * device file header. FakeModule supplies the host object: the factories create it, the lifetime
 * tests watch its destructor, and the header tests feed its identity to DeviceFileHeader and
 * compare the result byte by byte. Two file-level counters record destructor runs and outlive each
 * test, so a test that reads one sets it to zero first.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/KVGUID.h"
#include "hardware/CANExtFactory.h"
#include "hardware/DeviceFileHeader.h"
#include "hardware/IModule.h"
#include "hardware/ModuleIds.h"
#include "hardware/USBFactory.h"

namespace {

// Every FakeModule that dies raises this, including those of tests that never look at it, so a
// reading without a reset would depend on test order.
int g_destroyed = 0;
// Counts only destructor runs that found the module still connected, which separates a plain
// deletion from one that also had to disconnect.
int g_disconnectedInDestructor = 0;

// A host object with the module contract callers rely on: connect state,
// identity, and a destructor that disconnects.
class FakeModule : public IModule, public KVUnknown {
public:
    // The cast picks the IModule part of an object that has two bases, so the pointer passed on is
    // the interface pointer and not that of the KVUnknown part.
    uint16_t QueryInterface(const KVGUID &iid, void **object) override
    {
        return QueryUnknown(static_cast<IModule *>(this), iid, object);
    }
    uint16_t Connect() override
    {
        m_connected = true;
        return 0;
    }
    uint16_t Disconnect() override
    {
        m_connected = false;
        return 0;
    }
    // The result of Disconnect is dropped; the caller sees only what Connect answers.
    uint16_t Reconnect() override
    {
        Disconnect();
        return Connect();
    }
    uint16_t ResetLog() override { return kNotSupported; }
    uint16_t CheckLog(bool *usable) override
    {
        *usable = true;
        return 0;
    }
    uint16_t StartLog() override { return kNotSupported; }
    uint16_t StopLog() override { return kNotSupported; }
    uint16_t UpdateLog(uint32_t *total) override
    {
        *total = 0;
        return 0;
    }
    uint16_t ProcessLog(LogProgressCallback) override { return 0; }
    uint16_t WriteCalibration(uint16_t, KVFileRunFile8 *) override { return 0; }
    // Nothing is written. A null file gives 64 and any other pointer gives 0.
    uint16_t WriteHeader(uint16_t, KVFileRunFile8 *file) override { return file ? 0 : 64; }
    uint16_t ShowInfo(QWidget *) override { return kNotSupported; }
    uint16_t ShowConfig(QWidget *) override { return kNotSupported; }
    uint16_t Calibrate(QWidget *) override { return kNotSupported; }
    uint16_t UpdateFirmware(QWidget *) override { return kNotSupported; }
    uint16_t ShowErrors(QWidget *) override { return kNotSupported; }
    uint16_t ClearErrors(QWidget *) override { return kNotSupported; }
    bool IsConnected() override { return m_connected; }
    std::string GetGUIDString() override { return m_guid; }
    uint16_t GetModuleKind() override { return kModuleKindCom; }
    uint16_t GetInstance() override { return 0; }
    std::string GetName() override { return m_name; }
    uint16_t GetMaxChannels() override { return 0; }
    uint32_t GetChannelsActive() override { return 0; }
    bool HasInfo() override { return false; }
    bool HasConfig() override { return false; }
    bool HasCalibration() override { return false; }
    bool HasFirmwareUpdate() override { return false; }
    bool HasErrorStatus() override { return false; }
    bool HasClearErrors() override { return false; }

    // Public so that a test can change identity and name through the raw pointer before the header
    // is built. The text is 32 hex digits, two for each of the 16 identifier bytes.
    std::string m_guid = "00000000000000000000000000000000";
    std::string m_name = "Com";

protected:
    // Protected, so holders cannot delete the object directly and have to give up their reference
    // instead. Inside a destructor the call to Disconnect runs this class's version, even for an
    // object of a derived class.
    ~FakeModule() override
    {
        if (m_connected) {
            Disconnect();
            ++g_disconnectedInDestructor;
        }
        ++g_destroyed;
    }

private:
    bool m_connected = false;
};

} // namespace

TEST(USBFactory, IdsPastTheEndAnswerFFFFAndMatchNeedsTheVendor)
{
    SmartPointer<IUSBModuleFactory> factory(
        new USBFactory<FakeModule>(kMakerVendorID, kKR5AutoProductIDs, std::size(kKR5AutoProductIDs)));
    ASSERT_TRUE(factory);
    EXPECT_EQ(factory->GetVendorID(), 0x10B6);
    EXPECT_EQ(factory->GetProductIDCount(), 2);
    EXPECT_EQ(factory->GetProductID(0), 0x0500);
    EXPECT_EQ(factory->GetProductID(1), 0x0501);
    // Index 2 equals the count and is the first one past the end; the factory answers with a
    // marker value instead of reading beyond its list.
    EXPECT_EQ(factory->GetProductID(2), 0xFFFF);
    EXPECT_TRUE(factory->Matches(0x10B6, 0x0501));
    EXPECT_FALSE(factory->Matches(0x10B7, 0x0501)); // product listed, vendor differs
    // 0x0502 is one above the last listed product, so a match on the vendor alone would be caught
    // here.
    EXPECT_FALSE(factory->Matches(0x10B6, 0x0502));
}

TEST(USBFactory, KeepsItsOwnCopyOfTheProductIds)
{
    uint16_t ids[] = {0x0600};
    SmartPointer<IUSBModuleFactory> factory(new USBFactory<FakeModule>(kMakerVendorID, ids, 1));
    // Changes the caller's array after construction. A factory that had kept only the pointer
    // would answer 0x1111 below.
    ids[0] = 0x1111;
    EXPECT_EQ(factory->GetProductID(0), 0x0600);
}

TEST(CANExtFactory, IdsPastTheEndAnswerFFFFAndMatchesListedTypesOnly)
{
    // The braced list is a temporary that ends with this statement, so the checks below also need
    // the factory to hold its own ids.
    SmartPointer<ICANExtModuleFactory> factory(new CANExtFactory<FakeModule>({kDeviceTypeDrum}));
    EXPECT_EQ(factory->GetIDCount(), 1);
    EXPECT_EQ(factory->GetID(0), 243);
    EXPECT_EQ(factory->GetID(1), 0xFFFF);
    EXPECT_TRUE(factory->Matches(243));
    EXPECT_FALSE(factory->Matches(242));
}

TEST(USBFactory, CreatedModuleLivesAsLongAsItsLastHolderAndDisconnectsWhenDeleted)
{
    g_destroyed = 0;
    g_disconnectedInDestructor = 0;
    SmartPointer<IUSBModuleFactory> factory(new USBFactory<FakeModule>(kMakerVendorID, {kProductCom}));
    SmartPointer<IModule> module = factory->Create();
    ASSERT_TRUE(module);
    EXPECT_FALSE(module->IsConnected()); // creation does not connect
    ASSERT_EQ(module->Connect(), 0);
    {
        // The second holder must exist before the first lets go; in the other order the count
        // would reach zero and the module would be deleted.
        SmartPointer<IModule> second = module;
        module.Reset();
        EXPECT_EQ(g_destroyed, 0);
        EXPECT_TRUE(second->IsConnected());
    }
    // The closing brace dropped the last reference. The factory is still alive here, so a count of
    // 1 also shows that it keeps no reference to what it creates. The module was never
    // disconnected, hence the second counter.
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(g_disconnectedInDestructor, 1);
}

TEST(IModule, QueryInterfaceHandsOutOnlyIUnknown)
{
    g_destroyed = 0;
    SmartPointer<IModule> module(new FakeModule);
    // Starts as a non-null value so that the null check below proves a refused query clears the
    // output.
    void *object = reinterpret_cast<void *>(1);
    KVGUID other;
    other.SetWords(1, 2, 3, 4);
    EXPECT_NE(module->QueryInterface(other, &object), 0);
    EXPECT_EQ(object, nullptr);

    EXPECT_EQ(IID_IUnknown().GetText(), "0000000000000000C000000000000046");
    // A successful query adds a reference that belongs to the caller, which is why the module
    // survives the Reset that follows.
    ASSERT_EQ(module->QueryInterface(IID_IUnknown(), &object), 0);
    ASSERT_NE(object, nullptr);
    module.Reset();
    EXPECT_EQ(g_destroyed, 0); // the handed-out reference keeps it alive
    // Gives back the reference taken by the query; without it the module would never be deleted.
    static_cast<IUnknown *>(object)->Release();
    EXPECT_EQ(g_destroyed, 1);
}

TEST(DeviceFileHeader, GatewayHeaderHasTheStoredLayout)
{
    SmartPointer<IModule> module(new FakeModule);
    const std::vector<uint8_t> bytes = DeviceFileHeader::FromModule(*module).Write();

    // Starting from zeros means every byte not set below is checked as well, such as the gaps at
    // 1-3 and 53-55.
    std::vector<uint8_t> expected(252, 0);
    expected[0] = 1; // identifier present
    // bytes 4-19: the all-zero identifier
    const std::string text = "00000000000000000000000000000000";
    std::copy(text.begin(), text.end(), expected.begin() + 20); // 20-52, NUL at 52
    expected[56] = 6;                                           // module kind, u16 LE
    expected[58] = 'C';
    expected[59] = 'o';
    expected[60] = 'm'; // name, NUL-padded to 128 bytes (58-185)
    // 186-187 instance 0, 188-251 reserved zero
    EXPECT_EQ(bytes, expected);
}

TEST(DeviceFileHeader, IdentifierIsWrittenAsBytesAndUpperCaseTextAndLongNameIsCut)
{
    // The raw pointer is kept because the two text fields are not part of IModule. It stays usable
    // only while the smart pointer holds the object.
    auto *raw = new FakeModule;
    raw->m_guid = "0102030405060708090a0b0c0d0e0f10"; // lower case as a module might give it
    // Two characters more than the 128-byte name field, so the cut becomes visible.
    raw->m_name = std::string(130, 'N');
    SmartPointer<IModule> module(raw);
    DeviceFileHeader header = DeviceFileHeader::FromModule(*module);
    // Both values have two different bytes, so a swapped order would show: 0x0A0B must appear as
    // 0B at 186 and 0A at 187.
    header.Instance = 0x0A0B;
    header.ModuleKind = 0x0304;
    const std::vector<uint8_t> bytes = header.Write();
    ASSERT_EQ(bytes.size(), 252u);

    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(bytes[4 + i], i + 1);
    EXPECT_EQ(std::string(bytes.begin() + 20, bytes.begin() + 52), "0102030405060708090A0B0C0D0E0F10");
    EXPECT_EQ(bytes[52], 0);
    EXPECT_EQ(bytes[56], 0x04);
    EXPECT_EQ(bytes[57], 0x03);
    // A name of full length fills 58-185 and leaves no room for a terminating NUL, so a reader has
    // to stop at the field's length.
    EXPECT_EQ(std::string(bytes.begin() + 58, bytes.begin() + 186), std::string(128, 'N'));
    EXPECT_EQ(bytes[186], 0x0B);
    EXPECT_EQ(bytes[187], 0x0A);
    for (size_t i = 188; i < 252; ++i)
        EXPECT_EQ(bytes[i], 0) << i;

    DeviceFileHeader read;
    ASSERT_TRUE(read.Read(bytes));
    EXPECT_EQ(read.ModuleKind, 0x0304);
    EXPECT_EQ(read.Instance, 0x0A0B);
    EXPECT_EQ(read.Name, std::string(128, 'N'));
    EXPECT_EQ(read.Guid.GetText(), "0102030405060708090A0B0C0D0E0F10");
}

TEST(DeviceFileHeader, ShortOrMalformedRecordLeavesTheHeaderUnchanged)
{
    DeviceFileHeader header;
    // Differs from the zero both records hold at the kind's offset, so a Read that stored fields
    // before it had checked them would be noticed.
    header.ModuleKind = 8;
    std::vector<uint8_t> bytes(251, 0);
    EXPECT_FALSE(header.Read(bytes));
    // Now the length is right, which leaves the identifier text as the only reason to refuse the
    // record.
    bytes.assign(252, 0);
    bytes[20] = 'A'; // a 1-character identifier text
    EXPECT_FALSE(header.Read(bytes));
    EXPECT_EQ(header.ModuleKind, 8);
}
