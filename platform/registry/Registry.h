#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class QString;

// The registry in the shape of the class library's registry object, kept in
// two files (current user, local machine) of the settings folder. Key paths
// use backslashes as the system writes them ("\Software\...\HXR\TBMain").
// Values are typed (text, integer, binary; a float is 8 binary bytes), and a
// read of a missing value or of another type throws ERegistryException, as
// the class library does. A value stored with its type but in a form that
// does not read back (a settings file edited or damaged by hand) counts as
// of no type. Texts are code page 1252 bytes.

enum class HKEY { HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE };
constexpr HKEY HKEY_CURRENT_USER = HKEY::HKEY_CURRENT_USER;
constexpr HKEY HKEY_LOCAL_MACHINE = HKEY::HKEY_LOCAL_MACHINE;

enum class TRegDataType { rdUnknown, rdString, rdInteger, rdBinary };

class ERegistryException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The folder of the two registry files: HXR_SETTINGS_DIR, else
// $XDG_CONFIG_HOME/HXR (or ~/.config/HXR).
std::filesystem::path RegistrySettingsDir();

class TRegistry {
public:
    explicit TRegistry(HKEY root = HKEY_CURRENT_USER);
    ~TRegistry();
    TRegistry(const TRegistry &) = delete;
    TRegistry &operator=(const TRegistry &) = delete;

    HKEY RootKey() const { return m_root; }
    void SetRootKey(HKEY root);

    // Opens a key (a leading backslash is from the root; without one, relative
    // to the open key). False when it is missing and canCreate is false.
    bool OpenKey(const std::string &key, bool canCreate);
    bool OpenKeyReadOnly(const std::string &key) { return OpenKey(key, false); }
    void CloseKey();
    std::string CurrentPath() const { return m_path; }

    bool KeyExists(const std::string &key);
    bool ValueExists(const std::string &name);
    bool DeleteKey(const std::string &key);
    bool DeleteValue(const std::string &name);
    bool CreateKey(const std::string &key);

    std::vector<std::string> GetValueNames();
    std::vector<std::string> GetKeyNames();
    TRegDataType GetDataType(const std::string &name);
    int32_t GetDataSize(const std::string &name);

    std::string ReadString(const std::string &name);
    int32_t ReadInteger(const std::string &name);
    bool ReadBool(const std::string &name);
    double ReadFloat(const std::string &name);
    // Copies at most bufSize bytes; the number of bytes read.
    int32_t ReadBinaryData(const std::string &name, void *buffer, int32_t bufSize);
    std::vector<uint8_t> ReadBinary(const std::string &name);

    // The same reads for a caller with a default: nothing, never an
    // exception, when the value is missing, stored with another type or does
    // not read, so that a damaged settings file gives the defaults wherever
    // it is read.
    std::optional<std::string> TryReadString(const std::string &name);
    std::optional<int32_t> TryReadInteger(const std::string &name);
    std::optional<bool> TryReadBool(const std::string &name);
    std::optional<double> TryReadFloat(const std::string &name);
    std::optional<std::vector<uint8_t>> TryReadBinary(const std::string &name);

    void WriteString(const std::string &name, const std::string &value);
    void WriteInteger(const std::string &name, int32_t value);
    void WriteBool(const std::string &name, bool value);
    void WriteFloat(const std::string &name, double value);
    void WriteBinaryData(const std::string &name, const void *buffer, int32_t size);
    // Whether every write so far reached the settings file (a write the file
    // refused is otherwise silent). Saves the writes not yet saved first.
    // Writes are saved together when the key is closed, when the object
    // goes, and at the next pass of the event loop of the thread that made
    // the object (a thread without one saves only at the first two); other
    // TRegistry objects of the program see them at once. A kill before
    // then loses those writes; the file keeps what was saved before, whole.
    bool WritesSaved();

private:
    struct Store;
    std::string Resolve(const std::string &key) const;
    std::string ValueKey(const std::string &name) const;
    // The stored text after its type mark, when the value is stored with
    // that type.
    std::optional<std::string> RawValue(const std::string &name, char type);
    void Put(const QString &key, const QString &value);
    void Flush();

    HKEY m_root;
    std::string m_path; // open key, '/'-separated, empty when none
    bool m_open = false;
    bool m_dirty = false; // writes not yet saved to the file
    std::unique_ptr<Store> m_store;
};
