/*
 * Checks that a skin object keeps its configuration calls in order, and that applying takes effect
 * only after a skin file has been loaded. The tests run load, apply and remove in that order, then
 * cover the per-window skin kind and the holder the whole program shares.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/skin/SkinObject.h"
#include "tests/support/TestEnvironment.h"

namespace {

TEST(SkinObject, TakesTheCallsAndAppliesOnlyALoadedSkin)
{
    const std::filesystem::path dir = hxrtest::MakeTempDir("skin");
    SkinObject skin;
    skin.Configure(3);
    skin.Configure(1);
    EXPECT_EQ(skin.Configuration(), (std::vector<int32_t>{3, 1}));

    EXPECT_FALSE(skin.LoadSkin(dir / "HxrSkin.skf"));
    skin.ApplySkin();
    EXPECT_FALSE(skin.IsApplied()) << "a missing skin file leaves the program unskinned";

    std::ofstream(dir / "HxrSkin.skf") << "skin";
    EXPECT_TRUE(skin.LoadSkin(dir / "HxrSkin.skf"));
    skin.ApplySkin();
    EXPECT_TRUE(skin.IsApplied());
    skin.RemoveSkin();
    EXPECT_FALSE(skin.IsApplied());

    int window = 0;
    // The window is only an address here; one that has no kind set reads -1.
    EXPECT_EQ(skin.SkinKind(&window), -1);
    skin.SetSkinKind(&window, 16);
    EXPECT_EQ(skin.SkinKind(&window), 16);
}

TEST(SkinObject, ProgramWideHolderIsEmptyUntilFilled)
{
    EXPECT_EQ(GetSkin(), nullptr);
    SetSkin(std::make_unique<SkinObject>());
    EXPECT_NE(GetSkin(), nullptr);
    SetSkin(nullptr);
    EXPECT_EQ(GetSkin(), nullptr);
}

} // namespace
