// The registry file of the settings folder as the user (or another program)
// left it: every key and value the program could ask for is listed and read
// by its own type and by every other, with and without a default.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/registry/Registry.h"

namespace {

void ReadEverything(TRegistry &reg, const std::string &path, int depth, size_t &budget)
{
    if (depth > 8 || budget == 0 || !reg.OpenKey(path, false))
        return;
    for (const std::string &name : reg.GetValueNames()) {
        if (budget == 0)
            return;
        --budget;
        const TRegDataType type = reg.GetDataType(name);
        fuzz::Require(reg.ValueExists(name) || type == TRegDataType::rdUnknown, "a listed value is missing");
        (void)reg.GetDataSize(name);
        // The reads with a default find a value exactly when it has that type.
        const auto text = reg.TryReadString(name);
        const auto number = reg.TryReadInteger(name);
        const auto bytes = reg.TryReadBinary(name);
        fuzz::Require(text.has_value() == (type == TRegDataType::rdString) &&
                          number.has_value() == (type == TRegDataType::rdInteger) &&
                          bytes.has_value() == (type == TRegDataType::rdBinary) &&
                          reg.TryReadBool(name).has_value() == number.has_value() &&
                          (!reg.TryReadFloat(name) || bytes->size() == sizeof(double)),
                      "a read with a default disagrees with the value's type");
        try {
            (void)reg.ReadString(name);
        } catch (const ERegistryException &) {
        }
        try {
            (void)reg.ReadInteger(name);
        } catch (const ERegistryException &) {
        }
        try {
            (void)reg.ReadBool(name);
        } catch (const ERegistryException &) {
        }
        try {
            (void)reg.ReadFloat(name);
        } catch (const ERegistryException &) {
        }
        try {
            uint8_t small[3];
            fuzz::Require(reg.ReadBinaryData(name, small, sizeof small) <= static_cast<int32_t>(sizeof small),
                          "a binary read overran its buffer");
            (void)reg.ReadBinary(name);
        } catch (const ERegistryException &) {
        }
    }
    const std::vector<std::string> keys = reg.GetKeyNames();
    for (const std::string &key : keys)
        ReadEverything(reg, path + "\\" + key, depth + 1, budget);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A folder of its own each time: the settings reader keeps what it read
    // of a file it has seen before.
    static unsigned turn = 0;
    const std::filesystem::path folder = fuzz::ScratchFile("registry-" + std::to_string(++turn));
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    fuzz::WriteFile(folder / "HKEY_CURRENT_USER.ini", std::span<const uint8_t>(data, size));
    setenv("HXR_SETTINGS_DIR", folder.c_str(), 1);
    {
        TRegistry reg(HKEY_CURRENT_USER);
        size_t budget = 2000;
        ReadEverything(reg, "\\", 0, budget);
        // The program's own keys, whatever the file holds.
        if (reg.OpenKey("\\Software\\Velmora Research Inc.\\HXR\\TBMain", false)) {
            try {
                (void)reg.ReadInteger("Left");
            } catch (const ERegistryException &) {
            }
        }
    }
    std::filesystem::remove_all(folder, ec);
    return 0;
}
