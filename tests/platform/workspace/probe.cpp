// A program for the workspace tests to launch: it waits until it is signalled.
#include <unistd.h>

int main() {
    for (;;) ::pause();
}
