#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::server::testing {

// The built quorvel-server serving a store on a free loopback port, until it is stopped or killed.
class ServeProcess {
  public:
    // `fileSizeLimit`: the largest file the process may write (RLIMIT_FSIZE), to make its disk full.
    explicit ServeProcess(const std::string& store, std::optional<std::uint64_t> fileSizeLimit = std::nullopt,
                          int threads = 2) {
        int out[2];
        if (::pipe(out) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            if (fileSizeLimit) {
                const rlimit limit{*fileSizeLimit, *fileSizeLimit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
                ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
            }
            const std::string storeOption = "--store=" + store;
            const std::string threadCount = std::to_string(threads);
            const char* argv[] = {QUORVEL_SERVER_PATH, "serve",     "--listen",          "127.0.0.1:0",
                                  storeOption.c_str(), "--threads", threadCount.c_str(), nullptr};
            ::execv(QUORVEL_SERVER_PATH, const_cast<char**>(argv));
            ::_exit(127);
        }
        ::close(out[1]);
        // "quorvel-server: listening on 127.0.0.1:PORT with store ENGINE"
        std::string line;
        pollfd p{out[0], POLLIN, 0};
        while (line.find('\n') == std::string::npos && ::poll(&p, 1, 20000) > 0) {
            char buffer[256];
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            line.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(out[0]);
        const std::size_t at = line.find("127.0.0.1:");
        if (at != std::string::npos)
            port_ = static_cast<std::uint16_t>(std::stoul(line.substr(at + 10)));
    }
    ~ServeProcess() { stop(SIGTERM); }
    ServeProcess(const ServeProcess&) = delete;
    ServeProcess& operator=(const ServeProcess&) = delete;

    bool running() const { return port_ != 0; }
    pid_t pid() const { return pid_; }
    std::uint16_t port() const { return port_; }
    std::string url() const { return "127.0.0.1:" + std::to_string(port_) + "/Prod/Check.php"; }

    // Ends the process with this signal and waits for it; the exit status (-signal when killed).
    int stop(int signal) {
        if (pid_ <= 0)
            return 0;
        ::kill(pid_, signal);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }

  private:
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace quorvel::server::testing
