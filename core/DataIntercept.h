#pragma once

#include <cstdint>
#include <memory>

#include "core/KVGUID.h"
#include "core/KVThreads.h"

// The base of a data producer's object (the replay is the one producer). Its
// worker-thread registry exists from construction, so the core can resume
// its threads right after starting it; the registry's threads are stopped
// before the producer goes.
class DataIntercept {
public:
    DataIntercept() : m_threads(std::make_unique<KVThreads>()) {}
    virtual ~DataIntercept() { m_threads.reset(); }
    DataIntercept(const DataIntercept &) = delete;
    DataIntercept &operator=(const DataIntercept &) = delete;

    // Stop, then start in mode 1.
    virtual void Restart()
    {
        Stop();
        Start(1);
    }
    virtual void Start(uint8_t mode) = 0;
    virtual void Stop() = 0;
    virtual bool IsRunning() = 0;
    virtual bool IsEnabled() = 0;
    // Resumes (true) or suspends (false) the producer's worker thread and keeps the flag.
    virtual void SetEnabled(bool enabled) = 0;
    virtual uint8_t GetOption() { return 0; }
    virtual void SetOption(uint8_t) {}

    KVThreads &Threads() { return *m_threads; }
    KVGUID identifier;

private:
    std::unique_ptr<KVThreads> m_threads;
};
