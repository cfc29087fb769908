/*
 * Builds the shared services at start-up, loads the user's settings into them, and writes the
 * settings back before taking the services down. Initialize creates the settings with defaults and
 * then the services. DoLoading opens plug-ins and lays the user settings file over those defaults,
 * salvaging what it can from a damaged file. ReadSettings and RestoreChannelChoice carry file
 * values into the services and WriteSettings gathers them again, so a value added to one direction
 * needs the other. Destroy collects the modules' channel choices, saves, and then frees the
 * services, which the settings methods use without null checks.
 */
#include "app/HXR_Core.h"

#include <system_error>

#include "app/RefusedFile.h"
#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/DataIntercept.h"
#include "core/GenericChannel.h"
#include "core/HighResTimer.h"
#include "core/KVThreads.h"
#include "core/Language.h"
#include "core/MessageHandler.h"
#include "core/Plugin.h"
#include "core/PluginManager.h"
#include "core/UnitGroup.h"
#include "core/UnitsManager.h"
#include "documents/KVFileHXRSettings.h"
#include "hardware/HardwareManager.h"
#include "hardware/IUserNotifier.h"
#include "platform/clock/Clock.h"
#include "platform/paths/AppPaths.h"
#include "platform/registry/Registry.h"
#include "platform/text/Text.h"
#include "platform/trace/Trace.h"
#include "runs/legacy/Ravel32.h"

namespace {

const char *const kRegistryKey = "\\Software\\Velmora Research Inc.\\HXR";
constexpr const char *kDefaultUserFile = "Default.usr";

// The folder text of a suffix such as "\Users" as a path part.
std::filesystem::path Part(const std::string &suffix)
{
    std::filesystem::path out;
    size_t i = 0;
    // Empty pieces are skipped, so a leading backslash adds nothing: for "\Users" the first search
    // stops at 0 and yields no piece, the second takes "Users" from 1 to 6, and i becomes 7, which
    // ends the loop. A leading separator kept in the part would make it replace the root it is
    // joined to.
    while (i <= suffix.size()) {
        size_t j = suffix.find('\\', i);
        if (j == std::string::npos)
            j = suffix.size();
        if (j > i)
            out /= suffix.substr(i, j - i);
        i = j + 1;
    }
    return out;
}

// The user file name from a settings file names a file inside "Users" only.
bool IsPlainFileName(const std::string &name)
{
    // "." and ".." hold no separator, so the search below would let them through although they
    // name folders.
    if (name.empty() || name == "." || name == "..")
        return false;
    return name.find_first_of("/\\") == std::string::npos && name.find('\0') == std::string::npos;
}

// Display unit of each group number after the units are loaded.
uint16_t DefaultDisplayUnit(int16_t group)
{
    // The result is an index into the group's own unit list, the same kind of value ReadSettings
    // checks against the list size. Equal numbers in two groups therefore need not mean the same
    // unit.
    switch (group) {
    case 1: return 6;
    case 4: return 5;
    case 5: return 4;
    case 6: return 1;
    case 7: return 6;
    case 9: return 7;
    case 11: return 6;
    case 12: return 12;
    case 14: return 3;
    case 15: return 4;
    case 16: return 2;
    default: return 1;
    }
}

bool SameChoice(const ChannelID &a, const ChannelID &b)
{
    // These are the four fields RestoreChannelChoice copies into a saved channel; any other field
    // of the two ids may differ without breaking the match.
    return a.Kind == b.Kind && a.Index == b.Index && a.TypeID == b.TypeID && a.ParamID == b.ParamID;
}

} // namespace

HXR_Core::HXR_Core() { SetName("HXR_Core"); }

HXR_Core::~HXR_Core()
{
    // Covers an owner that did not call Destroy itself. The save status is lost on this path, so a
    // caller that wants it must call Destroy first.
    if (m_initialised)
        Destroy();
}

