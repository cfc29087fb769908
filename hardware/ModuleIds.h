#pragma once

#include <cstdint>

#include "hardware/HIDDevices.h"

// Identifiers of the maker's modules: USB product ids (vendor kMakerVendorID),
// CAN-extension device types (9 bits, as announced on the bus) and module
// kinds (GetModuleKind, also the kind of every channel a module publishes).

constexpr uint16_t kProductKR5Auto = 0x0500;           // fuel-injection controller RLX
constexpr uint16_t kProductKR5AutoBootLoader = 0x0501; // its boot loader
constexpr uint16_t kProductKR5Moto = 0x0502;           // fuel-tuning module KR5
constexpr uint16_t kProductKR5MotoBootLoader = 0x0503; // its boot loader
constexpr uint16_t kProductCom = 0x0600;               // USB gateway

// Product ids per USB factory, in the order the main window registers them.
constexpr uint16_t kKR5AutoProductIDs[] = {kProductKR5Auto, kProductKR5AutoBootLoader};
constexpr uint16_t kKR5MotoProductIDs[] = {kProductKR5Moto, kProductKR5MotoBootLoader};
constexpr uint16_t kComProductIDs[] = {kProductCom};

constexpr uint16_t kDeviceTypePendant = 16;
constexpr uint16_t kDeviceTypeRPM = 242;
constexpr uint16_t kDeviceTypeDrum = 243;
constexpr uint16_t kDeviceTypeAirfuel = 244;
constexpr uint16_t kDeviceTypeAtmo = 245;

constexpr uint16_t kModuleKindKR5Auto = 2;
constexpr uint16_t kModuleKindKR5Moto = 3;
constexpr uint16_t kModuleKindAirfuel = 4;
constexpr uint16_t kModuleKindAtmo = 5;
constexpr uint16_t kModuleKindCom = 6;
constexpr uint16_t kModuleKindDrum = 8;
constexpr uint16_t kModuleKindPendant = 9;
constexpr uint16_t kModuleKindRPM = 10;
