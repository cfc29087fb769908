#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "core/ChannelFactory.h"
#include "hardware/HardwareManager.h"
#include "tests/hardware/HardwareManagerFakes.h"
#include "tests/support/FakeCore.h"
#include "tests/support/TestEnvironment.h"

namespace {

// A module that is only its kind: the saved lists look at nothing else.
class KindModule : public hwtest::ModuleStubs, public KVUnknown {
public:
    explicit KindModule(uint16_t kind) : m_kind(kind) {}
    uint16_t QueryInterface(const KVGUID &iid, void **object) override
    {
        return QueryUnknown(static_cast<IModule *>(this), iid, object);
    }
    uint16_t Connect() override { return 0; }
    uint16_t Disconnect() override { return 0; }
    bool IsConnected() override { return true; }
    std::string GetGUIDString() override { return hwtest::GuidText(m_kind); }
    uint16_t GetModuleKind() override { return m_kind; }
    uint16_t GetInstance() override { return 0; }

private:
    uint16_t m_kind;
};

class HardwareManagerSavedLists : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedSettings = std::getenv("HXR_SETTINGS_DIR");
        setenv("HXR_SETTINGS_DIR", hxrtest::MakeTempDir("hs").c_str(), 1);
        core.channelFactory = &channels;
        manager = std::make_unique<HardwareManager>();
    }
    void TearDown() override
    {
        manager.reset();
        setenv("HXR_SETTINGS_DIR", m_savedSettings.c_str(), 1);
    }

    GenericChannel *Channel(uint16_t kind, uint32_t param, bool active, uint16_t index = 0)
    {
        GenericChannel *channel = channels.CreateChannel();
        channel->ChanID.Kind = kind;
        channel->ChanID.Index = index;
        channel->ChanID.ParamID = param;
        channel->SetActive(active);
        return channel;
    }

    int ListsHolding(uint16_t kind) const
    {
        int n = 0;
        for (int slot = 0; slot < HardwareManager::kSavedListCount; ++slot) {
            KVListT<GenericChannel> *list = manager->SavedList(slot);
            n += list && list->Count() > 0 && list->PeekFirst()->ChanID.Kind == kind;
        }
        return n;
    }

    FakeCore core;
    ChannelFactory channels;
    std::unique_ptr<HardwareManager> manager;
    std::string m_savedSettings;
};

} // namespace

TEST_F(HardwareManagerSavedLists, SeventeenthKindAndIndexFindsNoFreeList)
{
    for (uint16_t kind = 1; kind <= 17; ++kind) {
        Channel(kind, 1, true);
        SmartPointer<IModule> module(new KindModule(kind));
        manager->UpdateSaveChanInfo(module.Get());
    }
    for (uint16_t kind = 1; kind <= 16; ++kind)
        EXPECT_EQ(ListsHolding(kind), 1) << kind;
    EXPECT_EQ(ListsHolding(17), 0);

    // Saving again reuses the module's own list instead of taking another.
    SmartPointer<IModule> first(new KindModule(1));
    manager->UpdateSaveChanInfo(first.Get());
    EXPECT_EQ(ListsHolding(1), 1);
}

TEST_F(HardwareManagerSavedLists, OnlyActiveLiveChannelsAreSavedAndOnlyThoseComeBack)
{
    Channel(4, 1, true);
    Channel(4, 2, false);
    Channel(4, 3, true)->SetRecorded(true);
    SmartPointer<IModule> module(new KindModule(4));
    manager->UpdateSaveChanInfo(module.Get());
    ASSERT_NE(manager->SavedList(0), nullptr);
    ASSERT_EQ(manager->SavedList(0)->Count(), 1);
    EXPECT_EQ(manager->SavedList(0)->PeekFirst()->ChanID.ParamID, 1u);

    // The module comes back with fresh channels, all off.
    ChannelID filter;
    filter.Kind = 4;
    channels.RetireMatching(filter, 0);
    GenericChannel *c1 = Channel(4, 1, false);
    GenericChannel *c2 = Channel(4, 2, false);
    manager->CheckSavedChanInfo(module.Get());
    EXPECT_TRUE(c1->IsActive());
    EXPECT_FALSE(c2->IsActive());
}