std::filesystem::path HXR_Core::ProgramFolder() const
{
    // Without settings, before Initialize or after Destroy, the folder still resolves through
    // AppPath.
    return m_settings ? std::filesystem::path(m_settings->ProgramFolder) : AppPath();
}

std::filesystem::path HXR_Core::UserSettingsPath() const
{
    // The name can come from the user record of a settings file, so it is checked on each call and
    // replaced by the default when it is empty or could lead out of the users folder.
    std::string name = m_settings ? m_settings->User.UserFileName : kDefaultUserFile;
    if (!IsPlainFileName(name))
        name = kDefaultUserFile;
    const std::string users = m_settings ? m_settings->UsersSuffix : "\\Users";
    return ProgramFolder() / Part(users) / name;
}

void HXR_Core::PrepareTemplateFolders()
{
    // The settings must already exist here, with ProgramFolder filled in, because both the root
    // and the suffixes come from them. A folder that cannot be made is traced and start-up goes on
    // with the next one.
    const std::filesystem::path root = ProgramFolder();
    for (const std::filesystem::path &p : {root / Part(m_settings->UsersSuffix), root / Part(m_settings->LanguagesSuffix),
                                            root / "Templates", root / "Templates" / "Gauges"}) {
        std::error_code ec;
        if (!std::filesystem::exists(p, ec))
            std::filesystem::create_directories(p, ec);
        if (ec)
            Trace("HXR_Core: cannot create folder " + p.string() + ": " + ec.message());
    }
}

void HXR_Core::Initialize(HMODULE module)
{
    // A repeated call would replace live services that others hold raw pointers to, so it does
    // nothing until Destroy has run.
    if (m_initialised)
        return;
    if (!m_module)
        m_module = module;

    TRegistry registry(HKEY_CURRENT_USER);
    registry.OpenKey(kRegistryKey, true);

    // The settings come before every service: PrepareTemplateFolders needs ProgramFolder and the
    // suffixes, and the language scan further down needs them too.
    m_settings = std::make_unique<GlobalSettings>();
    m_settings->User.Name.clear();
    m_settings->User.SecondText.clear();
    m_settings->User.Contact.clear();
    m_settings->User.UserFileName = kDefaultUserFile;
    // Files are always found from the program's own folder; the registry's
    // "AppPath" value is kept for other tools but never trusted for paths.
    m_settings->ProgramFolder = AppPath().string();
    PrepareTemplateFolders();
    registry.CloseKey();

    std::error_code ec;
    // The error code overload gives false when the file cannot be examined, which leaves the last
    // workspace empty just as a missing file does. The stored name has no extension.
    m_settings->LastWorkspace = std::filesystem::is_regular_file(ProgramFolder() / "lastWorkspace.kvwksp", ec) ? "lastWorkspace" : "";
    // These are starting values; ReadSettings later lets the user's file replace the run folder,
    // plug fires, tire speed and log resolution.
    m_settings->RunBaseFolder = "C:\\DynoRuns";
    m_settings->PlugFires = 720;
    m_settings->TireSpeed = 294.0f;
    m_settings->LogResolution = 0;

    m_ravel = std::make_unique<Ravel32>();
    m_threads = std::make_unique<KVThreads>();
    m_clock = std::make_unique<HighResTimer>();
    if (m_clock->IsValid())
        m_clock->Start();
    m_hardware = std::make_unique<HardwareManager>();
    m_plugins = std::make_unique<PluginManager>();
    // The broadcaster must be created before the language, which is handed its raw pointer.
    m_broadcaster = std::make_unique<MessageHandler>();
    mainWindow = nullptr;
    mainWindowObject = nullptr;
    m_channelFactory = std::make_unique<ChannelFactory>();
    m_language = std::make_unique<Language>(m_broadcaster.get(), m_module);

    // The folder is scanned before a language is selected, and both happen before the units are
    // built on the language object.
    m_language->ScanLanguages(ProgramFolder() / Part(m_settings->LanguagesSuffix));
    m_language->SelectLanguage(0xFFFF);

    m_units = std::make_unique<UnitsManager>(m_language.get());
    m_units->LoadUnits();
    // The defaults are set after LoadUnits, when the groups exist, and before DoLoading, so that a
    // choice in the user's file wins over them.
    for (const auto &group : m_units->GetGroupList())
        group->SetDisplayUnit(DefaultDisplayUnit(group->GetGroup()));

    // Set last, so that IsValid turns true only once all the services above are in place.
    m_initialised = 1;
}

