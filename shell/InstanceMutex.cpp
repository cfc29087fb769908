#include "shell/InstanceMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/registry/Registry.h"
#include "platform/trace/Trace.h"

namespace {
constexpr DWORD kErrorCannotCreate = 82; // the lock file cannot be made
}

InstanceMutex::InstanceMutex(std::string name) : m_name(std::move(name)) {}

InstanceMutex::~InstanceMutex() { Release(); }

std::filesystem::path InstanceMutex::LockFilePath() const { return RegistrySettingsDir() / (m_name + ".lock"); }

// The mutex is an exclusive flock on the lock file: the kernel drops it when
// the owner closes the file or ends in any way, so a crashed instance never
// leaves a stale lock, and nothing needs writing or flushing to the disk at
// each start. The file itself stays; removing it could let a later start
// lock a new file while an older one still holds the old.
bool InstanceMutex::Create()
{
    Release();
    const std::filesystem::path file = LockFilePath();
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_lastError = kErrorCannotCreate;
        Trace("InstanceMutex: the lock file cannot be made: " + file.string());
        return false;
    }
    int result;
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0) {
        m_fd = fd;
        m_lastError = ERROR_SUCCESS;
        return true;
    }
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) {
        m_lastError = ERROR_ALREADY_EXISTS;
        return false;
    }
    m_lastError = kErrorCannotCreate;
    Trace("InstanceMutex: the lock file cannot be locked: " + file.string());
    return false;
}

bool InstanceMutex::IsOwned() const { return m_fd >= 0; }

void InstanceMutex::Release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
