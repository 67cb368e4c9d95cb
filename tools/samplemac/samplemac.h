#pragma once
// A sample Mac system, generated under a system root for the demo, the tests and
// the benchmarks: a user's Library (logs, caches, container caches, the data of
// four browsers, Flash shared objects, preferences, Application Support), the
// user's documents, the system's logs under "/private/var/log" with rotated
// copies, "/Library" and "/Applications" with many application bundles
// (language folders, universal executables with frameworks and plug-ins, a
// signed one, applications nested in folders).
//
// The tree depends only on the options: the same seed, size, login and date
// give the same names, contents and dates.

#include <QDateTime>
#include <QString>

#include <cstdint>

namespace vb::samplemac {

enum class Size { Small, Large };

struct Options {
    QString root;                            // host folder standing for "/"
    QString login = QStringLiteral("demo");  // the user of "/Users/<login>"
    std::uint64_t seed = 1;
    Size size = Size::Small;
    // The day the tree is "generated": file dates are spread before it.
    QDateTime date = QDateTime(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC);
    // Also writes a system profiler report of an example MacBook Pro in the
    // root's fixture folder, which the profiler's stand-in then prints in
    // place of this machine's. Off for the demo, which shows this machine.
    bool profileFixture = false;
};

struct Summary {
    std::int64_t files = 0;    // regular files written
    std::int64_t folders = 0;  // folders made
    std::int64_t links = 0;    // symbolic links made
    std::int64_t bytes = 0;    // logical bytes of the files
    QString error;             // empty on success
    bool ok() const { return error.isEmpty(); }
};

// Writes the tree under options.root (which must exist). While it runs the
// process's system root and login are those of the options; they are restored
// afterwards.
Summary generate(const Options& options);

// The name of the marker file the generator leaves at the top of its tree.
QString markerName();

}  // namespace vb::samplemac
