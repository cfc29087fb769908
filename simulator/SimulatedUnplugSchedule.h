#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// When simulated modules leave the bus and come back while the program runs,
// as the environment variable HXR_SIM_UNPLUG gives it: a comma-separated list
// of items "module:leave-return" (milliseconds), or "module:leave" (or
// "module:leave-") for a module that does not come back. The times count as
// HXR_SIM_PENDANT_KEYS counts its key presses: from the first request the
// host sends the pendant (so the program has found the dyno).
//
// Modules: "gateway" (the USB gateway, the dyno modules behind it leave with
// it), "drum" (the drum module alone leaves the CAN bus behind the gateway,
// which stays), "fuel" (every simulated fuel device), "controller" (the
// fuel-injection controller), "tuning" (the fuel-tuning module). A module
// may be named in several items, one leaving after the other.
//
// An item that does not parse is left out, with a trace line naming it and
// saying why; the other items still hold. Parsing only: PopulateSimulatedBus
// carries the steps out on the simulated dyno's own thread.
class SimulatedUnplugSchedule {
public:
    enum class Module { Gateway, Drum, Fuel, Controller, TuningModule };

    struct Step {
        Module module = Module::Gateway;
        uint32_t leaveMs = 0;
        // Empty: the module stays away.
        std::optional<uint32_t> returnMs;
    };

    // The steps of the text in its order; each item left out adds one line
    // to `problems` (when given) and to the trace.
    static std::vector<Step> Parse(std::string_view text, std::vector<std::string> *problems = nullptr);

    // The name an item uses for the module ("gateway", "drum", ...), and the
    // module of a name (empty for none).
    static const char *ModuleName(Module module);
    static std::optional<Module> ModuleNamed(std::string_view name);
    // Every module's name, for a message about an unknown one.
    static constexpr const char *kModuleNames = "gateway, drum, fuel, controller or tuning";
};
