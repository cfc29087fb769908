#pragma once

#include <pthread.h>

#include <string>

// Names the calling thread as the system shows it (/proc's comm, at most 15
// characters, the rest cut), so that a look at the process's threads tells
// them apart.
inline void NameThisThread(const std::string &name)
{
    const std::string shown = name.substr(0, 15);
    pthread_setname_np(pthread_self(), shown.c_str());
}
