// Starts a program for a test and returns its process id; the caller waits.
// spawnQuiet: standard input and output at /dev/null, standard error to errorPath.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

// Starts argv with its standard streams on these paths (standard output and
// error created or truncated); with alarmSeconds, killed after that long.
inline pid_t spawnWith(std::vector<std::string> argv, const std::string& in, const std::string& out,
                       const std::string& err, unsigned alarmSeconds = 0) {
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        const int fd0 = open(in.c_str(), O_RDONLY);
        const int fd1 = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int fd2 = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd0, 0);
        dup2(fd1, 1);
        dup2(fd2, 2);
        std::vector<char*> raw;
        for (std::string& a : argv)
            raw.push_back(a.data());
        raw.push_back(nullptr);
        if (alarmSeconds != 0)
            alarm(alarmSeconds);
        execv(raw[0], raw.data());
        _exit(127);
    }
    return child;
}

inline pid_t spawnQuiet(std::vector<std::string> argv, const std::string& errorPath = "/dev/null") {
    return spawnWith(std::move(argv), "/dev/null", "/dev/null", errorPath);
}

}  // namespace test_support
