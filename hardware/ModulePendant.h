#pragma once

#include <cstdint>
#include <vector>

#include "core/SmartPointer.h"
#include "hardware/DevicePendant.h"
#include "hardware/DynoModuleHost.h"
#include "hardware/ICANExtModuleFactory.h"

// The hand pendant's host object: module kind 9, name "Pendant", no channels.
// Its 50 ms task dispatches the input changes the pendant reports; each
// change is broadcast through the core's MessageHandler as WM_PENDANT_KEY + n
// (n = 2k when input k turns on, 2k + 1 when it turns off), wParam and lParam
// 0. The application shell switches the lamps through ReadStatus and
// WriteStatus. Created by the CAN-extension factory for device type 16.
class ModulePendant : public DevicePendant, public CANExtModuleHost, public ModuleWindows<ModulePendant> {
public:
    static constexpr uint16_t kKind = 9;
    static constexpr const char *kName = "Pendant";
    static constexpr const char *kTaskName = "ModulePendant";

    ModulePendant();

    // IModule, beside what the host answers
    uint16_t WriteHeader(uint16_t position, KVFileRunFile8 *file) override;
    using CANExtModuleHost::GetInstance;

    // The 130-byte pendant record of a run file.
    std::vector<uint8_t> GetPendantRecord(uint16_t position) const;

protected:
    ~ModulePendant() override;

    // A pass dispatches every input change the pendant reported since the last.
    void TaskPass() override { DispatchEvents(); }

private:
    // Posts WM_PENDANT_KEY + n when the core is present; the task's thread.
    static void PostKey(int n);
};

// The CAN-extension factory of the hand pendant (device type 16).
SmartPointer<ICANExtModuleFactory> CreatePendantFactory();
