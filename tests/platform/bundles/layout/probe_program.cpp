// A program for the bundle-layout test: prints the path of the framework it
// found through its run path.
#include <cstdio>

extern "C" const char* velbrin_layout_probe_location();

int main() {
    std::puts(velbrin_layout_probe_location());
    return 0;
}