void HXR_Core::DoLoading()
{
    if (!m_initialised)
        return;
    // Start-up plug-ins, then the data intercepts, started and resumed.
    KVListT<PluginInfo> creators;
    // Start-up plug-ins are opened before the data intercepts are even listed. A failed open is
    // ignored here and does not stop the others.
    m_plugins->EnumerateCreators(&creators, PluginInfo::kTypeStartup);
    for (PluginInfo *info = creators.First(); info; info = creators.Next()) {
        uint32_t id = 0;
        m_plugins->OpenPlugin(info->identifier, id);
    }
    creators.Clear(true);
    m_plugins->EnumerateCreators(&creators, PluginInfo::kTypeDataIntercept);
    for (PluginInfo *info = creators.First(); info; info = creators.Next()) {
        uint32_t id = 0;
        // Nonzero means the plug-in did not open, so its id is not used and the next creator is
        // tried.
        if (m_plugins->OpenPlugin(info->identifier, id) != 0)
            continue;
        PluginInfo open;
        if (m_plugins->GetInfo(id, open) != 0)
            continue;
        // The intercept pointer is fetched and used only while the guard is locked, and the unlock
        // runs whether or not an intercept was found. Start comes before its threads are released
        // from suspension.
        if (open.guard.Lock("HXR_Core")) {
            DataIntercept *intercept = nullptr;
            if (open.guard.Get(intercept) && intercept) {
                intercept->Start(1);
                intercept->Threads().SuspendAll(false);
            }
            open.guard.Unlock("HXR_Core");
        }
    }
    creators.Clear(true);

    // Taken after the plug-ins are opened and held to the end of the method, so reading the
    // settings, restoring the channels and posting the change message all happen under the core's
    // lock.
    ThreadSafeGuard guard(*this, "HXR_Core::DoLoading");
    {
        KVFileHXRSettings file;
        file.FileName = UserSettingsPath();
        const uint16_t status = file.Load();
        std::error_code ec;
        // A load that succeeds is not enough: a readable file that is no settings file goes to the
        // refused branch. A missing file with nothing at its path, as at a first start, matches
        // neither branch and leaves the defaults. symlink_status looks at the entry itself, so a
        // link whose target is gone counts as something there and is moved aside.
        if (status == 0 && file.IsSettingsFile()) {
            ReadSettings(file);
            RestoreChannelChoice(file);
        } else if (status != KVFileBase::kFileMissing ||
                   std::filesystem::exists(std::filesystem::symlink_status(file.FileName, ec))) {
            TakeRefusedUserSettings(file.FileName);
        }
    }
    m_broadcaster->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
}