TEST_F(HardwareManagerSavedLists, SpeedParameterIdsSixteenAndTwentyTwoStandForEachOther)
{
    struct Case {
        uint16_t kind;
        uint32_t savedParam, foundParam;
        bool activated;
    };
    const Case cases[] = {
        {2, 16, 22, true},  // controller channels of two firmware generations
        {2, 22, 16, true},
        {5, 22, 16, true},  // the reverse direction needs no kind
        {5, 16, 22, false},
        {2, 16, 17, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " saved " << c.savedParam << " found " << c.foundParam);
        manager = std::make_unique<HardwareManager>();
        ChannelID all;
        channels.RetireMatching(all, 0);
        Channel(c.kind, c.savedParam, true);
        SmartPointer<IModule> module(new KindModule(c.kind));
        manager->UpdateSaveChanInfo(module.Get());
        channels.RetireMatching(all, 0);
        GenericChannel *found = Channel(c.kind, c.foundParam, false);
        manager->CheckSavedChanInfo(module.Get());
        EXPECT_EQ(found->IsActive(), c.activated);
    }
}

// The choices of channels a module did not have at the close used to be
// dropped with its saved list: a drum whose constants file was refused lost
// the choice of its speed and power, a single drum the choices of the second
// drum's channels. They stay in their places; the module's own channels
// take their present state, and those newly on follow.
TEST_F(HardwareManagerSavedLists, ChoicesOfChannelsTheModuleLacksNowStayInTheirOrder)
{
    const auto saved = [&](uint32_t param) {
        auto *copy = new GenericChannel;
        copy->ChanID.Kind = 8;
        copy->ChanID.ParamID = param;
        copy->SetActive(param != HardwareManager::kNoChannelChosen);
        ASSERT_TRUE(manager->AddSavedChannel(copy));
    };
    const auto savedParams = [&] {
        std::vector<uint32_t> params;
        KVListT<GenericChannel> *list = manager->SavedList(0);
        for (int32_t i = 0; list && i < list->Count(); ++i)
            params.push_back(list->Get(i)->ChanID.ParamID);
        return params;
    };
    SmartPointer<IModule> drum(new KindModule(8));
    // As the settings file gave them: speed 1, speed 2, power 1, power (sum).
    for (uint32_t param : {1u, 2u, 15u, 22u})
        saved(param);
    Channel(8, 15, false); // switched off by the user
    Channel(8, 1, true);
    Channel(8, 3, true); // switched on
    Channel(9, 1, true); // another module's
    manager->UpdateSaveChanInfo(drum.Get());
    EXPECT_EQ(savedParams(), (std::vector<uint32_t>{1, 2, 22, 3}));
    // Saved twice, nothing changes.
    manager->UpdateSaveChanInfo(drum.Get());
    EXPECT_EQ(savedParams(), (std::vector<uint32_t>{1, 2, 22, 3}));

    // With every channel off, the choices of the absent ones are what stays;
    // with nothing else saved the list says that none is chosen.
    ChannelID all;
    channels.RetireMatching(all, 0);
    Channel(8, 1, false);
    Channel(8, 3, false);
    manager->UpdateSaveChanInfo(drum.Get());
    EXPECT_EQ(savedParams(), (std::vector<uint32_t>{2, 22}));
    channels.RetireMatching(all, 0);
    Channel(8, 2, false);
    Channel(8, 22, false);
    manager->UpdateSaveChanInfo(drum.Get());
    EXPECT_EQ(savedParams(), (std::vector<uint32_t>{HardwareManager::kNoChannelChosen}));
    Channel(8, 15, true);
    manager->UpdateSaveChanInfo(drum.Get());
    EXPECT_EQ(savedParams(), (std::vector<uint32_t>{15})) << "the none entry gives way to a choice";
}
