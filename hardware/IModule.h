#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/SmartPointer.h"

class KVFileRunFile8;
class KVGUID;
class QWidget;

// Progress of an on-device log download: called after each channel with the
// bytes just downloaded and the module's cancel flag, which the callback sets
// to non-zero to ask for cancellation. The callback carries its own context.
using LogProgressCallback = std::function<void(uint32_t bytes, uint8_t *cancel)>;

// The reference-counted interface of every hardware host object: the fuel
// modules, the USB gateway and the dyno modules behind it. Status results are
// 16-bit, 0 success; kNotSupported where this device model lacks the
// operation (its capability flag then answers false). Host objects live as
// long as some SmartPointer<IModule> holds them and are deleted by their last
// Release; a connected module disconnects in its destructor. The dialog
// operations run on the user-interface thread with the owner window given.
class IModule : public virtual IUnknown {
public:
    static constexpr uint16_t kNotSupported = 26;

    // Hands out the object itself (with AddRef) for the IUnknown identifier
    // only (kIID_IUnknown); anything else gives *object = null and 1.
    virtual uint16_t QueryInterface(const KVGUID &iid, void **object) = 0;
    // AddRef and Release come from IUnknown.

    virtual uint16_t Connect() = 0;
    virtual uint16_t Disconnect() = 0;
    virtual uint16_t Reconnect() = 0;
    virtual uint16_t ResetLog() = 0;
    virtual uint16_t CheckLog(bool *usable) = 0;
    virtual uint16_t StartLog() = 0;
    virtual uint16_t StopLog() = 0;
    virtual uint16_t UpdateLog(uint32_t *totalSamples) = 0;
    // Ends with 68 when the callback asked for cancellation.
    virtual uint16_t ProcessLog(LogProgressCallback progress) = 0;
    virtual uint16_t WriteCalibration(uint16_t position, KVFileRunFile8 *file) = 0;
    // The common header record and the module's own record; 64 when the file
    // is null; 0 without writing for modules that record nothing.
    virtual uint16_t WriteHeader(uint16_t position, KVFileRunFile8 *file) = 0;
    virtual uint16_t ShowInfo(QWidget *owner) = 0;
    virtual uint16_t ShowConfig(QWidget *owner) = 0;
    virtual uint16_t Calibrate(QWidget *owner) = 0;
    virtual uint16_t UpdateFirmware(QWidget *owner) = 0;
    virtual uint16_t ShowErrors(QWidget *owner) = 0;
    virtual uint16_t ClearErrors(QWidget *owner) = 0;
    // Once, after the hardware manager connected and registered the module.
    virtual void AnnounceChannels() {}
    // Whenever the set of channels changed.
    virtual void ChannelsChanged() {}
    virtual bool IsConnected() = 0;
    virtual std::string GetGUIDString() = 0;
    virtual uint16_t GetModuleKind() = 0;
    virtual uint16_t GetInstance() = 0;
    virtual std::string GetName() = 0;
    virtual uint16_t GetMaxChannels() = 0;
    virtual uint32_t GetChannelsActive() = 0;
    virtual bool HasInfo() = 0;
    virtual bool HasConfig() = 0;
    virtual bool HasCalibration() = 0;
    virtual bool HasFirmwareUpdate() = 0;
    virtual bool HasErrorStatus() = 0;
    virtual bool HasClearErrors() = 0;
    // The token its live channels carry as their ChannelID FileKey, by which
    // its own channels are told from those of another module of its kind; 0
    // for a module that marks its channels with none.
    virtual uint32_t GetIdentityToken() const { return 0; }

protected:
    ~IModule() override = default;
};

// The IUnknown interface identifier {00000000-0000-0000-C000-000000000046}.
const KVGUID &IID_IUnknown();

// QueryInterface of every reference-counted hardware object: the object
// itself for IID_IUnknown (with AddRef), nothing for any other identifier.
uint16_t QueryUnknown(IUnknown *self, const KVGUID &iid, void **object);
