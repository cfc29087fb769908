#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/ChannelID.h"
#include "core/GlobalSettings.h"
#include "core/ICore.h"
#include "platform/library/Library.h"
#include "platform/messages/Messages.h"

class ChannelFactory;
class HardwareManager;
class HighResTimer;
class KVFileHXRSettings;
class KVThreads;
class Language;
class MessageHandler;
class PluginManager;
class Ravel32;
class UnitsManager;
struct GraphSettings;

// The one application core object: creates, owns and finally deletes the
// shared services, loads and saves the user settings file and restores the
// user's channel choice. Its lock fails while it is not initialised, so code
// on timers and threads that takes it with a try skips its work.
// Initialize, DoLoading and Destroy run on the user-interface thread.
class HXR_Core : public ICore {
public:
    static constexpr int32_t kMaxGraphSettings = 3;
    static constexpr size_t kMaxAxisPoints = 192;

    // The table axes the map editor shows, for the histogram view to reuse.
    struct MapAxis {
        ChannelID Channel;
        uint32_t Count = 0;
        std::array<double, kMaxAxisPoints> Points{};
    };

    HXR_Core();
    ~HXR_Core() override;

    void Initialize(HMODULE module);
    void DoLoading();
    // The status of writing the user settings file: 0 written (or nothing to
    // destroy), else the file's save status; the services go in either case.
    uint16_t Destroy();
    // Writes the user settings file now (the settings dialogs' values are
    // on disk once they close); 0 or the file's status.
    uint16_t SaveUserSettings();

    bool IsValid() override { return m_initialised.load() != 0; }

    MessageHandler *GetMessageHandler() override { return m_broadcaster.get(); }
    ChannelFactory *GetChannelFactory() override { return m_channelFactory.get(); }
    Language *GetLanguage() override { return m_language.get(); }
    UnitsManager *GetUnitsManager() override { return m_units.get(); }
    HardwareManager *GetHardwareManager() override { return m_hardware.get(); }
    PluginManager *GetPluginManager() override { return m_plugins.get(); }
    GlobalSettings *GetSettings() override { return m_settings.get(); }
    KVThreads *GetThreads() override { return m_threads.get(); }
    uint32_t GetMilliseconds() override;
    double GetTimeMs() override;
    uint8_t GetChannelMode() override { return m_channelMode.load(); }
    void SetChannelMode(uint8_t mode) { m_channelMode = mode; }
    uint16_t GetCorrectionStandard() override { return correctionStandard; }
    Ravel32 *GetRavel() { return m_ravel.get(); }
    HighResTimer *GetClock() { return m_clock.get(); }

    // Caller holds the core's lock. A fourth record is refused (false).
    bool AddGraphSettings(GraphSettings *record);
    void RemoveGraphSettings(GraphSettings *record);
    // Reads the graph records of the user settings file into empty slots.
    void LoadGraphSettings();
    int32_t GraphSettingsCount() const { return m_graphCount; }
    GraphSettings *GraphSettingsAt(int32_t i) const { return i >= 0 && i < m_graphCount ? m_graphSlots[static_cast<size_t>(i)] : nullptr; }

    // The user settings file: program folder, users suffix, user file name.
    std::filesystem::path UserSettingsPath() const;
    std::filesystem::path ProgramFolder() const;

    uint8_t maxPreviewRuns = 3;
    // The paths of the latest runs saved or opened for the run preview, oldest first.
    std::vector<std::string> previewRuns;
    std::array<uint32_t, 4> coreValues{};
    HWND mainWindow = nullptr;
    void *mainWindowObject = nullptr;
    uint16_t correctionStandard = 1;
    // Advanced engine-speed filtering, chosen in the settings window; the
    // older run readers take it over.
    bool advancedRPMFiltering = false;
    MapAxis axisX;
    MapAxis axisY;
    // Set while a text box of the map editor has the focus: the main window
    // then leaves its single-key shortcuts alone.
    bool mapEditorFocus = false;
    // The two dyno option flags: bits 0 and 1 of the option byte of the first
    // good drum constants file. B makes applying the brake stop a sample log.
    bool dynoOptionA = false;
    bool dynoOptionB = false;

private:
    void PrepareTemplateFolders();
    // A user settings file that is there but does not load whole, or is no
    // settings file: what still reads of it is taken, the file is kept
    // aside and what was read written in its place, and the user is told.
    void TakeRefusedUserSettings(const std::filesystem::path &path);
    void ReadSettings(KVFileHXRSettings &file);
    void RestoreChannelChoice(KVFileHXRSettings &file);
    void WriteSettings(KVFileHXRSettings &file);

    std::unique_ptr<GlobalSettings> m_settings;
    std::unique_ptr<PluginManager> m_plugins;
    std::unique_ptr<MessageHandler> m_broadcaster;
    std::unique_ptr<ChannelFactory> m_channelFactory;
    std::unique_ptr<Language> m_language;
    std::unique_ptr<UnitsManager> m_units;
    std::unique_ptr<Ravel32> m_ravel;
    std::unique_ptr<HighResTimer> m_clock;
    std::unique_ptr<KVThreads> m_threads;
    std::unique_ptr<HardwareManager> m_hardware;
    HMODULE m_module = nullptr;
    std::atomic<uint8_t> m_channelMode{1};
    std::array<GraphSettings *, kMaxGraphSettings> m_graphSlots{};
    // The records LoadGraphSettings made, kept until the core goes whatever
    // slot they are in (or none, once removed): a slot never points at a
    // freed record and a holder of a removed one keeps a valid record.
    std::vector<std::unique_ptr<GraphSettings>> m_loadedGraphs;
    int32_t m_graphCount = 0;
    std::atomic<uint8_t> m_initialised{0};
};
