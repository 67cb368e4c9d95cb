/*
 * Builds files, links, plists and bundles below a temporary folder that stands for the Mac root.
 * Each builder maps its Mac path with host(), writes there and reports failures as test
 * expectations, so a test runs on after one. appBundle is put together from the simpler builders.
 * The mapping relies on the root that scope_ sets, so paths resolve into this folder only while
 * the fixture lives.
 */
#include "tests/support/fixture_root.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "platform/files/rootpath.h"
#include "tests/support/own_processes.h"

namespace vb::test {
namespace {

void ensureParent(const QString& hostPath) { QDir().mkpath(QFileInfo(hostPath).absolutePath()); }

// Sets access and modification time alike; an invalid date leaves both as they are. 1500 ms
// becomes 1 s and 500000 µs. lutimes changes a symbolic link itself, not the file it points to.
void setTimes(const QString& hostPath, const QDateTime& when) {
    if (!when.isValid()) return;
    const qint64 ms = when.toMSecsSinceEpoch();
    timeval tv[2];
    tv[0].tv_sec = tv[1].tv_sec = time_t(ms / 1000);
    tv[0].tv_usec = tv[1].tv_usec = suseconds_t((ms % 1000) * 1000);
    lutimes(QFile::encodeName(hostPath).constData(), tv);
}

}  // namespace

FixtureRoot::FixtureRoot(const QString& login) : scope_(dir_.path(), login) {
    EXPECT_TRUE(dir_.isValid());
    QDir().mkpath(host(QStringLiteral("~/Library/Preferences")));
}

FixtureRoot::~FixtureRoot() {
    // What was started under the root ends with it, also when the test failed
    // before ending it (a detached kernel host, a monitor the code launched).
    // The root itself is given back by scope_ afterwards.
    EXPECT_TRUE(endProcessesUnderRoot(dir_.path())) << "processes of " << dir_.path().toStdString() << " left";
}

QString FixtureRoot::root() const { return dir_.path(); }

QString FixtureRoot::host(const QString& macPath) const { return vb::root::hostPath(macPath); }

QString FixtureRoot::file(const QString& macPath, qint64 size, const QDateTime& modified) {
    const QString path = host(macPath);
    ensureParent(path);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.resize(size);
    f.close();
    setTimes(path, modified);
    return path;
}

QString FixtureRoot::file(const QString& macPath, const QByteArray& content, const QDateTime& modified) {
    const QString path = host(macPath);
    ensureParent(path);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(content);
    f.close();
    // Set after the close, because QFile may hold the content back until then and that late write
    // would move the modification time on.
    setTimes(path, modified);
    return path;
}

QString FixtureRoot::folder(const QString& macPath) {
    const QString path = host(macPath);
    EXPECT_TRUE(QDir().mkpath(path)) << path.toStdString();
    return path;
}

QString FixtureRoot::symlink(const QString& macPath, const QString& target) {
    const QString path = host(macPath);
    ensureParent(path);
    // symlink() fails when the name exists, so an earlier file or link is removed. A folder there
    // is not removed, and the expectation below then fails.
    QFile::remove(path);
    // The target is stored as given, not mapped by host(), so an absolute Mac path would point
    // outside the fixture.
    EXPECT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
    return path;
}

QString FixtureRoot::plist(const QString& macPath, const QVariant& value, PlistFormat format) {
    const QString path = host(macPath);
    QString error;
    EXPECT_TRUE(writePlistFile(path, value, format, vb::kOwnPlistBound, &error)) << error.toStdString();
    return path;
}

QString FixtureRoot::appBundle(const QString& macPath, const AppBundleSpec& spec) {
    const QString path = folder(macPath);
    QString exe = spec.executable;
    // "/Applications/Mail.app" gives "Mail"; only the last suffix is cut, so "My.Tool.app" gives
    // "My.Tool".
    if (exe.isEmpty()) exe = QFileInfo(path).completeBaseName();
    // The extra keys come first, so the inserts below replace equal ones. An empty identifier or
    // version inserts nothing and lets a value from extraInfo stand.
    QVariantMap info = spec.extraInfo;
    if (!spec.identifier.isEmpty()) info.insert(QStringLiteral("CFBundleIdentifier"), spec.identifier);
    info.insert(QStringLiteral("CFBundleExecutable"), exe);
    info.insert(QStringLiteral("CFBundleName"), QFileInfo(path).completeBaseName());
    info.insert(QStringLiteral("CFBundlePackageType"), QStringLiteral("APPL"));
    if (!spec.shortVersion.isEmpty()) info.insert(QStringLiteral("CFBundleShortVersionString"), spec.shortVersion);
    if (!spec.version.isEmpty()) info.insert(QStringLiteral("CFBundleVersion"), spec.version);
    plist(macPath + QStringLiteral("/Contents/Info.plist"), info, spec.infoFormat);
    file(macPath + QStringLiteral("/Contents/MacOS/") + exe, spec.executableSize);
    // Mode 0755: file() creates plain files without the execute bits.
    QFile::setPermissions(host(macPath + QStringLiteral("/Contents/MacOS/") + exe),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                              QFile::ReadOther | QFile::ExeOther);
    folder(macPath + QStringLiteral("/Contents/Resources"));
    for (const QString& lang : spec.languages)
        folder(macPath + QStringLiteral("/Contents/Resources/") + lang + QStringLiteral(".lproj"));
    return path;
}

// Creating an entry in a folder updates the folder's time, so date a folder only after its
// contents are built.
void FixtureRoot::setModified(const QString& macPath, const QDateTime& when) { setTimes(host(macPath), when); }

}  // namespace vb::test
