#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "shell/InstanceChannel.h"

// A second start's end of the channel to the running instance. Blocking
// calls with time-outs; works without an event loop, on any one thread.
class InstanceClient {
public:
    static constexpr int kTimeoutMs = 5000;

    explicit InstanceClient(std::string mutexName);
    ~InstanceClient();
    InstanceClient(const InstanceClient &) = delete;
    InstanceClient &operator=(const InstanceClient &) = delete;

    // Connects when not connected; false when no instance of this user listens.
    bool Connect();
    bool FindWindowByTitle(const QString &title);
    bool FindWindowByClass(const QString &className);
    bool ShowWindow(uint32_t command);
    // True when the instance answered; `result` is then the handler's result.
    bool SendCopyData(uint32_t tag, const std::vector<uint8_t> &bytes, int64_t *result = nullptr);

private:
    int64_t Call(const InstanceChannel::Request &request, bool &answered);
    void Disconnect();

    std::string m_mutexName;
    int m_fd = -1; // the connected socket, or -1
};

// The second start's hand-over: find the running window by its title (once
// more after 500 ms), bring it to the front, then send each argument, in
// order, as a record with `tag` to the window of class `className`, byte
// for byte as given (the texts of PathText). A relative path is made
// absolute first, since the running instance has its own working folder.
// The number of records delivered.
int HandOverArguments(const std::string &mutexName, const QString &title, const QString &className, uint32_t tag,
                      const QStringList &arguments);
