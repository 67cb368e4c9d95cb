// A framework for the bundle-layout test: answers where it was loaded from.
#include <dlfcn.h>

#include "bundle_layout_framework_export.h"

extern "C" BUNDLE_LAYOUT_FRAMEWORK_EXPORT const char* velbrin_layout_probe_location() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&velbrin_layout_probe_location), &info) == 0 || !info.dli_fname) return "?";
    return info.dli_fname;
}
