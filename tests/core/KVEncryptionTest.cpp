#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <memory>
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

TEST(KVEncryption, BatchesMatchOneFreshObjectPerStream)
{
    // Lengths that leave lanes of four, two and one, an empty stream, and
    // enough bytes for several threads; in place and into another buffer.
    const uint8_t *key = kObfuscationKeyRunFile.data();
    const size_t lengths[] = {1000, 0, 7, 999, 1000, 3, 64, 700000, 650000, 1, 2};
    for (unsigned threads : {1u, 3u}) {
        for (bool inPlace : {true, false}) {
            std::vector<std::vector<uint8_t>> plain, expected, in, out;
            std::vector<KVEncryptionStream> streams;
            for (size_t n : lengths) {
                plain.push_back(Sample(n + 11));
                plain.back().resize(n);
                expected.push_back(plain.back());
                KVEncryption(key).Encode(expected.back().data(), static_cast<uint32_t>(n));
            }
            in = plain;
            out.assign(in.size(), {});
            for (size_t i = 0; i < in.size(); ++i) {
                out[i].assign(in[i].size(), 0);
                uint8_t *target = inPlace ? in[i].data() : out[i].data();
                streams.push_back(KVEncryptionStream{in[i].data(), target, static_cast<uint32_t>(in[i].size())});
            }
            const KVEncryption batch(key);
            ASSERT_EQ(batch.EncodeSeparately(streams, threads), 0);
            for (size_t i = 0; i < in.size(); ++i)
                EXPECT_EQ(inPlace ? in[i] : out[i], expected[i]) << "encode " << i << " threads " << threads;
            // And back, from the encoded bytes.
            for (KVEncryptionStream &s : streams)
                s.in = s.out;
            ASSERT_EQ(batch.DecodeSeparately(streams, threads), 0);
            for (size_t i = 0; i < in.size(); ++i)
                EXPECT_EQ(inPlace ? in[i] : out[i], plain[i]) << "decode " << i << " threads " << threads;
        }
    }

    std::vector<uint8_t> data = Sample(10);
    const KVEncryptionStream missing[] = {{data.data(), data.data(), 10}, {nullptr, data.data(), 5}};
    EXPECT_EQ(KVEncryption(key).DecodeSeparately(missing), 23);
    EXPECT_EQ(data, Sample(10));
    EXPECT_EQ(KVEncryption(kObfuscationKeyNone.data()).EncodeSeparately(missing), 260);
    EXPECT_EQ(data, Sample(10));
}

// Streams decoded side by side, each going on from where its own object's
// stream stands, give what one object decoding each stream alone gives; an
// object without a table leaves its bytes alone.
TEST(KVEncryption, StreamsDecodedTogetherGoOnFromEachObjectsOwnState)
{
    const uint8_t *key = kObfuscationKeyRunFile.data();
    for (size_t count : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{8}}) {
        std::vector<std::vector<uint8_t>> plain, stored;
        std::vector<std::unique_ptr<KVEncryption>> lanes;
        for (size_t l = 0; l < count; ++l) {
            plain.push_back(Sample(3000 + 17 * l));
            stored.push_back(plain.back());
            KVEncryption(key).Encode(stored.back().data(), static_cast<uint32_t>(stored.back().size()));
            // Each lane has decoded a head of its own length already.
            lanes.push_back(std::make_unique<KVEncryption>(key));
            lanes.back()->Decode(stored.back().data(), static_cast<uint32_t>(10 + l));
        }
        // Then the rest, in two calls of unequal lengths.
        KVEncryption *objects[KVEncryption::kMostLanes];
        uint8_t *data[KVEncryption::kMostLanes];
        for (size_t l = 0; l < count; ++l) {
            objects[l] = lanes[l].get();
            data[l] = stored[l].data() + 10 + l;
        }
        KVEncryption::DecodeTogether(objects, data, 1000, count);
        for (size_t l = 0; l < count; ++l)
            data[l] += 1000;
        KVEncryption::DecodeTogether(objects, data, 1500, count);
        for (size_t l = 0; l < count; ++l) {
            const size_t done = 10 + l + 2500;
            EXPECT_TRUE(std::equal(plain[l].begin(), plain[l].begin() + static_cast<long>(done), stored[l].begin()))
                << count << " lanes, lane " << l;
            // The object's stream goes on after the batch.
            lanes[l]->Decode(stored[l].data() + done, static_cast<uint32_t>(stored[l].size() - done));
            EXPECT_EQ(stored[l], plain[l]) << count << " lanes, lane " << l;
        }
    }

    KVEncryption none(kObfuscationKeyNone.data());
    std::vector<uint8_t> untouched = Sample(64);
    KVEncryption *one[] = {&none};
    uint8_t *at[] = {untouched.data()};
    KVEncryption::DecodeTogether(one, at, 64, 1);
    EXPECT_EQ(untouched, Sample(64));
}