void HXR_Core::TakeRefusedUserSettings(const std::filesystem::path &path)
{
    KVFileHXRSettings salvaged;
    salvaged.FileName = path;
    // The count of what could be salvaged steers the rest: at 0 the settings stay at their
    // defaults, nothing is written back and the message says so.
    const size_t taken = salvaged.Salvage();
    if (taken > 0) {
        // The file is saved back under the name it was read by, whatever a
        // damaged user record names.
        const std::string userFile = m_settings->User.UserFileName;
        // ReadSettings may overwrite UserFileName from the damaged record, which is why the name
        // is copied before this call and put back after it.
        ReadSettings(salvaged);
        RestoreChannelChoice(salvaged);
        m_settings->User.UserFileName = userFile;
    }

    std::filesystem::path keptAs;
    std::string why;
    // The move must come before the save below. Both use the same path, so saving first would
    // overwrite the damaged original that is to be kept. If the move fails, nothing is written now
    // and the file stays until the settings are next saved.
    const bool kept = KeepRefusedFile(path, keptAs, why);
    // What was read goes back in the file's place at once, so that a later
    // read of the file (the graph records of a workspace) and a start after
    // a crash find it; the close writes it again with everything else.
    if (kept && taken > 0) {
        if (const uint16_t status = salvaged.SaveCurrent(); status != 0)
            Trace("HXR_Core: the settings read from the damaged file were not written (" + std::to_string(status) +
                  "): " + path.string());
    }

    const std::string file = Utf8ToCp1252(path.string());
    // The text is built from two independent results, whether anything was read and whether the
    // file was moved, so each of the four combinations has to read as whole sentences.
    std::string text = "The settings file \"" + file + "\" is damaged" +
                       (taken > 0 ? std::string(". ") : std::string(" or is no settings file of this program. "));
    text += kept ? "It was kept as \"" + Utf8ToCp1252(keptAs.string()) + "\". "
                 : "It could not be kept aside (" + why + ") and is replaced when the program closes. ";
    text += taken > 0 ? "The settings that could still be read from it are used; the others have their defaults."
                      : "Nothing could be read from it: every setting has its default.";
    ShowMessageWhenIdle(text, "Warning!");
}

void HXR_Core::ReadSettings(KVFileHXRSettings &file)
{
    GlobalSettings &s = *m_settings;
    // The record is read into a copy and taken over only on success, so a failed read cannot leave
    // the current user half replaced.
    KVUser user = s.User;
    if (file.ReadUser(user) == 0)
        s.User = user;
    // The results of these reads are not checked: a value that is absent is no error and keeps its
    // default. WriteSettings relies on this when it leaves out empty texts.
    file.GetRunPath1(s.RunPaths[0]);
    file.GetRunPath2(s.RunPaths[1]);
    file.GetRunPath3(s.RunPaths[2]);
    file.GetRunPath4(s.RunPaths[3]);
    file.GetLastRunFolder(s.LastRunFolder);
    file.GetRunWorkspace(s.RunWorkspace);
    file.GetRunBaseFolder(s.RunBaseFolder);
    file.GetLoadWorkspace(s.LoadWorkspace);
    file.GetShowGraph(s.ShowGraph);
    file.GetShowLogInfo(s.ShowLogInfo);
    file.GetDefaultGraphSettings(s.DefaultGraph);
    file.GetMaxPreviewRuns(maxPreviewRuns);
    file.GetCoreValues(coreValues);
    file.GetPlugFires(s.PlugFires);
    file.GetTireSpeed(s.TireSpeed);
    file.GetLogResolution(s.LogResolution);
    file.GetCorrectionStandard(correctionStandard);

    uint16_t languageId = 0;
    // Selecting is skipped when the stored language is already the current one.
    if (file.GetLanguageId(languageId) == 0 && languageId != m_language->GetLanguage())
        m_language->SelectLanguage(languageId);

    uint8_t unitCount = 0;
    if (file.GetUnitGroupCount(unitCount) == 0) {
        // The counter is wider than the 8-bit count, so a count of 255 still ends the loop.
        for (uint16_t i = 0; i < unitCount; ++i) {
            uint32_t unitId = 0;
            if (file.GetUnitChoice(i, unitId) != 0)
                continue;
            int16_t groupNumber = 0, index = 0;
            UnitsManager::SplitUnitId(static_cast<int32_t>(unitId), groupNumber, index);
            // The group is found by the number inside the stored id and not by position i, so a
            // file stays usable when the groups are loaded in another order.
            UnitGroup *group = m_units->FindGroup(static_cast<int32_t>(unitId));
            // A stored id that names no unit of a loaded group keeps the default.
            if (!group || index < 0 || static_cast<size_t>(index) >= group->GetUnits().size())
                continue;
            group->SetDisplayUnit(static_cast<uint16_t>(index));
        }
    }
}

