#include "shell/InstanceMutex.h"

#include <system_error>

#include <QLockFile>
#include <QString>

#include "platform/registry/Registry.h"
#include "platform/trace/Trace.h"

namespace {
constexpr DWORD kErrorCannotCreate = 82; // the lock file cannot be made
}

InstanceMutex::InstanceMutex(std::string name) : m_name(std::move(name)) {}

InstanceMutex::~InstanceMutex() { Release(); }

std::filesystem::path InstanceMutex::LockFilePath() const { return RegistrySettingsDir() / (m_name + ".lock"); }

bool InstanceMutex::Create()
{
    Release();
    const std::filesystem::path file = LockFilePath();
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    m_lock = std::make_unique<QLockFile>(QString::fromStdString(file.string()));
    // Only a lock whose owner has died is stale, however old it is.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        m_lastError = ERROR_SUCCESS;
        return true;
    }
    const QLockFile::LockError error = m_lock->error();
    m_lock.reset();
    if (error == QLockFile::LockFailedError) {
        m_lastError = ERROR_ALREADY_EXISTS;
        return false;
    }
    m_lastError = kErrorCannotCreate;
    Trace("InstanceMutex: the lock file cannot be made: " + file.string());
    return false;
}

bool InstanceMutex::IsOwned() const { return m_lock && m_lock->isLocked(); }

void InstanceMutex::Release()
{
    if (m_lock)
        m_lock->unlock();
    m_lock.reset();
}