TEST(KVEncryption, PiecesFromStatesKnownAheadMatchTheWholeStream)
{
    // Piece lengths around the state sum's inner blocks (32 bytes, 4 KiB)
    // and odd tails; the pieces encoded out of order, each from its state.
    const uint8_t *key = kObfuscationKeyRunFile.data();
    const std::vector<uint8_t> plain = Sample(70000);
    std::vector<uint8_t> expected = plain;
    KVEncryption(key).Encode(expected.data(), static_cast<uint32_t>(expected.size()));
    const KVEncryption scrambler(key);
    for (size_t piece : {1u, 31u, 32u, 33u, 4064u, 4096u, 4097u, 8191u, 65536u}) {
        std::vector<size_t> starts;
        std::vector<uint8_t> states;
        uint8_t state = scrambler.FreshState();
        for (size_t at = 0; at < plain.size(); at += piece) {
            starts.push_back(at);
            states.push_back(state);
            state = KVEncryption::EncodeStateAfter(state, plain.data() + at, std::min(piece, plain.size() - at));
        }
        std::vector<uint8_t> out(plain.size(), 0);
        for (size_t k = starts.size(); k-- > 0;) {
            uint8_t s = states[k];
            const uint32_t n = static_cast<uint32_t>(std::min(piece, plain.size() - starts[k]));
            ASSERT_EQ(scrambler.EncodePiece(s, plain.data() + starts[k], out.data() + starts[k], n), 0);
            if (k + 1 < starts.size())
                EXPECT_EQ(s, states[k + 1]) << "a piece leaves the state of the next one";
        }
        EXPECT_EQ(out, expected) << "pieces of " << piece;
    }
    const uint8_t noKey[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const KVEncryption none(noKey);
    uint8_t s = 0, b = 0;
    EXPECT_FALSE(none.HasTable());
    EXPECT_EQ(none.EncodePiece(s, &b, &b, 1), KVEncryption::kNoTable);
}

namespace {

// Stored bytes of the kinds a file holds: run samples (doubles that move
// slowly), noise, all zeros (one stored byte repeated, where guessed states
// never meet the true one) and samples broken by long zero stretches.
std::vector<uint8_t> PlainOfKind(int kind, size_t n)
{
    std::vector<uint8_t> v(n, 0);
    uint32_t noise = 12345;
    for (size_t i = 0; i + 16 <= n; i += 16) {
        const double value = 3.0 + static_cast<double>(i) * 1e-4, time = static_cast<double>(i) * 0.625;
        std::memcpy(v.data() + i, &value, 8);
        std::memcpy(v.data() + i + 8, &time, 8);
    }
    if (kind == 1)
        for (uint8_t &b : v)
            b = static_cast<uint8_t>((noise = noise * 1103515245u + 12345u) >> 24);
    if (kind == 2)
        std::fill(v.begin(), v.end(), 0);
    if (kind == 3)
        for (size_t i = 0; i < n; ++i)
            if ((i / 50000) % 2 == 1)
                v[i] = 0;
    return v;
}

std::vector<uint8_t> Stored(const std::vector<uint8_t> &plain)
{
    std::vector<uint8_t> v = plain;
    KVEncryption(kObfuscationKeyRunFile.data()).Encode(v.data(), static_cast<uint32_t>(v.size()));
    return v;
}

// Wide decoding on for the test's length and back as it was after.
struct WideDecoding {
    explicit WideDecoding(bool on) { KVEncryption::AllowWide(on); }
    ~WideDecoding() { KVEncryption::AllowWide(true); }
};

} // namespace

// Long streams are cut into pieces decoded 64 lanes wide from guessed
// states where the processor can (else the plain loops run): every way into
// the decoder gives the plain bytes and leaves each object's state where a
// byte-by-byte decode leaves it, over every kind of data, including those
// whose guessed states never meet the true one.
TEST(KVEncryption, LongStreamsDecodeAlikeWideOrNot)
{
    const uint8_t *key = kObfuscationKeyRunFile.data();
    for (bool wide : {true, false}) {
        WideDecoding switched(wide);
        for (int kind = 0; kind < 4; ++kind) {
            SCOPED_TRACE(testing::Message() << "wide " << wide << " (available " << KVEncryption::RunsWide()
                                            << "), data kind " << kind);
            // One long stream, through Decode, after a head decoded alone;
            // then the object goes on.
            const std::vector<uint8_t> plain = PlainOfKind(kind, 1'300'007);
            std::vector<uint8_t> data = Stored(plain);
            KVEncryption one(key);
            one.Decode(data.data(), 5);
            one.Decode(data.data() + 5, static_cast<uint32_t>(data.size() - 5 - 1000));
            one.Decode(data.data() + data.size() - 1000, 1000);
            EXPECT_EQ(data, plain) << "one stream";

            // Out of place, as a batch of unequal streams on one and three threads.
            for (unsigned threads : {1u, 3u}) {
                std::vector<std::vector<uint8_t>> plains, stored, out;
                std::vector<KVEncryptionStream> streams;
                for (size_t length : {700'001u, 64u, 262'144u, 4'095u, 4'096u, 150'000u, 0u}) {
                    plains.push_back(PlainOfKind(kind, length));
                    stored.push_back(Stored(plains.back()));
                    out.emplace_back(length, 0xEE);
                }
                for (size_t s = 0; s < plains.size(); ++s)
                    streams.push_back({stored[s].data(), out[s].data(), static_cast<uint32_t>(out[s].size())});
                ASSERT_EQ(KVEncryption(key).DecodeSeparately(streams, threads), 0);
                EXPECT_EQ(out, plains) << threads << " threads";
                for (size_t s = 0; s < plains.size(); ++s)
                    EXPECT_EQ(stored[s], Stored(plains[s])) << "the stored bytes stay as they were";
            }

            // In place, each stream in stretches of odd lengths, after a head.
            std::vector<std::vector<uint8_t>> plains, stored;
            std::vector<std::unique_ptr<KVEncryption>> objects;
            std::vector<std::vector<KVEncryptionPiece>> pieces;
            const std::vector<std::vector<size_t>> cuts = {
                {1, 65'536, 65'537, 131'072, 3}, {63, 4'097}, {200'000}, {70'000, 70'000, 70'000, 70'000}};
            for (const std::vector<size_t> &cut : cuts) {
                size_t total = 7;
                for (size_t n : cut)
                    total += n;
                plains.push_back(PlainOfKind(kind, total + 100));
                stored.push_back(Stored(plains.back()));
                objects.push_back(std::make_unique<KVEncryption>(key));
                objects.back()->Decode(stored.back().data(), 7);
                pieces.emplace_back();
                size_t at = 7;
                for (size_t n : cut) {
                    pieces.back().push_back(KVEncryptionPiece{stored.back().data() + at, n});
                    at += n;
                }
            }
            std::vector<KVEncryption *> with;
            std::vector<std::span<const KVEncryptionPiece>> spans;
            for (size_t s = 0; s < cuts.size(); ++s) {
                with.push_back(objects[s].get());
                spans.emplace_back(pieces[s]);
            }
            KVEncryption::DecodeInPieces(with.data(), spans.data(), with.size());
            for (size_t s = 0; s < cuts.size(); ++s) {
                // The last 100 bytes through the object: its state went on.
                objects[s]->Decode(stored[s].data() + stored[s].size() - 100, 100);
                EXPECT_EQ(stored[s], plains[s]) << "stretched stream " << s;
            }

            // In place, side by side, of one length.
            std::vector<std::vector<uint8_t>> together;
            std::vector<std::unique_ptr<KVEncryption>> lanes;
            KVEncryption *laneObjects[KVEncryption::kMostLanes];
            uint8_t *at[KVEncryption::kMostLanes];
            for (size_t l = 0; l < 5; ++l) {
                together.push_back(Stored(PlainOfKind(kind, 333'333)));
                lanes.push_back(std::make_unique<KVEncryption>(key));
                laneObjects[l] = lanes.back().get();
                at[l] = together.back().data();
            }
            KVEncryption::DecodeTogether(laneObjects, at, 333'000, 5);
            for (size_t l = 0; l < 5; ++l) {
                lanes[l]->Decode(together[l].data() + 333'000, 333);
                EXPECT_EQ(together[l], PlainOfKind(kind, 333'333)) << "lane " << l;
            }
        }
    }
}

// Encoding goes 64 lanes wide too, each lane from the state the plain bytes
// before it leave: the same stored bytes as byte by byte, and the same state
// after, whole, in pieces, in place and as a batch.
TEST(KVEncryption, LongStreamsEncodeAlikeWideOrNot)
{
    const uint8_t *key = kObfuscationKeyRunFile.data();
    const size_t batch[] = {600'000u, 64u, 49'153u, 4'096u, 0u};
    for (int kind = 0; kind < 4; ++kind) {
        // One byte past 64 lanes of a whole number of blocks: a stream that
        // once asked for a 65th lane.
        const std::vector<uint8_t> plain = PlainOfKind(kind, 64 * 20'480 + 1);
        std::vector<uint8_t> expected = plain;
        std::vector<std::vector<uint8_t>> plains, stored;
        {
            WideDecoding plainLoops(false);
            KVEncryption(key).Encode(expected.data(), static_cast<uint32_t>(expected.size()));
            for (size_t length : batch) {
                plains.push_back(PlainOfKind(kind, length));
                stored.push_back(Stored(plains.back()));
            }
        }
        for (bool wide : {true, false}) {
            WideDecoding switched(wide);
            SCOPED_TRACE(testing::Message() << "wide " << wide << ", data kind " << kind);
            // Out of place, then the object goes on.
            std::vector<uint8_t> out(plain.size(), 0);
            KVEncryption one(key);
            one.Encode(plain.data(), out.data(), static_cast<uint32_t>(plain.size() - 999));
            one.Encode(plain.data() + plain.size() - 999, out.data() + plain.size() - 999, 999);
            EXPECT_EQ(out, expected) << "one stream";
            // In place.
            std::vector<uint8_t> data = plain;
            KVEncryption(key).Encode(data.data(), static_cast<uint32_t>(data.size()));
            EXPECT_EQ(data, expected) << "in place";
            // Pieces from states known ahead, out of order.
            const KVEncryption scrambler(key);
            std::vector<uint8_t> pieces(plain.size(), 0);
            const size_t cut = 700'001;
            uint8_t second = KVEncryption::EncodeStateAfter(scrambler.FreshState(), plain.data(), cut);
            uint8_t first = scrambler.FreshState();
            ASSERT_EQ(scrambler.EncodePiece(second, plain.data() + cut, pieces.data() + cut,
                                            static_cast<uint32_t>(plain.size() - cut)),
                      0);
            ASSERT_EQ(scrambler.EncodePiece(first, plain.data(), pieces.data(), static_cast<uint32_t>(cut)), 0);
            EXPECT_EQ(pieces, expected) << "pieces";
            EXPECT_EQ(second, KVEncryption::EncodeStateAfter(scrambler.FreshState(), plain.data(), plain.size()));
            // A batch: the long streams wide, the short side by side.
            std::vector<std::vector<uint8_t>> outs;
            std::vector<KVEncryptionStream> streams;
            for (size_t length : batch)
                outs.emplace_back(length, 0);
            for (size_t s = 0; s < plains.size(); ++s)
                streams.push_back({plains[s].data(), outs[s].data(), static_cast<uint32_t>(plains[s].size())});
            ASSERT_EQ(scrambler.EncodeSeparately(streams, 2), 0);
            EXPECT_EQ(outs, stored);
        }
    }
}
