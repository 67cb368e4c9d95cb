// velbrin-samplemac: writes a sample Mac system under a folder.
//
//   velbrin-samplemac --root DIR [--size small|large] [--seed N] [--user LOGIN]
//                     [--date YYYY-MM-DD] [--apps N] [--replace] [--profile-fixture] [--leftovers] [--document-types]
//                     [--compact]
//
// DIR must be missing or empty; with --replace, a tree this program wrote
// before (it carries the marker file) is removed first. Then run the suite with
// VELBRIN_ROOT=DIR and VELBRIN_USER=LOGIN. --profile-fixture also writes a
// system profiler report of an example machine, which the system profile then
// shows in place of this machine's. --leftovers also plants applications with
// leftovers for the uninstaller (and decoys) and the Dock's database.
// --document-types has each generated application declare a document type
// (an extension of a shared pool of 200 and one of its own). --compact writes
// random contents as a 64-byte head and holes (5,000 applications in well
// under 1 GB of disk).

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>

#include "platform/files/rootpath.h"
#include "tools/samplemac/samplemac.h"

namespace {

int usage(const QString& problem) {
    QTextStream err(stderr);
    if (!problem.isEmpty()) err << "velbrin-samplemac: " << problem << "\n";
    err << "usage: velbrin-samplemac --root DIR [--size small|large] [--seed N] [--user LOGIN]\n"
           "                         [--date YYYY-MM-DD] [--apps N] [--replace] [--profile-fixture] [--leftovers] "
           "[--document-types] [--compact]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    vb::samplemac::Options options;
    options.login = vb::root::loginName();
    bool replace = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString a = args.at(i);
        auto value = [&]() -> QString { return i + 1 < args.size() ? args.at(++i) : QString(); };
        if (a == "--root")
            options.root = value();
        else if (a == "--user")
            options.login = value();
        else if (a == "--replace")
            replace = true;
        else if (a == "--profile-fixture")
            options.profileFixture = true;
        else if (a == "--leftovers")
            options.leftovers = true;
        else if (a == "--document-types")
            options.documentTypes = true;
        else if (a == "--compact")
            options.compact = true;
        else if (a == "--size") {
            const QString s = value();
            if (s == "small")
                options.size = vb::samplemac::Size::Small;
            else if (s == "large")
                options.size = vb::samplemac::Size::Large;
            else
                return usage("--size takes small or large");
        } else if (a == "--seed") {
            bool ok = false;
            options.seed = value().toULongLong(&ok);
            if (!ok) return usage("--seed takes a number");
        } else if (a == "--date") {
            const QDate d = QDate::fromString(value(), Qt::ISODate);
            if (!d.isValid()) return usage("--date takes YYYY-MM-DD");
            options.date = QDateTime(d, QTime(12, 0), Qt::UTC);
        } else if (a == "--apps") {
            bool ok = false;
            options.applications = value().toInt(&ok);
            if (!ok || options.applications < 0) return usage("--apps takes a number of applications");
        } else if (a == "-h" || a == "--help")
            return usage({});
        else
            return usage("unknown argument " + a);
    }
    if (options.root.isEmpty()) return usage("--root is required");

    const QString root = QDir::cleanPath(QDir(options.root).absolutePath());
    if (root == "/" || root == QDir::homePath()) return usage("refusing to write into " + root);
    QDir dir(root);
    if (dir.exists() && !dir.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (!replace) return usage(root + " is not empty (use --replace for a tree written by this program)");
        if (!QFileInfo(dir.filePath(vb::samplemac::markerName())).isFile())
            return usage(root + " was not written by this program; not removing it");
        if (!dir.removeRecursively()) return usage("cannot remove " + root);
    }
    if (!QDir().mkpath(root)) return usage("cannot make " + root);
    options.root = root;

    QElapsedTimer timer;
    timer.start();
    const vb::samplemac::Summary summary = vb::samplemac::generate(options);
    const double seconds = double(timer.elapsed()) / 1000.0;
    QTextStream out(stdout);
    if (!summary.ok()) {
        QTextStream(stderr) << "velbrin-samplemac: " << summary.error << "\n";
        return 1;
    }
    out << "root " << root << " user " << options.login << " seed " << options.seed << "\n"
        << summary.files << " files, " << summary.folders << " folders, " << summary.links << " links, "
        << summary.bytes << " bytes in " << QString::number(seconds, 'f', 2) << " s\n";
    return 0;
}
