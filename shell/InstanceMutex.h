#pragma once

#include <filesystem>
#include <string>

#include "platform/messages/Messages.h"

constexpr DWORD ERROR_ALREADY_EXISTS = 183;

// The program's named mutex: one lock file per name in the settings folder,
// held by the first instance until it releases it or ends. A lock left by a
// process that no longer runs is taken over, so a crash never blocks the next
// start. User-interface thread.
class InstanceMutex {
public:
    explicit InstanceMutex(std::string name);
    ~InstanceMutex();
    InstanceMutex(const InstanceMutex &) = delete;
    InstanceMutex &operator=(const InstanceMutex &) = delete;

    // Creates the mutex owned. False with ERROR_ALREADY_EXISTS when another
    // running process owns it; false with another error when the lock file
    // cannot be made at all (the caller then starts as the first instance).
    bool Create();
    DWORD LastError() const { return m_lastError; }
    bool IsOwned() const;
    void Release();

    const std::string &Name() const { return m_name; }
    std::filesystem::path LockFilePath() const;

private:
    std::string m_name;
    int m_fd = -1; // the locked lock file, or -1
    DWORD m_lastError = ERROR_SUCCESS;
};
