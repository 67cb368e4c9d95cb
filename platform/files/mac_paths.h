#pragma once
// The Mac folders the suite works in, as Mac paths, each written here once.
// A Library folder exists for the system ("/Library"), for the user
// ("/Users/<login>/Library", below vb::root::macHome()) and inside a sandboxed
// application's container; the same names lie in each. vb::root::hostPath()
// maps any of these paths to the host.
//
//   for (const QString& name : list(vb::macpaths::userCaches())) ...
//   QFileInfo(vb::root::hostPath(vb::macpaths::libraryCaches() + "/ATS"))

#include <QString>

#include "platform/files/rootpath.h"

namespace vb::macpaths {

// The applications folder: "/Applications".
inline QString applications() { return QStringLiteral("/Applications"); }

// The Library folder below `owner` and the folders in it: with no owner the
// system's ("/Library", "/Library/Caches", ...), with the user's home the
// user's.
inline QString library(const QString& owner = {}) { return owner + QStringLiteral("/Library"); }
inline QString caches(const QString& owner = {}) { return library(owner) + QStringLiteral("/Caches"); }
inline QString preferences(const QString& owner = {}) { return library(owner) + QStringLiteral("/Preferences"); }
inline QString applicationSupport(const QString& owner = {}) {
    return library(owner) + QStringLiteral("/Application Support");
}
inline QString containers(const QString& owner) { return library(owner) + QStringLiteral("/Containers"); }

// The system's folders.
inline QString libraryCaches() { return caches(); }
inline QString libraryPreferences() { return preferences(); }
inline QString libraryApplicationSupport() { return applicationSupport(); }

// The user's folders.
inline QString userLibrary() { return library(vb::root::macHome()); }
inline QString userCaches() { return caches(vb::root::macHome()); }
inline QString userPreferences() { return preferences(vb::root::macHome()); }
inline QString userApplicationSupport() { return applicationSupport(vb::root::macHome()); }
inline QString userContainers() { return containers(vb::root::macHome()); }
inline QString userApplications() { return vb::root::macHome() + QStringLiteral("/Applications"); }
inline QString userTrash() { return vb::root::macHome() + QStringLiteral("/.Trash"); }

// The folder of a sandboxed application's container that holds its own Library:
// "<container>/Data".
inline QString containerData(const QString& container) { return container + QStringLiteral("/Data"); }

}  // namespace vb::macpaths
