#pragma once
// Qt's web engine is not built with ThreadSanitizer: its own threads hand work
// to each other through locks and descriptors the sanitizer cannot see, so a
// process that loads it reports the engine, not us (see cmake/Velbrin.cmake).
// A test that loads it, or starts a program that shows a web pane, is skipped
// there; the regular and AddressSanitizer builds run it.
#include <gtest/gtest.h>

#if defined(__SANITIZE_THREAD__)
#define VB_SKIP_WHERE_THE_WEB_ENGINE_CANNOT_RUN() \
    GTEST_SKIP() << "loads Qt's web engine, which is not built with ThreadSanitizer"
#else
#define VB_SKIP_WHERE_THE_WEB_ENGINE_CANNOT_RUN() static_cast<void>(0)
#endif
