#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "documents/KVFileBase.h"

class ChannelID;
struct GraphSettings;
struct KVUser;
class UnitsManager;

// The user settings file (container kind 4, "Default.usr" by default): the
// user record, graph display defaults, the saved channel choice, the run
// configuration texts and flags, the language, the chosen display unit of
// every unit group and a few single values. Every section is plain. Getters
// answer 0, or 521 with the caller's variable unchanged.
class KVFileHXRSettings : public KVFileBase {
public:
    static constexpr uint32_t kKind = 4;
    static constexpr uint32_t kFormatCode = 2;
    static constexpr size_t kHeaderSize = 32;
    // Number of power-correction standards and of log resolution choices: a
    // stored index outside them reads as absent, so the caller keeps its default.
    static constexpr uint16_t kCorrectionStandardCount = 6;
    static constexpr uint8_t kLogResolutionCount = 3;

    enum SectionType : uint32_t {
        kSecHeader = 26,
        kSecUser = 27,
        kSecGraphSettings = 28,
        kSecSavedChannel = 29,
        kSecRunPath1 = 35,
        kSecRunPath2 = 36,
        kSecRunPath3 = 37,
        kSecRunPath4 = 38,
        kSecLastRunFolder = 39,
        kSecRunWorkspace = 40,
        kSecLoadWorkspace = 41,
        kSecShowGraph = 42,
        kSecShowLogInfo = 43,
        kSecDefaultGraphSettings = 62,
        kSecLanguageId = 63,
        kSecUnitChoice = 64,
        kSecCoreValues = 65,
        kSecPlugFires = 66,
        kSecTireSpeed = 67,
        kSecLogResolution = 68,
        kSecMaxPreviewRuns = 69,
        kSecRunBaseFolder = 70,
        kSecCorrectionStandard = 71,
    };

    // Kind 4, the kind's key, and the header with format code 2.
    KVFileHXRSettings();

    // Header fields (section 26, 32 bytes).
    void SetFormatCode(uint32_t code);
    uint16_t GetFormatCode(uint32_t &code) const;
    void SetGraphCount(uint32_t count);
    uint16_t GetGraphCount(uint32_t &count) const;
    void SetSavedChannelCount(uint32_t count);
    uint16_t GetSavedChannelCount(uint32_t &count) const;
    void SetUnitGroupCount(uint8_t count);
    uint16_t GetUnitGroupCount(uint8_t &count) const;
    // Section 26 present and its format code 2.
    bool IsSettingsFile() const;

    // The largest file Salvage reads, and the most records of each indexed
    // kind it takes: far above what the program writes (its three graph
    // slots, sixteen modules' channel choices, a unit choice per unit group
    // of a u8 count), so that a hostile file costs a salvage little.
    static constexpr uint64_t kMaxSalvageBytes = uint64_t{16} << 20;
    static constexpr uint16_t kMaxSalvagedGraphRecords = 3;
    static constexpr uint16_t kMaxSalvagedChannelChoices = 4096;
    static constexpr uint16_t kMaxSalvagedUnitChoices = 255;

    // What is left of a file that Load refuses (checksum, truncation, a
    // damaged table of contents) or that is no settings file: on a new
    // object, replaces its sections with every section of FileName that
    // still reads whole and as this kind writes it: a type of this kind with
    // its index, inside the file, apart from the table and from every other
    // section, plain, of its type's length, and a record that writes back to
    // the same bytes (an identifier's text agreeing with its bytes), an index
    // below the limits above. The first of two equal triples that reads wins.
    // The header is
    // rebuilt with format code 2 and the counts of the records taken.
    // Answers the number of settings taken (sections besides the header and
    // the write time): 0 for an empty file, a file of another kind, version
    // or format code, one that is no regular file or is larger than
    // kMaxSalvageBytes.
    size_t Salvage();

    void WriteUser(const KVUser &user);
    // 514 (record unchanged) when the section is shorter than its fields claim.
    uint16_t ReadUser(KVUser &user) const;

    void SetGraphSettings(uint16_t slot, const GraphSettings &record);
    uint16_t GetGraphSettings(uint16_t slot, GraphSettings &record) const;
    void SetDefaultGraphSettings(const GraphSettings &record);
    uint16_t GetDefaultGraphSettings(GraphSettings &record) const;

