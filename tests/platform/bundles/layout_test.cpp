/*
 * Checks the bundles that the build assembled from the probe programs, first as they lie in the
 * build folder and then after a move. The first test reads them through vb::Bundle. The second
 * copies the whole app to a temporary folder, runs the main program and the agent nested in its
 * Frameworks, and compares the three lines each prints with the copy's framework and the expected
 * identifier.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/bundles/bundle.h"

namespace {

using vb::Bundle;

// The build passes this folder in as a macro; it is a host path, hence fromHostPath below.
const QString bundles = QStringLiteral(PROBE_BUNDLES);

// Runs a probe program; answers its lines (framework path, main bundle
// identifier, compiled-in bundle identifier), or nothing on failure.
QStringList runProbe(const QString& executable) {
    // A program that cannot start, runs longer than ten seconds, crashes or returns non-zero gives
    // an empty list, which the caller notices by the number of lines.
    QProcess p;
    p.start(executable, {});
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
    // Trimming drops the newline after the third line; without it the split would give a fourth,
    // empty entry.
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed().split(u'\n');
}

// Copies a folder with all it holds, calling itself for each subfolder, and stops at the first
// file that fails. QFile::copy does not overwrite, so the target should be new.
bool copyTree(const QString& from, const QString& to) {
    QDir().mkpath(to);
    const QDir source(from);
    for (const QFileInfo& e : source.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString target = to + "/" + e.fileName();
        if (e.isDir() ? !copyTree(e.filePath(), target) : !QFile::copy(e.filePath(), target)) return false;
    }
    return true;
}

TEST(BundleLayout, ProgramsAreAssembledAsMacBundles) {
    const Bundle main = Bundle::fromHostPath(bundles + "/LayoutProbeMain.app");
    ASSERT_TRUE(main.isValid());
    EXPECT_EQ(main.bundleIdentifier(), "com.velbrin.test.layout");
    EXPECT_EQ(main.shortVersion(), "2.5.1");
    EXPECT_EQ(main.executableName(), "LayoutProbeMain");
    EXPECT_EQ(main.executablePath(), bundles + "/LayoutProbeMain.app/Contents/MacOS/LayoutProbeMain");
    EXPECT_EQ(main.objectForInfoDictionaryKey("CFBundlePackageType").toString(), "APPL");
    EXPECT_FALSE(main.infoDictionary().contains("LSUIElement"));
    QFile pkgInfo(bundles + "/LayoutProbeMain.app/Contents/PkgInfo");
    ASSERT_TRUE(pkgInfo.open(QIODevice::ReadOnly));
    EXPECT_EQ(pkgInfo.readAll(), "APPL????");
    EXPECT_FALSE(main.pathForResource("probe-note", "txt").isEmpty());
    // Name and type join to layout/Agent-Info.plist.in, so the folder must have kept its own name
    // inside Resources.
    EXPECT_FALSE(main.pathForResource("Agent-Info.plist", "in", "layout").isEmpty());  // a folder resource

    const QString frameworks = main.privateFrameworksPath();
    EXPECT_TRUE(QFile::exists(frameworks + "/libbundle_layout_framework.so"));
    const Bundle agent = Bundle::fromHostPath(frameworks + "/LayoutProbeAgent.app");
    ASSERT_TRUE(agent.isValid());
    EXPECT_EQ(agent.bundleIdentifier(), "com.velbrin.test.layout.agent");
    // The main program sets its own version, 2.5.1, while the agent is expected to carry the
    // project's.
    EXPECT_EQ(agent.shortVersion(), PROJECT_VERSION_TEXT);
    EXPECT_TRUE(agent.objectForInfoDictionaryKey("ProbeTemplate").toBool());  // from its own template
    EXPECT_FALSE(agent.executablePath().isEmpty());
}

// Running from a copy shows that the framework is found relative to the program; a fixed path
// would lead back to the build folder and fail the comparison.
TEST(BundleLayout, ProgramsFindTheirFrameworksInsideTheBundleWhereverItLies) {
    QTemporaryDir moved;
    ASSERT_TRUE(copyTree(bundles + "/LayoutProbeMain.app", moved.path() + "/LayoutProbeMain.app"));
    const QString contents = moved.path() + "/LayoutProbeMain.app/Contents";
    const QString framework = contents + "/Frameworks/libbundle_layout_framework.so";
    const struct {
        QString executable;
        const char* identifier;
    } programs[] = {
        {contents + "/MacOS/LayoutProbeMain", "com.velbrin.test.layout"},
        {contents + "/Frameworks/LayoutProbeAgent.app/Contents/MacOS/LayoutProbeAgent",
         "com.velbrin.test.layout.agent"},
    };
    for (const auto& p : programs) {
        SCOPED_TRACE(p.executable.toStdString());
        QFile::setPermissions(p.executable, QFile::ReadOwner | QFile::ExeOwner);
        const QStringList lines = runProbe(p.executable);
        // Must be an ASSERT, since the lines are indexed next and a failed run gives none.
        ASSERT_EQ(lines.size(), 3);
        // The loader may report a path with ".." steps from the run path, so both sides are
        // resolved before they are compared.
        EXPECT_EQ(QFileInfo(lines[0]).canonicalFilePath(), QFileInfo(framework).canonicalFilePath());
        EXPECT_EQ(lines[1], p.identifier);  // the main bundle knows itself from Info.plist
        EXPECT_EQ(lines[2], p.identifier);  // and its code is compiled for that bundle
    }
}

}  // namespace
