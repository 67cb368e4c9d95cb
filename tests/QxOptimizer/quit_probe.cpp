// A program for the tweak tests to run inside fixture application bundles: it
// runs until it is ended. Given a file, it writes one line there for each
// request to quit (SIGTERM) and goes on running, as a program that does not
// quit when asked; without one, a request to quit ends it.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {
int logFd = -1;
void onQuitRequest(int) {
    const char line[] = "quit\n";
    if (::write(logFd, line, sizeof line - 1) < 0) return;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        logFd = ::open(argv[1], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        struct sigaction action = {};
        action.sa_handler = onQuitRequest;
        ::sigaction(SIGTERM, &action, nullptr);
    }
    for (;;) ::pause();
}
