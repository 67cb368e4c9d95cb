#pragma once
// Startup items on a fixture root: launch property lists, kernel extensions
// and login items, written the way the system lays them out.

#include <QByteArray>
#include <QFile>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include "QxOptimizer/QxLaunch/QxLaunchItem.h"
#include "platform/dispatch/clock.h"
#include "platform/values/plist.h"
#include "tests/support/fixture_root.h"
#include "tests/support/instant_clock.h"

namespace launch_fixture {

// Sleeps return at once; the wall date is the one set.
class DatedClock : public vb::test::InstantClock {
public:
    explicit DatedClock(QDate day) : date(day.startOfDay()) {}
    QDateTime now() const override { return date; }
    QDateTime date;
};

inline const QString kUserAgents = QStringLiteral("/Users/tester/Library/LaunchAgents");
inline const QString kUserDaemons = QStringLiteral("/Users/tester/Library/LaunchDaemons");

// A launch property list starting `program` (a file made here unless `makeProgram`
// is false); an invalid `keepAlive` leaves the key out.
inline QString agent(vb::test::FixtureRoot& root, const QString& plist, const QVariant& keepAlive,
                     const QString& program, const QString& label, bool makeProgram = true,
                     vb::PlistFormat format = vb::PlistFormat::Xml) {
    QVariantMap dict{{"Label", label}, {"ProgramArguments", QVariantList{program, "--serve"}}, {"RunAtLoad", true}};
    if (keepAlive.isValid()) dict.insert("KeepAlive", keepAlive);
    if (makeProgram) root.file(program, 8);
    return root.plist(plist, dict, format);
}

// "/System/Library/Extensions/<name>.kext" with its "OSBundleRequired" (left out when invalid).
inline QString kext(vb::test::FixtureRoot& root, const QString& name, const QVariant& required,
                    const QString& identifier) {
    const QString path = "/System/Library/Extensions/" + name + ".kext";
    QVariantMap info{{"CFBundleIdentifier", identifier}, {"CFBundleExecutable", name}};
    if (required.isValid()) info.insert("OSBundleRequired", required);
    root.plist(path + "/Contents/Info.plist", info);
    root.file(path + "/Contents/MacOS/" + name, 8);
    return path;
}

// The session's login items, written as the Mac keeps them.
inline void loginItems(vb::test::FixtureRoot& root, const QStringList& paths) {
    QVariantList items;
    for (const QString& path : paths)
        items.append(QVariantMap{{"Name", path.section('/', -1)}, {"URL", QUrl::fromLocalFile(path).toString()}});
    root.plist("/Users/tester/Library/Preferences/com.apple.loginitems.plist",
               QVariantMap{{"SessionItems", QVariantMap{{"CustomListItems", items}}}});
}

inline QByteArray bytesOf(const QString& host) {
    QFile f(host);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline QStringList launchPaths(const QList<QxLaunchItemRef>& items) {
    QStringList paths;
    for (const QxLaunchItemRef& item : items) paths << item->launchPath();
    return paths;
}

}  // namespace launch_fixture
