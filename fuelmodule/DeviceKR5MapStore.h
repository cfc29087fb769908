#pragma once

#include <cstdint>

#include "fuelmodule/DeviceBaseKR5.h"

// The map storage both fuel-device models share: the map directory (through
// the model's place table), table headers, axes and table data at device
// addresses, and the notes at the model's notes address.
class DeviceKR5MapStore : public DeviceBaseKR5 {
public:
    uint16_t ReadMapDirectoryAt(uint32_t deviceAddress, uint32_t &recordAddress, int32_t &tableCount) override;
    uint16_t ReadMapDirectory(uint32_t &firstHeaderAddress, int32_t &tableCount) override;
    uint16_t WriteMapDirectory(uint32_t firstHeaderAddress, int32_t tableCount) override;
    uint16_t ReadTableHeader(uint32_t deviceAddress, uint8_t *buffer) override;
    uint16_t ReadAxis(uint32_t deviceAddress, uint8_t *buffer) override;
    uint16_t ReadTableData(uint32_t deviceAddress, uint32_t length, uint8_t *buffer) override;
    uint16_t WriteTableHeader(uint32_t deviceAddress, const uint8_t *header) override;
    uint16_t WriteTableHeaders(uint32_t deviceAddress, const uint8_t *headers, uint32_t count) override;
    uint16_t WriteAxis(uint32_t deviceAddress, const uint8_t *axis) override;
    uint16_t WriteAxes(uint32_t deviceAddress, const uint8_t *axes, uint32_t count) override;
    uint16_t WriteTableData(uint32_t deviceAddress, uint32_t length, const uint8_t *data) override;
    uint16_t ReadNotes(uint8_t *buffer, uint32_t count, uint32_t size) override;
    uint16_t WriteNotes(const uint8_t *buffer, uint32_t length) override;

protected:
    explicit DeviceKR5MapStore(uint32_t notesAddress) : m_notesAddress(notesAddress) {}

private:
    const uint32_t m_notesAddress;
};
