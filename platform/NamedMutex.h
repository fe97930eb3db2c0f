#pragma once

#include <memory>
#include <string>

// A mutex known by name to every process of the user: an exclusive lock on a
// file of that name in the runtime directory, held for the life of the
// object. The kernel drops the lock when the process ends, so a crash leaves
// nothing stale.
class NamedMutex {
public:
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // The mutex held by this process, or nullptr when another process holds
    // it or it cannot be made (error then says why; empty when simply held
    // elsewhere).
    static std::unique_ptr<NamedMutex> Acquire(const std::string& name,
                                               std::string* error = nullptr);

private:
    explicit NamedMutex(int fd) : m_fd(fd) {}
    int m_fd;
};
