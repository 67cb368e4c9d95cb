// velbrin-sigdb: writes a signature database from a list of files.
//
//   velbrin-sigdb [--name NAME] [--version VERSION] OUTPUT.sql DETECTION=FILE...
//   velbrin-sigdb --update-list FOLDER [--list-name NAME] [--date YYYY-MM-DDTHH:MM:SSZ]
//
// Each FILE becomes one record named DETECTION (its size and the MD5 digests of
// its first 1,048,576 bytes and of the whole file). OUTPUT is replaced once the
// new database is complete. Active databases lie directly in
// "~/Library/Application Support/Velbrin" of the system root.
//
// --update-list writes the enciphered update list ("update.list" unless named)
// that offers every database of FOLDER to the updater, dated now unless a date
// is given; the web-services stand-in serves FOLDER with --signatures.

#include <QCoreApplication>
#include <QDateTime>
#include <QTextStream>

#include "tools/sigdb/sigdb.h"

namespace {

int usage(const QString& problem) {
    QTextStream err(stderr);
    if (!problem.isEmpty()) err << "velbrin-sigdb: " << problem << "\n";
    err << "usage: velbrin-sigdb [--name NAME] [--version VERSION] OUTPUT.sql DETECTION=FILE...\n"
           "       velbrin-sigdb --update-list FOLDER [--list-name NAME] [--date YYYY-MM-DDTHH:MM:SSZ]\n";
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
    QString listFolder;
    QString listName = QStringLiteral("update.list");
    QDateTime listDate = QDateTime::currentDateTimeUtc();
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString a = args.at(i);
        auto value = [&]() -> QString { return i + 1 < args.size() ? args.at(++i) : QString(); };
        if (a == "--name") {
            description.name = value();
        } else if (a == "--version") {
            description.version = value();
        } else if (a == "--update-list") {
            listFolder = value();
        } else if (a == "--list-name") {
            listName = value();
        } else if (a == "--date") {
            listDate = QDateTime::fromString(value(), Qt::ISODate);
            if (!listDate.isValid()) return usage("--date takes an ISO date and time");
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
    if (!listFolder.isEmpty()) {
        if (!output.isEmpty()) return usage("--update-list takes no database");
        if (auto written = vb::sigdb::writeUpdateList(listFolder, listName, listDate); !written) {
            QTextStream(stderr) << "velbrin-sigdb: " << written.error().text() << "\n";
            return 1;
        }
        QTextStream(stdout) << listFolder << "/" << listName << "\n";
        return 0;
    }
    if (output.isEmpty()) return usage("no output file");
    if (auto written = vb::sigdb::write(output, description, entries); !written) {
        QTextStream(stderr) << "velbrin-sigdb: " << written.error().text() << "\n";
        return 1;
    }
    QTextStream(stdout) << output << ": " << entries.size() << " records\n";
    return 0;
}