void HXR_Core::RestoreChannelChoice(KVFileHXRSettings &file)
{
    uint32_t count = 0;
    // Without a readable count no channel is restored, and the pass below then switches off every
    // live channel it finds.
    if (file.GetSavedChannelCount(count) != 0)
        count = 0;
    std::vector<ChannelID> saved;
    // Records have 16-bit positions, 0 to 65535. The second condition stops a larger, damaged
    // count from wrapping the cast and reading the first records again. An unreadable record is
    // skipped and the rest are still taken.
    for (uint32_t i = 0; i < count && i <= 0xFFFF; ++i) {
        ChannelID id;
        if (file.GetSavedChannel(static_cast<uint16_t>(i), id) == 0)
            saved.push_back(id);
    }

    {
        // The factory is locked for the whole pass and each channel inside it, in that order; code
        // that needs both locks must take them the same way round to avoid a deadlock.
        std::lock_guard<ChannelFactory> factoryLock(*m_channelFactory);
        KVListT<GenericChannel> live;
        m_channelFactory->FindMatching(&live, ChannelID(), 0);
        for (GenericChannel *c = live.First(); c; c = live.Next()) {
            std::lock_guard<GenericChannel> channelLock(*c);
            bool chosen = false;
            for (const ChannelID &id : saved)
                chosen = chosen || SameChoice(id, c->ChanID);
            // The flag is set both ways, so a channel that is active now but not among the saved
            // ones is switched off.
            c->SetActive(chosen);
        }
        live.Clear(false);
    }

    // Each saved choice is also handed to the hardware manager, including those that match no live
    // channel. WriteSettings writes from these lists, so the choice of a module that is not
    // connected survives the next save.
    for (const ChannelID &id : saved) {
        auto *copy = new GenericChannel;
        copy->ChanID.Kind = id.Kind;
        copy->ChanID.TypeID = id.TypeID;
        copy->ChanID.Index = id.Index;
        copy->ChanID.ParamID = id.ParamID;
        // A record marked as having no channel chosen is kept but stays inactive, which lets
        // WriteSettings recognise it and write it again.
        copy->SetActive(id.ParamID != HardwareManager::kNoChannelChosen);
        // The manager takes ownership only when it accepts the copy; a refused one is freed here.
        if (!m_hardware->AddSavedChannel(copy))
            delete copy;
    }
}

