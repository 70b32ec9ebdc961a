#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

// What the benchmarks share: one whole process run to its end, and the median they quote.
namespace fzm::bench {

// One finished process: wall time from before the fork to after the wait, its processor time over all
// its threads, its peak resident size and what it printed.
struct process_sample {
    double seconds = 0;
    double cpu_seconds = 0;
    double peak_mb = 0;
    std::string output;
    bool ok = false;
};

inline process_sample run_process(const std::vector<std::string>& arguments) {
    process_sample s;
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        return s;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        std::vector<char*> argv;
        for (const std::string& a : arguments) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipe_fds[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
        s.output.append(buffer, size_t(n));
    }
    close(pipe_fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    s.peak_mb = usage.ru_maxrss / 1024.0;
    s.cpu_seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    s.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return s;
}

// The median of a set of figures; none gives `empty`.
inline double median(std::vector<double> values, double empty = 0) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? empty : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace fzm::bench
