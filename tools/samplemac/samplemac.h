#pragma once
// A sample Mac system, generated under a system root for the demo, the tests and
// the benchmarks: a user's Library (logs, caches, container caches, the data of
// four browsers, Flash shared objects, preferences, Application Support), the
// user's documents, the system's logs under "/private/var/log" with rotated
// copies, "/Library" and "/Applications" with many application bundles
// (language folders, universal executables with frameworks and plug-ins, a
// signed one, applications nested in folders), the startup items of the
// five launch folders, the kernel extensions and the session's login items
// (startupItems() lists those the optimizer shows), the internet plug-ins,
// widgets, screen savers and preference panes of the system and the user, and
// the last-use service's store with the applications' last use, and one tool
// the toolbox installed in "/Applications/VelbrinTools" (VelbrinRest 1.0.0).
//
// The tree depends only on the options: the same seed, size, login and date
// give the same names, contents and dates.

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace vb::samplemac {

enum class Size { Small, Large };

struct Options {
    QString root;                            // host folder standing for "/"
    QString login = QStringLiteral("demo");  // the user of "/Users/<login>"
    std::uint64_t seed = 1;
    Size size = Size::Small;
    // Third-party applications in "/Applications"; below 0 the size's own
    // number (14 small, 330 large).
    int applications = -1;
    // The day the tree is "generated": file dates are spread before it.
    QDateTime date = QDateTime(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC);
    // Also writes a system profiler report of an example MacBook Pro in the
    // root's fixture folder, which the profiler's stand-in then prints in
    // place of this machine's. Off for the demo, which shows this machine.
    bool profileFixture = false;
    // Also plants two applications with leftovers for the uninstaller (and
    // decoys that are not theirs) and the Dock's database. Off by default:
    // they add launch items, caches and logs that other views would show.
    bool leftovers = false;
    // Each generated third-party application also declares a document type:
    // one extension of a shared pool of 200 ("pool000" .. "pool199") and one
    // of its own ("own<n>"). Off by default, so the lists of document types
    // stay those of the vendor applications.
    bool documentTypes = false;
    // Files of random content (executables' free bytes included) keep only
    // their first 64 bytes random, the rest zeros left as holes, and the
    // applications' plain resources, frameworks and plug-ins are left out: a
    // tree of 5,000 applications then takes under 1 GB of disk. What is
    // written has the names, sizes, dates and heads of the full tree.
    bool compact = false;
};

// What the uninstaller should find for one planted application.
struct Leftovers {
    QString identifier;
    QStringList sure;      // Mac paths, the bundle first
    QStringList possible;  // Mac paths
};

struct Summary {
    std::int64_t files = 0;    // regular files written
    std::int64_t folders = 0;  // folders made
    std::int64_t links = 0;    // symbolic links made
    std::int64_t bytes = 0;    // logical bytes of the files
    // The installed software the software centre lists, by kind flag (2
    // applications, 4 internet plug-ins, 8 widgets, 16 screen savers, 32
    // preference panes): Mac paths of the bundles.
    QHash<int, QStringList> software;
    // The last-use service's store: when each application was last used.
    QHash<QString, QDateTime> lastUsed;
    // With Options::leftovers: by the application's Mac path; and the Dock's
    // database (Mac path).
    QHash<QString, Leftovers> leftovers;
    QString dockDatabase;
    QString error;  // empty on success
    bool ok() const { return error.isEmpty(); }
};

// Writes the tree under options.root (which must exist). While it runs the
// process's system root and login are those of the options; they are restored
// afterwards.
Summary generate(const Options& options);

// The startup items the generated tree holds, as the optimizer lists them
// (Mac paths of their programs or bundles), and those it leaves out.
struct StartupItems {
    QStringList loginItems;  // type 1, in the session's order
    QStringList agents;      // types 2, 16 and 4, in the optimizer's order
    QStringList extensions;  // type 8
    QString daemonAgent;     // the agent starting the product's own QxDaemon
    QStringList notListed;   // property lists and bundles that are not listed
};
StartupItems startupItems(const QString& login = QStringLiteral("demo"));

// The name of the marker file the generator leaves at the top of its tree.
QString markerName();

}  // namespace vb::samplemac