void HXR_Core::WriteSettings(KVFileHXRSettings &file)
{
    const GlobalSettings &s = *m_settings;
    file.WriteUser(s.User);
    // A text that is empty or exactly "0" is not written, so that a cleared
    // value gets its default at the next start instead of an empty text.
    auto text = [](const std::string &t, auto set) {
        if (!t.empty() && t != "0")
            set(t);
    };
    text(s.RunPaths[0], [&](const std::string &t) { file.SetRunPath1(t); });
    text(s.RunPaths[1], [&](const std::string &t) { file.SetRunPath2(t); });
    text(s.RunPaths[2], [&](const std::string &t) { file.SetRunPath3(t); });
    text(s.RunPaths[3], [&](const std::string &t) { file.SetRunPath4(t); });
    text(s.LastRunFolder, [&](const std::string &t) { file.SetLastRunFolder(t); });
    text(s.RunWorkspace, [&](const std::string &t) { file.SetRunWorkspace(t); });
    text(s.RunBaseFolder, [&](const std::string &t) { file.SetRunBaseFolder(t); });
    file.SetLoadWorkspace(s.LoadWorkspace);
    file.SetShowGraph(s.ShowGraph);
    file.SetShowLogInfo(s.ShowLogInfo);
    file.SetCoreValues(coreValues);
    file.SetPlugFires(s.PlugFires);
    file.SetTireSpeed(s.TireSpeed);
    file.SetLogResolution(s.LogResolution);
    file.SetCorrectionStandard(correctionStandard);

    // The slots are packed, so the first m_graphCount of them hold registered records and can be
    // dereferenced without a check.
    file.SetGraphCount(static_cast<uint32_t>(m_graphCount));
    for (int32_t i = 0; i < m_graphCount; ++i)
        file.SetGraphSettings(static_cast<uint16_t>(i), *m_graphSlots[static_cast<size_t>(i)]);

    // One position runs through all the lists, so the file's records have no gaps: if the first
    // list writes two channels they get 0 and 1, and the next list starts at 2. The count can be
    // written only after the loops.
    uint32_t position = 0;
    for (int slot = 0; slot < HardwareManager::kSavedListCount; ++slot) {
        KVListT<GenericChannel> *list = m_hardware->SavedList(slot);
        if (!list)
            continue;
        for (int32_t i = 0; i < list->Count(); ++i) {
            const GenericChannel *c = list->Get(i);
            // An entry with no channel chosen is inactive but is still written, because that
            // choice is itself something to restore.
            const bool noneChosen = c->ChanID.ParamID == HardwareManager::kNoChannelChosen;
            if ((c->IsActive() || noneChosen) && position <= 0xFFFF)
                file.SetSavedChannel(static_cast<uint16_t>(position++), c->ChanID);
        }
    }
    file.SetSavedChannelCount(position);

    file.SetDefaultGraphSettings(s.DefaultGraph);
    file.SetMaxPreviewRuns(maxPreviewRuns);
    // A library refused at this start keeps its language chosen.
    file.SetLanguageId(m_language->GetChosenLanguage());
    const auto &groups = m_units->GetGroupList();
    file.SetUnitGroupCount(static_cast<uint8_t>(groups.size()));
    // Group number and unit index are packed into one id, which ReadSettings splits again. The
    // index i only numbers the records in the file.
    for (size_t i = 0; i < groups.size(); ++i)
        file.SetUnitChoice(static_cast<uint16_t>(i),
                           static_cast<uint32_t>(UnitsManager::MakeUnitId(groups[i]->GetGroup(),
                                                                          static_cast<int16_t>(groups[i]->GetDisplayUnit()))));
}

uint16_t HXR_Core::SaveUserSettings()
{
    KVFileHXRSettings file;
    file.FileName = UserSettingsPath();
    // Needs the settings, hardware, language and units alive, so it can run only between
    // Initialize and Destroy. A failed write is traced and its status returned, and the settings
    // in memory are unaffected.
    WriteSettings(file);
    const uint16_t status = file.SaveCurrent();
    if (status != 0)
        Trace("HXR_Core: the user settings file was not written (" + std::to_string(status) + "): " +
              file.FileName.string());
    return status;
}

uint16_t HXR_Core::Destroy()
{
    if (!m_initialised)
        return 0;
    uint16_t saveStatus = 0;
    {
        // The lock and the module list both end with this block, before any service is freed.
        ThreadSafeGuard guard(*this, "HXR_Core::Destroy");
        HardwareManager::ModuleList modules;
        m_hardware->GetModules(modules);
        // Connected modules first pass their current channel choices to the saved lists, because
        // WriteSettings reads those lists and not the modules. Saving before this step would write
        // older choices.
        for (auto &module : modules)
            if (module->IsConnected())
                m_hardware->UpdateSaveChanInfo(module.Get());
        // The dyno modules behind the gateway hold most of the user's
        // choices; they are saved too, not only when their gateway goes.
        m_hardware->GetCANExtModules(modules);
        for (auto &module : modules)
            if (module->IsConnected())
                m_hardware->UpdateSaveChanInfo(module.Get());

        saveStatus = SaveUserSettings();
    }

    // Plug-ins are closed while the other services still exist, since they may use them as they
    // shut down.
    m_plugins->CloseAll();
    m_plugins.reset();
    // Cleared before the remaining services go, so that IsValid is already false while they are
    // being freed.
    m_initialised = 0;

    m_threads.reset();
    m_hardware.reset();
    m_channelFactory.reset();
    m_ravel.reset();
    m_clock.reset();
    // Units go before the language and the language before the broadcaster, because each was given
    // a raw pointer to the next.
    m_units.reset();
    m_language.reset();
    m_settings.reset();
    m_broadcaster.reset();
    return saveStatus;
}

