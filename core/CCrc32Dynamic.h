#pragma once

#include <cstdint>

// The standard CRC-32 (IEEE 802.3: reflected, polynomial 0xEDB88320, initial
// value and final complement 0xFFFFFFFF) that guards whole files and recorded
// data. The tables exist only between BuildTable and FreeTable (or the
// destructor); large buffers are folded with carry-less multiplication
// where the processor has it. Calculate may run on several threads at once once the table
// is built; BuildTable and FreeTable must not overlap a calculation.
class CCrc32Dynamic {
public:
    static constexpr uint16_t kNoTable = 23;

    CCrc32Dynamic() = default;
    virtual ~CCrc32Dynamic();
    CCrc32Dynamic(const CCrc32Dynamic &) = delete;
    CCrc32Dynamic &operator=(const CCrc32Dynamic &) = delete;

    void BuildTable();
    void FreeTable();

    // 0 and the CRC of the bytes in value; 23 and value 0 without a table or
    // with no buffer for a non-zero length. A length of 0 gives value 0.
    uint16_t Calculate(const void *buffer, uint32_t length, uint32_t &value) const;

    // Carry-less-multiply folding is used where the processor has it (the
    // default); false forces the table path everywhere (tests, benchmarks).
    // Answers the previous setting. Not while a calculation runs.
    static bool SetAccelerated(bool on);

    // The CRC of A followed by B from the CRCs of A and B and B's length, so
    // that parts of one buffer can be checked on several threads. Needs no
    // table.
    static uint32_t Combine(uint32_t crcA, uint32_t crcB, uint64_t lengthB);

private:
    // Sixteen tables of 256 entries: table 0 is the classic byte table, table
    // k advances a byte by k further zero bytes, so that 16 bytes are folded
    // per step. Shared by every calculator and never freed; null until
    // BuildTable and after FreeTable.
    const uint32_t *m_table = nullptr;
};
