/*
 * Starts a program with fork and execve, gathers its two output streams through pipes or
 * pseudo-terminals, and returns them with the exit status. The parent reads until both streams
 * have ended and then waits for the child.
 */
#include "tools/tests/qvl_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace quorvel::testing {

namespace {

// A pair of ends as pipe() gives them, [0] read by the parent and [1] written by the child.
bool outputChannel(int ends[2], bool terminal) {
    if (!terminal)
        return pipe(ends) == 0;
    // openpty gives the master side first, so ends[0] is the reading end, as with pipe().
    termios raw{};
    cfmakeraw(&raw);
    return openpty(&ends[0], &ends[1], nullptr, &raw, nullptr) == 0;
}

}  // namespace

QvlResult runProgram(const char* program, const std::vector<std::string>& args,
                     const std::vector<std::string>& environment, bool terminal) {
    int outPipe[2];
    int errPipe[2];
    if (!outputChannel(outPipe, terminal) || !outputChannel(errPipe, terminal))
        return {};
    const pid_t child = fork();
    if (child == 0) {
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // Only 1 and 2 lead to the pipes: a daemon the program starts must not keep them open.
        close(outPipe[0]);
        close(errPipe[0]);
        close(outPipe[1]);
        close(errPipe[1]);
        // putenv keeps the pointer instead of copying, which is fine here because the strings live
        // until execve. The change stays in the child, and an entry replaces an inherited one of
        // the same name.
        for (const auto& entry : environment)
            putenv(const_cast<char*>(entry.c_str()));
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program));
        for (const auto& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execve(program, argv.data(), environ);
        // Reached only if execve fails. _exit skips the exit handlers and stream buffers copied
        // from the parent.
        _exit(127);
    }
    // While the parent held a writing end open, reading would never come to an end.
    close(outPipe[1]);
    close(errPipe[1]);
    QvlResult result;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    // Both streams are watched together, so a child filling one cannot block while the parent
    // waits on the other.
    while (open > 0 && poll(fds, 2, -1) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                // Ends a pipe at 0 and a pseudo-terminal at the read error Linux gives once the
                // other side is closed. poll ignores negative descriptors.
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal gives -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

QvlResult runQvl(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                 bool terminal) {
    return runProgram(QVL_PATH, args, environment, terminal);
}

}  // namespace quorvel::testing
