// A program for the bundle-layout test: prints the path of the framework it
// found through its run path, the main bundle's identifier as read from its
// own bundle, and the bundle its code was compiled for.
#include <cstdio>

#include "platform/bundles/resources.h"

extern "C" const char* velbrin_layout_probe_location();

int main() {
    std::printf("%s\n%s\n%s\n", velbrin_layout_probe_location(), qPrintable(vb::mainBundleIdentifier()), VB_BUNDLE_ID);
    return 0;
}
