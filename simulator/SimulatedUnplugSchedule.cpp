/*
 * Turns the schedule text into steps. Parse cuts the text at its commas, ParseItem splits an item
 * at its first colon and first dash, and ParseMs reads the times. A refused item comes back as a
 * reason text, which Parse makes into one trace line and, if wanted, one entry in the caller's
 * list. No state is kept between calls.
 */
#include "simulator/SimulatedUnplugSchedule.h"

#include <array>
#include <charconv>
#include <utility>

#include "platform/trace/Trace.h"

namespace {

// Both lookups read this table, and names must match exactly, case included. A new module needs an
// entry here, a larger array size and its name in kModuleNames.
constexpr std::array<std::pair<const char *, SimulatedUnplugSchedule::Module>, 5> kModules = {{
    {"gateway", SimulatedUnplugSchedule::Module::Gateway},
    {"drum", SimulatedUnplugSchedule::Module::Drum},
    {"fuel", SimulatedUnplugSchedule::Module::Fuel},
    {"controller", SimulatedUnplugSchedule::Module::Controller},
    {"tuning", SimulatedUnplugSchedule::Module::TuningModule},
}};

std::string_view Trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Milliseconds: decimal digits only (no sign, no blank inside), within 32 bits.
bool ParseMs(std::string_view text, uint32_t &value)
{
    text = Trimmed(text);
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits must fill the whole text, so "12x" fails on the end pointer and 4294967296 fails with
    // a range error.
    return error == std::errc() && end == text.data() + text.size();
}

// Empty when the item is a step (and `step` holds it), else why it is not.
std::string ParseItem(std::string_view item, SimulatedUnplugSchedule::Step &step)
{
    const size_t colon = item.find(':');
    if (colon == std::string_view::npos)
        return "no ':' between the module and its times";
    const std::string_view name = Trimmed(item.substr(0, colon));
    const std::optional<SimulatedUnplugSchedule::Module> module = SimulatedUnplugSchedule::ModuleNamed(name);
    if (!module)
        return "unknown module \"" + std::string(name) + "\" (" + SimulatedUnplugSchedule::kModuleNames + ")";
    step.module = *module;
    const std::string_view times = item.substr(colon + 1);
    // "5000-9000" gives 5000 and 9000. A leading dash as in "-5" leaves nothing before it, which
    // ParseMs refuses.
    const size_t dash = times.find('-');
    if (!ParseMs(dash == std::string_view::npos ? times : times.substr(0, dash), step.leaveMs))
        return "the time it leaves is not a number of milliseconds";
    step.returnMs.reset();
    if (dash == std::string_view::npos || Trimmed(times.substr(dash + 1)).empty())
        return {};
    uint32_t back = 0;
    if (!ParseMs(times.substr(dash + 1), back))
        return "the time it returns is not a number of milliseconds";
    // Equal times are refused too, so a step that returns has been away for at least 1 ms.
    if (back <= step.leaveMs)
        return "it returns before it leaves";
    step.returnMs = back;
    return {};
}

} // namespace

std::vector<SimulatedUnplugSchedule::Step> SimulatedUnplugSchedule::Parse(std::string_view text,
                                                                        std::vector<std::string> *problems)
{
    std::vector<Step> steps;
    size_t from = 0;
    while (from <= text.size()) {
        const size_t comma = text.find(',', from);
        const std::string_view item =
            Trimmed(text.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
        // One past the end is what stops the loop. In "fuel:100," the comma at 8 sets from to 9,
        // the text's size, so one more round sees an empty item and then sets 10.
        from = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
        // Blank items are skipped without a problem line, so an empty text simply gives no steps.
        if (item.empty())
            continue;
        Step step;
        const std::string why = ParseItem(item, step);
        if (why.empty()) {
            steps.push_back(step);
            continue;
        }
        const std::string line = "HXR_SIM_UNPLUG: \"" + std::string(item) + "\" left out: " + why +
                                 "; an item is module:leave-return in milliseconds";
        TraceWarning(line);
        if (problems)
            problems->push_back(line);
    }
    return steps;
}

const char *SimulatedUnplugSchedule::ModuleName(Module module)
{
    for (const auto &[text, known] : kModules)
        if (known == module)
            return text;
    return "?";
}

std::optional<SimulatedUnplugSchedule::Module> SimulatedUnplugSchedule::ModuleNamed(std::string_view name)
{
    for (const auto &[text, module] : kModules)
        if (name == text)
            return module;
    return std::nullopt;
}