    void SetSavedChannel(uint16_t position, const ChannelID &id);
    uint16_t GetSavedChannel(uint16_t position, ChannelID &id) const;

    void SetRunPath1(const std::string &text) { WriteText(kSecRunPath1, text); }
    void SetRunPath2(const std::string &text) { WriteText(kSecRunPath2, text); }
    void SetRunPath3(const std::string &text) { WriteText(kSecRunPath3, text); }
    void SetRunPath4(const std::string &text) { WriteText(kSecRunPath4, text); }
    void SetLastRunFolder(const std::string &text) { WriteText(kSecLastRunFolder, text); }
    void SetRunWorkspace(const std::string &text) { WriteText(kSecRunWorkspace, text); }
    void SetRunBaseFolder(const std::string &text) { WriteText(kSecRunBaseFolder, text); }
    uint16_t GetRunPath1(std::string &text) const { return ReadText(kSecRunPath1, text); }
    uint16_t GetRunPath2(std::string &text) const { return ReadText(kSecRunPath2, text); }
    uint16_t GetRunPath3(std::string &text) const { return ReadText(kSecRunPath3, text); }
    uint16_t GetRunPath4(std::string &text) const { return ReadText(kSecRunPath4, text); }
    uint16_t GetLastRunFolder(std::string &text) const { return ReadText(kSecLastRunFolder, text); }
    uint16_t GetRunWorkspace(std::string &text) const { return ReadText(kSecRunWorkspace, text); }
    uint16_t GetRunBaseFolder(std::string &text) const { return ReadText(kSecRunBaseFolder, text); }

    // The flag getters first set the flag to 1 and take the stored byte only
    // from a section of exactly one byte; their result is the lookup's.
    void SetLoadWorkspace(uint8_t flag) { WriteU8(kSecLoadWorkspace, flag); }
    void SetShowGraph(uint8_t flag) { WriteU8(kSecShowGraph, flag); }
    void SetShowLogInfo(uint8_t flag) { WriteU8(kSecShowLogInfo, flag); }
    uint16_t GetLoadWorkspace(uint8_t &flag) const { return ReadFlag(kSecLoadWorkspace, flag); }
    uint16_t GetShowGraph(uint8_t &flag) const { return ReadFlag(kSecShowGraph, flag); }
    uint16_t GetShowLogInfo(uint8_t &flag) const { return ReadFlag(kSecShowLogInfo, flag); }

    void SetLanguageId(uint16_t id);
    uint16_t GetLanguageId(uint16_t &id) const;
    // unitId names its group: group number * 65536 + unit index.
    void SetUnitChoice(uint16_t group, uint32_t unitId);
    uint16_t GetUnitChoice(uint16_t group, uint32_t &unitId) const;
    // The same, but a stored id that names no unit of the given units of
    // measure reads as absent (521), so the group keeps its display unit.
    uint16_t GetUnitChoice(uint16_t group, uint32_t &unitId, const UnitsManager &units) const;
    void SetCoreValues(const std::array<uint32_t, 4> &values);
    uint16_t GetCoreValues(std::array<uint32_t, 4> &values) const;
    void SetPlugFires(uint16_t plugFires);
    uint16_t GetPlugFires(uint16_t &plugFires) const;
    void SetTireSpeed(float tireSpeed);
    uint16_t GetTireSpeed(float &tireSpeed) const;
    // An index of kLogResolutionCount or more reads as absent (521).
    void SetLogResolution(uint8_t index) { WriteU8(kSecLogResolution, index); }
    uint16_t GetLogResolution(uint8_t &index) const;
    void SetMaxPreviewRuns(uint8_t count) { WriteU8(kSecMaxPreviewRuns, count); }
    uint16_t GetMaxPreviewRuns(uint8_t &count) const;
    // An index of kCorrectionStandardCount or more reads as absent (521).
    void SetCorrectionStandard(uint16_t index);
    uint16_t GetCorrectionStandard(uint16_t &index) const;

private:
    void WriteU8(uint32_t type, uint8_t value);
    void WriteBytes(uint32_t type, uint16_t index, std::vector<uint8_t> bytes);
    uint16_t ReadFlag(uint32_t type, uint8_t &flag) const;
    uint16_t ReadHeaderU32(size_t offset, uint32_t &value) const;
};
