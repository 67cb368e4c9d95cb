#pragma once
// The small generated sample system in a temporary folder, as the process's
// system root (login "demo") for as long as it lives.

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "platform/files/rootpath.h"
#include "tests/support/qt_app.h"
#include "tools/samplemac/samplemac.h"

namespace optimizer_test {

struct SampleRoot {
    QTemporaryDir dir;
    vb::samplemac::Options options;
    std::unique_ptr<vb::root::ScopedRoot> scope;

    // Fails the test (and leaves `scope` empty) when the tree cannot be made.
    void generate() {
        vb::test::ensureApp();
        ASSERT_TRUE(dir.isValid());
        options.root = dir.path();
        const vb::samplemac::Summary summary = vb::samplemac::generate(options);
        ASSERT_TRUE(summary.ok()) << summary.error.toStdString();
        scope = std::make_unique<vb::root::ScopedRoot>(dir.path(), options.login);
    }
};

}  // namespace optimizer_test
