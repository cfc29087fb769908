/*
 * Keeps a 128-bit identifier as bytes and text together: SetWords derives the text from the bytes,
 * SetText the bytes from the text. Both raise the set flag, which WriteStored and ReadStored carry
 * along in a fixed 56-byte form.
 */
#include "core/KVGUID.h"

#include <cstring>

#include "platform/bytes/Bytes.h"
#include "platform/bytes/HexDigits.h"

namespace {

// Room for 32 digits and a zero byte; the stored form adds up to 1 + 3 + 16 + 33 + 3 = 56.
constexpr size_t kStoredTextField = 33;

} // namespace

KVGUID::KVGUID()
{
    std::memset(m_bytes, 0, sizeof m_bytes);
}

void KVGUID::SetWords(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
{
    const uint32_t words[4] = {w0, w1, w2, w3};
    // Lowest byte first: w0 = 0x11223344 gives the bytes 44 33 22 11, so the text starts with
    // 44332211.
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b)
            m_bytes[w * 4 + b] = static_cast<uint8_t>(words[w] >> (8 * b));
    m_text.assign(kTextLength, '0');
    for (size_t i = 0; i < kByteCount; ++i) {
        m_text[2 * i] = HexDigitChar(m_bytes[i] >> 4);
        m_text[2 * i + 1] = HexDigitChar(m_bytes[i]);
    }
    m_set = 1;
}

void KVGUID::SetText(std::string_view text)
{
    if (text.size() != kTextLength)
        return;
    m_text.assign(text);
    for (size_t i = 0; i < kByteCount; ++i) {
        const int hi = HexDigitValue(text[2 * i]);
        const int lo = HexDigitValue(text[2 * i + 1]);
        m_bytes[i] = (hi < 0 || lo < 0) ? 0 : static_cast<uint8_t>(hi * 16 + lo);
    }
    m_set = 1;
}

uint8_t *KVGUID::GetBytes(uint8_t *dest) const
{
    if (dest)
        std::memcpy(dest, m_bytes, kByteCount);
    return dest;
}

bool KVGUID::IsNull() const
{
    // Judged by the text alone: 32 characters that are no hexadecimal digits give zero bytes, yet
    // not a null identifier.
    return m_text.empty() || m_text == "00000000000000000000000000000000";
}

void KVGUID::WriteStored(ByteWriter &out) const
{
    out.U8(m_set);
    out.Zeros(3);
    out.Bytes(m_bytes, kByteCount);
    out.FixedString(m_text, kStoredTextField);
    out.Zeros(3);
}

bool KVGUID::ReadStored(ByteReader &in)
{
    if (!in.Has(kStoredSize))
        return false;
    const size_t start = in.Pos();
    const uint8_t set = in.U8();
    in.Skip(3);
    uint8_t bytes[kByteCount];
    in.Bytes(bytes, kByteCount);
    std::string text = in.FixedString(kStoredTextField);
    in.Skip(3);
    // An empty text is valid, since a default-constructed identifier is stored with one.
    if (!in.Ok() || (!text.empty() && text.size() != kTextLength)) {
        in.Seek(start);
        return false;
    }
    m_set = set;
    std::memcpy(m_bytes, bytes, kByteCount);
    m_text = std::move(text);
    return true;
}
