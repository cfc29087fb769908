#include <gtest/gtest.h>

#include <vector>

#include "core/KVEncryption.h"
#include "core/ObfuscationConstants.h"

using namespace obfuscation;

namespace {

std::vector<uint8_t> Sample(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i * 7 + 3);
    return v;
}

} // namespace

TEST(KVEncryption, EncodeThenDecodeOnFreshObjectRestoresBytes)
{
    const ObfuscationKey *keys[] = {&kObfuscationKeyMapFile, &kObfuscationKeyFirmwareFile,
                                    &kObfuscationKeyConfigDumpFile, &kObfuscationKeySettingsFile,
                                    &kObfuscationKeyRunFile};
    const std::vector<uint8_t> plain = Sample(1000);
    for (const ObfuscationKey *key : keys) {
        std::vector<uint8_t> data = plain;
        KVEncryption enc(key->data());
        ASSERT_EQ(enc.Encode(data.data(), static_cast<uint32_t>(data.size())), 0);
        EXPECT_NE(data, plain);
        KVEncryption dec(key->data());
        ASSERT_EQ(dec.Decode(data.data(), static_cast<uint32_t>(data.size())), 0);
        EXPECT_EQ(data, plain);
    }
}

TEST(KVEncryption, SplitCallsFormOneStream)
{
    const std::vector<uint8_t> plain = Sample(301);
    const uint8_t *key = kObfuscationKeyRunFile.data();

    std::vector<uint8_t> whole = plain;
    KVEncryption(key).Encode(whole.data(), static_cast<uint32_t>(whole.size()));

    std::vector<uint8_t> split = plain;
    KVEncryption enc(key);
    enc.Encode(split.data(), 100);
    enc.Encode(split.data() + 100, 0);
    enc.Encode(split.data() + 100, 201);
    EXPECT_EQ(split, whole);

    KVEncryption dec(key);
    dec.Decode(split.data(), 150);
    dec.Decode(split.data() + 150, 151);
    EXPECT_EQ(split, plain);
}

TEST(KVEncryption, DecodingWithAnAdvancedStateDoesNotRestore)
{
    const std::vector<uint8_t> plain = Sample(64);
    std::vector<uint8_t> data = plain;
    const uint8_t *key = kObfuscationKeyMapFile.data();
    KVEncryption(key).Encode(data.data(), 64);
    KVEncryption dec(key);
    uint8_t other[3] = {9, 9, 9};
    dec.Decode(other, 3);
    dec.Decode(data.data(), 64);
    EXPECT_NE(data, plain);
}

TEST(KVEncryption, EveryUsableKeyScramblesAlike)
{
    // Only the eight-0xFF key changes anything: the table does not depend on
    // the key otherwise, so files written with any kind's key read with any.
    const uint8_t zero[8] = {};
    const std::vector<uint8_t> plain = Sample(200);
    std::vector<uint8_t> a = plain, b = plain;
    KVEncryption(zero).Encode(a.data(), 200);
    KVEncryption(kObfuscationKeySettingsFile.data()).Encode(b.data(), 200);
    EXPECT_EQ(a, b);
}

TEST(KVEncryption, AllFFKeyAnswers260AndLeavesData)
{
    const std::vector<uint8_t> plain = Sample(50);
    std::vector<uint8_t> data = plain;
    KVEncryption none(kObfuscationKeyNone.data());
    EXPECT_EQ(none.Encode(data.data(), 50), 260);
    EXPECT_EQ(data, plain);
    EXPECT_EQ(none.Decode(data.data(), 50), 260);
    EXPECT_EQ(data, plain);
}

TEST(KVEncryption, NoBufferIsRefusedWithoutTouchingState)
{
    const uint8_t *key = kObfuscationKeyRunFile.data();
    KVEncryption enc(key);
    EXPECT_EQ(enc.Encode(nullptr, 10), 23);
    EXPECT_EQ(enc.Encode(nullptr, 0), 0);
    std::vector<uint8_t> a = Sample(20), b = Sample(20);
    enc.Encode(a.data(), 20);
    KVEncryption(key).Encode(b.data(), 20);
    EXPECT_EQ(a, b);
}
