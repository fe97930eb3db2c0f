#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// The real pylonwatchd binary run as a child process, with its data and
// runtime directories pointed at the test's own, its output kept in files.
class DaemonProcess {
public:
    DaemonProcess(std::string home, std::string runtime, std::string outputDir);
    ~DaemonProcess();  // kills a daemon still running

    void Start(const std::vector<std::string>& args = {});
    bool Running() const { return m_pid > 0; }
    void Signal(int signal) const;
    // Waits for the end; the exit code, 128 + signal when killed, or -1 when
    // it did not end within limit (the daemon is then killed).
    int Wait(std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Runs to the end and returns the exit code.
    int Run(const std::vector<std::string>& args);

    std::string Stderr() const;
    std::string Stdout() const;
    const std::string& home() const { return m_home; }
    std::string ControlPath() const;

private:
    std::string m_home;
    std::string m_runtime;
    std::string m_outputDir;
    pid_t m_pid = -1;
};