uint32_t HXR_Core::GetMilliseconds()
{
    HighResTimer *clock = m_clock.get();
    // The double passes through 64 bits so that a long run wraps as a tick count does: 4294967301
    // ms becomes 5. Converting a double that is too large straight to 32 bits would be undefined.
    if (clock && clock->IsValid() && clock->IsRunning())
        return static_cast<uint32_t>(static_cast<uint64_t>(clock->ElapsedMs()));
    return ::GetTickCount();
}

double HXR_Core::GetTimeMs()
{
    HighResTimer *clock = m_clock.get();
    if (clock && clock->IsValid() && clock->IsRunning())
        return clock->ElapsedMs();
    return ClockMs();
}

bool HXR_Core::AddGraphSettings(GraphSettings *record)
{
    if (!record || m_graphCount >= kMaxGraphSettings)
        return false;
    // Only the pointer is kept, so the record must outlive its slot and be removed before it is
    // freed. Duplicates are not detected: a record added twice takes two slots, and one removal
    // clears just the first.
    m_graphSlots[static_cast<size_t>(m_graphCount++)] = record;
    return true;
}

void HXR_Core::RemoveGraphSettings(GraphSettings *record)
{
    for (int32_t i = 0; i < m_graphCount; ++i) {
        if (m_graphSlots[static_cast<size_t>(i)] != record)
            continue;
        // Later records move down to close the gap. With A, B and C held, removing A leaves B and
        // C in slots 0 and 1 and null in slot 2. A later record's index can therefore change, and
        // an unknown record changes nothing.
        for (int32_t j = i; j + 1 < m_graphCount; ++j)
            m_graphSlots[static_cast<size_t>(j)] = m_graphSlots[static_cast<size_t>(j + 1)];
        m_graphSlots[static_cast<size_t>(--m_graphCount)] = nullptr;
        return;
    }
}

void HXR_Core::LoadGraphSettings()
{
    KVFileHXRSettings file;
    file.FileName = UserSettingsPath();
    if (file.Load() != 0)
        return;
    uint32_t count = 0;
    if (file.GetGraphCount(count) != 0)
        return;
    // Record i of the file goes into slot i: a graph view registered there
    // (the workspace loader creates the views first) takes its stored
    // choices; a slot no view holds gets a record of the core's own.
    for (uint32_t i = 0; i < count && i < static_cast<uint32_t>(kMaxGraphSettings); ++i) {
        GraphSettings stored;
        if (file.GetGraphSettings(static_cast<uint16_t>(i), stored) != 0)
            continue;
        const auto slot = static_cast<int32_t>(i);
        if (slot < m_graphCount) {
            *m_graphSlots[static_cast<size_t>(slot)] = stored;
            continue;
        }
        // Example: with no views registered and record 0 unreadable, record 1 arrives while the
        // count is still 0, so loading ends rather than leave slot 0 empty.
        if (slot != m_graphCount)
            break; // an earlier record was unreadable: the slots stay packed
        auto record = std::make_unique<GraphSettings>(stored);
        m_graphSlots[static_cast<size_t>(m_graphCount++)] = record.get();
        m_loadedGraphs.push_back(std::move(record));
    }
}
