#pragma once
// Trojans planted in a generated sample Mac system, and the signature database
// that knows them, for the end-to-end scan test, the benchmark and the demo.
//
//   auto planted = vb::samplemac::plantTrojans({.root = dir, .login = "demo", .records = 10000});
//
// Four files known by their signatures are placed around the tree (one above
// 1 MiB, one of exactly 1 MiB, a hidden one), with two look-alikes that are
// not hits (the same size as one, and the same size and first MiB as another);
// a launch agent of a known family with its program stands for the built-in
// checks. The database "samplemac.sql" in the user's product folder holds the
// four signatures and as many made-up ones as it takes to reach `records`.
// The same options give the same files and the same database.

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace vb::samplemac {

struct TrojanOptions {
    QString root;                            // host folder standing for "/", generated before
    QString login = QStringLiteral("demo");  // the user of "/Users/<login>"
    int records = 200;                       // signature records in all (at least the planted ones)
    std::uint64_t seed = 1;
};

struct Signature {
    QString name;  // detection name
    std::uint64_t size = 0;
    QString md5;  // whole-file digest, lower-case hexadecimal
};

struct TrojanSummary {
    QStringList files;            // Mac paths of the planted files a signature finds
    QStringList familyPaths;      // Mac paths the built-in family checks find
    QString database;             // host path of the signature database
    QList<Signature> signatures;  // every record of the database, planted ones first
    QString error;                // empty on success
    bool ok() const { return error.isEmpty(); }
};

TrojanSummary plantTrojans(const TrojanOptions& options);

}  // namespace vb::samplemac
