#include "platform/registry/Registry.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <QByteArray>
#include <QDir>
#include <QSettings>
#include <QStringList>

#include "platform/fileinfo/SaveLeftovers.h"

// Each value is stored as one INI entry "<key path>/<name>" whose text starts
// with its type: "s:" text (code page 1252 bytes, hex-encoded so any byte
// survives), "i:" decimal integer, "b:" hex bytes. A key exists when it has a
// marker entry "<key path>/." or any value or subkey. Names are kept as given.

namespace {

constexpr const char *kKeyMarker = ".";

QString Q(const std::string &s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString &s) { return s.toLatin1().toStdString(); }

// INI keys cannot hold every byte; the path and name parts are percent-encoded.
std::string Encode(const std::string &part)
{
    QByteArray raw(part.data(), static_cast<qsizetype>(part.size()));
    return raw.toPercentEncoding(" .-_()").toStdString();
}

std::string Decode(const std::string &part)
{
    return QByteArray::fromPercentEncoding(QByteArray(part.data(), static_cast<qsizetype>(part.size()))).toStdString();
}

std::string Hex(const void *data, size_t n)
{
    return QByteArray(static_cast<const char *>(data), static_cast<qsizetype>(n)).toHex().toStdString();
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Pairs of hexadecimal digits and nothing else, as Hex writes them.
std::optional<std::vector<uint8_t>> Unhex(const std::string &s)
{
    if (s.size() % 2 != 0)
        return std::nullopt;
    std::vector<uint8_t> out(s.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        const int high = HexDigit(s[2 * i]), low = HexDigit(s[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return out;
}

// A decimal number of the integer's range and nothing else, as WriteInteger
// writes it.
std::optional<int32_t> Decimal(const std::string &s)
{
    int32_t value = 0;
    const char *end = s.data() + s.size();
    const auto [stop, error] = std::from_chars(s.data(), end, value);
    if (s.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

} // namespace

std::filesystem::path RegistrySettingsDir()
{
    if (const char *dir = std::getenv("HXR_SETTINGS_DIR"); dir && *dir)
        return dir;
    if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "HXR";
    if (const char *home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".config" / "HXR";
    return std::filesystem::path(".") / "HXR";
}

struct TRegistry::Store {
    explicit Store(HKEY root)
    {
        std::filesystem::path dir = RegistrySettingsDir();
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        const char *file = root == HKEY_LOCAL_MACHINE ? "HKEY_LOCAL_MACHINE.ini" : "HKEY_CURRENT_USER.ini";
        // Once a run, before any write of it: what a kill during an earlier
        // run's save left beside the settings files.
        static std::once_flag cleaned;
        std::call_once(cleaned, [&dir] {
            RemoveSaveLeftovers(dir / "HKEY_CURRENT_USER.ini");
            RemoveSaveLeftovers(dir / "HKEY_LOCAL_MACHINE.ini");
        });
        settings = std::make_unique<QSettings>(QString::fromStdString((dir / file).string()), QSettings::IniFormat);
    }
    std::unique_ptr<QSettings> settings;
};

TRegistry::TRegistry(HKEY root) : m_root(root), m_store(std::make_unique<Store>(root)) {}

TRegistry::~TRegistry() { CloseKey(); }

void TRegistry::SetRootKey(HKEY root)
{
    CloseKey();
    m_root = root;
    m_store = std::make_unique<Store>(root);
}

std::string TRegistry::Resolve(const std::string &key) const
{
    std::string base = (!key.empty() && key[0] == '\\') ? std::string() : m_path;
    std::string out = base;
    size_t i = 0;
    while (i <= key.size()) {
        size_t j = key.find('\\', i);
        if (j == std::string::npos)
            j = key.size();
        std::string part = key.substr(i, j - i);
        if (!part.empty()) {
            if (!out.empty())
                out += '/';
            out += Encode(part);
        }
        i = j + 1;
    }
    return out;
}

std::string TRegistry::ValueKey(const std::string &name) const
{
    std::string enc = name.empty() ? std::string("%40default") : Encode(name);
    return m_path.empty() ? enc : m_path + "/" + enc;
}

bool TRegistry::KeyExists(const std::string &key)
{
    const std::string path = Resolve(key);
    if (path.empty())
        return true;
    QSettings &s = *m_store->settings;
    if (s.contains(Q(path + "/" + kKeyMarker)))
        return true;
    s.beginGroup(Q(path));
    bool any = !s.allKeys().isEmpty();
    s.endGroup();
    return any;
}

bool TRegistry::CreateKey(const std::string &key)
{
    const std::string path = Resolve(key);
    if (path.empty())
        return true;
    // Every key on the way exists too, as in the registry.
    std::string sofar;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos)
            j = path.size();
        sofar = path.substr(0, j);
        if (!m_store->settings->contains(Q(sofar + "/" + kKeyMarker)))
            m_store->settings->setValue(Q(sofar + "/" + kKeyMarker), QString("k"));
        i = j + 1;
    }
    m_dirty = true;
    return true;
}

bool TRegistry::OpenKey(const std::string &key, bool canCreate)
{
    const std::string path = Resolve(key);
    std::string saved = m_path;
    if (!KeyExists(key)) {
        if (!canCreate)
            return false;
        CreateKey(key);
    }
    (void)saved;
    m_path = path;
    m_open = true;
    return true;
}

void TRegistry::CloseKey()
{
    if (m_store && m_store->settings)
        Flush();
    m_path.clear();
    m_open = false;
}

bool TRegistry::DeleteKey(const std::string &key)
{
    const std::string path = Resolve(key);
    if (path.empty() || !KeyExists(key))
        return false;
    m_store->settings->remove(Q(path));
    m_dirty = true;
    return true;
}

bool TRegistry::ValueExists(const std::string &name) { return m_store->settings->contains(Q(ValueKey(name))); }

bool TRegistry::DeleteValue(const std::string &name)
{
    if (!ValueExists(name))
        return false;
    m_store->settings->remove(Q(ValueKey(name)));
    m_dirty = true;
    return true;
}

std::vector<std::string> TRegistry::GetValueNames()
{
    std::vector<std::string> out;
    QSettings &s = *m_store->settings;
    if (!m_path.empty())
        s.beginGroup(Q(m_path));
    for (const QString &k : s.childKeys()) {
        std::string name = S(k);
        if (name == kKeyMarker)
            continue;
        out.push_back(name == "%40default" ? std::string() : Decode(name));
    }
    if (!m_path.empty())
        s.endGroup();
    return out;
}

std::vector<std::string> TRegistry::GetKeyNames()
{
    std::vector<std::string> out;
    QSettings &s = *m_store->settings;
    if (!m_path.empty())
        s.beginGroup(Q(m_path));
    for (const QString &g : s.childGroups())
        out.push_back(Decode(S(g)));
    if (!m_path.empty())
        s.endGroup();
    return out;
}

std::optional<std::string> TRegistry::RawValue(const std::string &name, char type)
{
    QVariant v = m_store->settings->value(Q(ValueKey(name)));
    std::string text = S(v.toString());
    if (!v.isValid() || text.size() < 2 || text[1] != ':' || text[0] != type)
        return std::nullopt;
    return text.substr(2);
}

TRegDataType TRegistry::GetDataType(const std::string &name)
{
    // Typed as the readers take it: an entry that does not read as its type
    // has none, so that GetDataSize never throws.
    if (TryReadString(name))
        return TRegDataType::rdString;
    if (TryReadInteger(name))
        return TRegDataType::rdInteger;
    if (TryReadBinary(name))
        return TRegDataType::rdBinary;
    return TRegDataType::rdUnknown;
}

int32_t TRegistry::GetDataSize(const std::string &name)
{
    switch (GetDataType(name)) {
    case TRegDataType::rdString:
        return static_cast<int32_t>(ReadString(name).size() + 1);
    case TRegDataType::rdInteger:
        return 4;
    case TRegDataType::rdBinary:
        return static_cast<int32_t>(ReadBinary(name).size());
    default:
        return -1;
    }
}

std::optional<std::string> TRegistry::TryReadString(const std::string &name)
{
    const auto raw = RawValue(name, 's');
    const auto bytes = raw ? Unhex(*raw) : std::nullopt;
    if (!bytes)
        return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

std::optional<int32_t> TRegistry::TryReadInteger(const std::string &name)
{
    const auto raw = RawValue(name, 'i');
    return raw ? Decimal(*raw) : std::nullopt;
}

std::optional<bool> TRegistry::TryReadBool(const std::string &name)
{
    const auto value = TryReadInteger(name);
    return value ? std::optional<bool>(*value != 0) : std::nullopt;
}

std::optional<double> TRegistry::TryReadFloat(const std::string &name)
{
    const auto bytes = TryReadBinary(name);
    if (!bytes || bytes->size() != sizeof(double))
        return std::nullopt;
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | (*bytes)[static_cast<size_t>(i)];
    return std::bit_cast<double>(bits);
}

std::optional<std::vector<uint8_t>> TRegistry::TryReadBinary(const std::string &name)
{
    const auto raw = RawValue(name, 'b');
    return raw ? Unhex(*raw) : std::nullopt;
}

namespace {

template <typename T> T Required(std::optional<T> value, const std::string &name)
{
    if (!value)
        throw ERegistryException("Invalid data type for '" + name + "'");
    return std::move(*value);
}

} // namespace

std::string TRegistry::ReadString(const std::string &name) { return Required(TryReadString(name), name); }

int32_t TRegistry::ReadInteger(const std::string &name) { return Required(TryReadInteger(name), name); }

bool TRegistry::ReadBool(const std::string &name) { return ReadInteger(name) != 0; }

double TRegistry::ReadFloat(const std::string &name) { return Required(TryReadFloat(name), name); }

std::vector<uint8_t> TRegistry::ReadBinary(const std::string &name) { return Required(TryReadBinary(name), name); }

int32_t TRegistry::ReadBinaryData(const std::string &name, void *buffer, int32_t bufSize)
{
    std::vector<uint8_t> bytes = ReadBinary(name);
    if (bufSize < 0)
        bufSize = 0;
    if (static_cast<int32_t>(bytes.size()) > bufSize)
        throw ERegistryException("Invalid data type for '" + name + "'");
    if (!bytes.empty())
        std::memcpy(buffer, bytes.data(), bytes.size());
    return static_cast<int32_t>(bytes.size());
}

void TRegistry::WriteString(const std::string &name, const std::string &value)
{
    if (!m_open)
        throw ERegistryException("Failed to set data for '" + name + "'");
    Put(Q(ValueKey(name)), Q("s:" + Hex(value.data(), value.size())));
}

void TRegistry::WriteInteger(const std::string &name, int32_t value)
{
    if (!m_open)
        throw ERegistryException("Failed to set data for '" + name + "'");
    Put(Q(ValueKey(name)), Q("i:" + std::to_string(value)));
}

void TRegistry::WriteBool(const std::string &name, bool value) { WriteInteger(name, value ? 1 : 0); }

void TRegistry::WriteFloat(const std::string &name, double value)
{
    uint64_t bits = std::bit_cast<uint64_t>(value);
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
    WriteBinaryData(name, bytes, 8);
}

void TRegistry::WriteBinaryData(const std::string &name, const void *buffer, int32_t size)
{
    if (!m_open)
        throw ERegistryException("Failed to set data for '" + name + "'");
    Put(Q(ValueKey(name)), Q("b:" + Hex(buffer, size > 0 ? static_cast<size_t>(size) : 0)));
}

// A value written as it is already stored changes nothing and is not saved
// again: the program writes some values at every start, and each save
// rewrites and flushes the whole file.
void TRegistry::Put(const QString &key, const QString &value)
{
    QSettings &s = *m_store->settings;
    const QVariant stored = s.value(key);
    if (stored.typeId() == QMetaType::QString && stored.toString() == value)
        return;
    s.setValue(key, value);
    m_dirty = true;
}

// Writes stay in the settings object until the key is closed, the object
// goes, WritesSaved is asked or the event loop next runs (the settings
// object then saves itself): every TRegistry of the process reads the
// same shared settings data, and each sync rewrites and flushes the whole
// file to the disk, so a burst of writes is saved once.
void TRegistry::Flush()
{
    m_dirty = false;
    m_store->settings->sync();
}

bool TRegistry::WritesSaved()
{
    if (m_dirty)
        Flush();
    return m_store->settings->status() == QSettings::NoError;
}
