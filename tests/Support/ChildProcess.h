// A helper program of a test (a server, a daemon): started with an argument
// vector and extra environment, its standard output readable line by line,
// killed by its pid when the object goes, and also when the test program
// dies (the child asks the kernel for that).
#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace Testing {

class ChildProcess {
public:
    // Starts the program; `input`, when not empty, is written to its
    // standard input, which is then closed. False when it could not start.
    bool start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment = {},
               const std::string& input = {})
    {
        int out[2];
        int in[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0)
            return false;
        const pid_t parent = getpid();
        _pid = fork();
        if (_pid < 0)
            return false;
        if (_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(127);
            dup2(out[1], 1);
            dup2(in[0], 0);
            setpgid(0, 0);
            for (const auto& [name, value] : environment)
                setenv(name.c_str(), value.c_str(), 1);
            std::vector<char*> args;
            for (const auto& arg : argv)
                args.push_back(const_cast<char*>(arg.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(out[1]);
        close(in[0]);
        _out = out[0];
        if (!input.empty() && write(in[1], input.data(), input.size()) < 0) {
            // The child reads nothing; it fails on its own.
        }
        close(in[1]);
        return true;
    }

    // The next line of its standard output within the time, or false.
    bool readLine(std::string& line, std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto newline = _buffer.find('\n');
            if (newline != std::string::npos) {
                line = _buffer.substr(0, newline);
                _buffer.erase(0, newline + 1);
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || _out < 0)
                return false;
            pollfd p{_out, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[512];
            const ssize_t n = read(_out, chunk, sizeof chunk);
            if (n <= 0)
                return false;
            _buffer.append(chunk, static_cast<size_t>(n));
        }
    }

    // Everything it writes until it ends (or the time runs out), and its
    // exit code (-1 when it did not end in time).
    int finish(std::string& output, std::chrono::milliseconds timeout)
    {
        std::string line;
        while (readLine(line, timeout))
            output += line + "\n";
        output += _buffer;
        _buffer.clear();
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (waitpid(_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill();
                return -1;
            }
            usleep(10000);
        }
        _pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t pid() const { return _pid; }

    void kill()
    {
        if (_pid > 0) {
            ::kill(_pid, SIGKILL);
            waitpid(_pid, nullptr, 0);
            _pid = -1;
        }
        if (_out >= 0) {
            close(_out);
            _out = -1;
        }
    }

    ChildProcess() = default;
    ~ChildProcess() { kill(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

private:
    pid_t _pid = -1;
    int _out = -1;
    std::string _buffer;
};

} // namespace Testing
