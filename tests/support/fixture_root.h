#pragma once
// Builds a private Mac system root for a test: a temporary folder that becomes
// VELBRIN_ROOT (and VELBRIN_USER = "tester") for as long as the fixture lives.
// Paths given to the builder are Mac paths ("/Applications/Mail.app", "~/Library");
// each call answers the host path it wrote. The processes started under the
// root (see own_processes.h) are ended when the fixture goes.

#include <QDateTime>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include "platform/files/rootpath.h"
#include "platform/values/plist.h"

namespace vb::test {

struct AppBundleSpec {
    QString identifier;            // CFBundleIdentifier ("" leaves it out)
    QString executable;            // CFBundleExecutable; defaults to the bundle's base name
    QString shortVersion = "1.0";  // CFBundleShortVersionString
    QString version = "1";         // CFBundleVersion
    QStringList languages;         // folders Contents/Resources/<lang>.lproj
    QVariantMap extraInfo;         // further Info.plist keys
    PlistFormat infoFormat = PlistFormat::Xml;
    qint64 executableSize = 16;  // bytes of the main executable
};

class FixtureRoot {
public:
    explicit FixtureRoot(const QString& login = "tester");
    ~FixtureRoot();
    FixtureRoot(const FixtureRoot&) = delete;
    FixtureRoot& operator=(const FixtureRoot&) = delete;

    QString root() const;                        // host folder standing for "/"
    QString host(const QString& macPath) const;  // same mapping as vb::root::hostPath

    // A file of `size` zero bytes, or with the given content; parents are created.
    QString file(const QString& macPath, qint64 size = 0, const QDateTime& modified = {});
    QString file(const QString& macPath, const QByteArray& content, const QDateTime& modified = {});
    QString folder(const QString& macPath);
    QString symlink(const QString& macPath, const QString& target);
    QString plist(const QString& macPath, const QVariant& value, PlistFormat format = PlistFormat::Xml);
    // A minimal application (or other) bundle: Contents/Info.plist,
    // Contents/MacOS/<executable>, Contents/Resources/<lang>.lproj.
    QString appBundle(const QString& macPath, const AppBundleSpec& spec = {});
    void setModified(const QString& macPath, const QDateTime& when);

private:
    QTemporaryDir dir_;
    vb::root::ScopedRoot scope_;  // after dir_: the root is given back before the folder goes
};

}  // namespace vb::test
