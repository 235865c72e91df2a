#pragma once
// Runs the built korvo37-scan as a child process with its stdout and stderr on pipes. Every wait is
// bounded; a child still running when the object goes away is killed.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/netns.hpp"

extern char** environ;

namespace korvo::testing {

struct Finished {
    int exit_code = -1;  // -1 when the process did not end in time (it was killed)
    std::string out;
    std::string err;
};

class ScannerProcess {
public:
    // argv[0] is looked up in PATH; extra_env entries ("NAME=value") come before the inherited ones.
    explicit ScannerProcess(std::vector<std::string> argv, const std::vector<std::string>& extra_env = {}) {
        int out_pipe[2];
        int err_pipe[2];
        if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
        std::vector<char*> args;
        for (auto& arg : argv) {
            args.push_back(arg.data());
        }
        args.push_back(nullptr);
        std::vector<std::string> env_text = extra_env;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            env_text.emplace_back(*entry);
        }
        std::vector<char*> env;
        for (auto& entry : env_text) {
            env.push_back(entry.data());
        }
        env.push_back(nullptr);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), env.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out_pipe[1]);
        ::close(err_pipe[1]);
        out_fd_ = out_pipe[0];
        err_fd_ = err_pipe[0];
    }

    ~ScannerProcess() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int fd : {out_fd_, err_fd_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    ScannerProcess(const ScannerProcess&) = delete;
    ScannerProcess& operator=(const ScannerProcess&) = delete;

    bool started() const { return pid_ > 0; }

    void signal(int number) const { ::kill(pid_, number); }

    // Waits until stdout holds a complete line for which accept is true; nullopt when the output
    // ends or the limit passes first.
    std::optional<std::string> wait_for_line(const std::function<bool(const std::string&)>& accept,
                                             std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            for (std::size_t end; (end = finished_.out.find('\n', scanned_)) != std::string::npos;) {
                const std::string line = finished_.out.substr(scanned_, end - scanned_);
                scanned_ = end + 1;
                if (accept(line)) {
                    return line;
                }
            }
            if (!read_some(deadline)) {
                return std::nullopt;
            }
        }
    }

    // Reads everything up to the end of both outputs and waits for the exit; kills the process
    // when the limit passes first.
    Finished finish(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while ((out_fd_ >= 0 || err_fd_ >= 0) && read_some(deadline)) {
        }
        if (out_fd_ >= 0 || err_fd_ >= 0) {
            return finished_;  // still running: the destructor kills it
        }
        int status = 0;
        if (::waitpid(pid_, &status, 0) == pid_) {
            reaped_ = true;
            finished_.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return finished_;
    }

private:
    // One round of reading from the open pipes; false at the deadline or when both have ended.
    bool read_some(std::chrono::steady_clock::time_point deadline) {
        std::vector<pollfd> fds;
        for (int fd : {out_fd_, err_fd_}) {
            if (fd >= 0) {
                fds.push_back({fd, POLLIN, 0});
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (fds.empty() || left.count() <= 0) {
            return false;
        }
        if (::poll(fds.data(), fds.size(), static_cast<int>(left.count())) <= 0) {
            return false;
        }
        for (const pollfd& polled : fds) {
            if (polled.revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::read(polled.fd, buffer, sizeof buffer);
            int& fd = polled.fd == out_fd_ ? out_fd_ : err_fd_;
            std::string& text = polled.fd == out_fd_ ? finished_.out : finished_.err;
            if (n > 0) {
                text.append(buffer, static_cast<std::size_t>(n));
            } else {
                ::close(fd);
                fd = -1;
            }
        }
        return true;
    }

    pid_t pid_ = -1;
    bool reaped_ = false;
    int out_fd_ = -1;
    int err_fd_ = -1;
    Finished finished_;
    std::size_t scanned_ = 0;  // stdout before this offset has been looked at by wait_for_line
};

// Runs the scanner to its end with the given arguments.
inline Finished run_scanner(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {},
                            std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::vector<std::string> argv = {KORVO_SCAN_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    ScannerProcess process(argv, extra_env);
    return process.finish(limit);
}

// Starts the scanner inside a test's network namespace.
inline ScannerProcess scan_in(const NetNamespace& ns, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"ip", "netns", "exec", ns.name, KORVO_SCAN_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return ScannerProcess(argv);
}

}  // namespace korvo::testing
