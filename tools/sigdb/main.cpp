// velbrin-sigdb: writes a signature database from a list of files.
//
//   velbrin-sigdb [--name NAME] [--version VERSION] OUTPUT.sql DETECTION=FILE...
//
// Each FILE becomes one record named DETECTION (its size and the MD5 digests of
// its first 1,048,576 bytes and of the whole file). OUTPUT is replaced once the
// new database is complete. Active databases lie directly in
// "~/Library/Application Support/Velbrin" of the system root.

#include <QCoreApplication>
#include <QTextStream>

#include "tools/sigdb/sigdb.h"

namespace {

int usage(const QString& problem) {
    QTextStream err(stderr);
    if (!problem.isEmpty()) err << "velbrin-sigdb: " << problem << "\n";
    err << "usage: velbrin-sigdb [--name NAME] [--version VERSION] OUTPUT.sql DETECTION=FILE...\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    vb::sigdb::Description description;
    QString output;
    QList<vb::sigdb::Entry> entries;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString a = args.at(i);
        auto value = [&]() -> QString { return i + 1 < args.size() ? args.at(++i) : QString(); };
        if (a == "--name") {
            description.name = value();
        } else if (a == "--version") {
            description.version = value();
        } else if (a == "--help" || a == "-h") {
            return usage({});
        } else if (a.startsWith("--")) {
            return usage("unknown option " + a);
        } else if (output.isEmpty()) {
            output = a;
        } else {
            const qsizetype eq = a.indexOf('=');
            if (eq <= 0 || eq == a.size() - 1) return usage("expected DETECTION=FILE, not " + a);
            entries.append({a.left(eq), a.mid(eq + 1)});
        }
    }
    if (output.isEmpty()) return usage("no output file");
    if (auto written = vb::sigdb::write(output, description, entries); !written) {
        QTextStream(stderr) << "velbrin-sigdb: " << written.error().text() << "\n";
        return 1;
    }
    QTextStream(stdout) << output << ": " << entries.size() << " records\n";
    return 0;
}
