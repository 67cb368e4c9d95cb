// The startup-item store as anyone of the account may have left it, and a
// launch list beside it: the input becomes "launch.plist" of a store not yet
// converted, and a launch agent's list. Loading converts the store (rows of
// lists of a stored program get rows of their own); every row kept names a
// program, every row the conversion adds names a list of the launch folders,
// and a second load, once the store is marked, changes nothing.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "QxOptimizer/QxLaunch/QxLaunchItemStore.h"
#include "QxOptimizer/QxLaunch/QxLaunchOper.h"
#include "platform/files/rootpath.h"
#include "platform/values/plist.h"
#include "platform/values/typed_read.h"

namespace {

constexpr std::size_t kMaxInput = 1 << 20;

void put(const QString& macPath, const QByteArray& bytes) {
    const QString host = vb::root::hostPath(macPath);
    QDir().mkpath(QFileInfo(host).absolutePath());
    QFile out(host);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    out.write(bytes);
}

struct Scratch {
    QTemporaryDir dir;
    vb::root::ScopedRoot root{dir.path(), QStringLiteral("fuzz")};
    Scratch() {
        // A program and a switched-off list of it, as a stored row may name them.
        put(QStringLiteral("/Library/Fuzz/helper"), "x");
        QString error;
        const QVariantMap agent{{QStringLiteral("Label"), QStringLiteral("com.fuzz.helper")},
                                {QStringLiteral("Program"), QStringLiteral("/Library/Fuzz/helper")}};
        QDir().mkpath(vb::root::hostPath(QStringLiteral("/Library/LaunchAgents")));
        if (!vb::writePlistFile(vb::root::hostPath(QStringLiteral("/Library/LaunchAgents/com.fuzz.helper.plist")),
                                agent, vb::PlistFormat::Xml, vb::kOwnPlistBound, &error))
            std::abort();
    }
};

bool inLaunchFolder(const QString& path) {
    const QString folder = path.left(path.lastIndexOf(QLatin1Char('/')));
    return QxLaunchOper::launchFolders().contains(folder);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    static Scratch scratch;
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    put(QxLaunchItemStore::storeFilePath(), input);
    put(QStringLiteral("/Library/LaunchAgents/input.plist"), input);
    QFile::remove(vb::root::hostPath(QFileInfo(QxLaunchItemStore::storeFilePath()).path() + QStringLiteral("/keyed")));

    QSet<QString> given;
    for (const QVariant& row : vb::read::array(vb::readPlist(input).value))
        given.insert(QxLaunchItemStore::keyOf(row.toMap()));

    QxLaunchItemStore store;
    for (const QVariant& value : store.itemStoreArray()) {
        const QVariantMap row = value.toMap();
        if (vb::read::string(row, kQxLaunchPathKey).isEmpty()) std::abort();
        const QString key = QxLaunchItemStore::keyOf(row);
        if (!given.contains(key) && !inLaunchFolder(key)) std::abort();
    }
    for (const QxLaunchItemRef& item : store.storeItems()) (void)QxLaunchItemStore::keyOf(*item);
    if (!store.saveResult()) std::abort();

    // Converted once: a second load keeps what the first one wrote.
    const auto bytes = [] {
        QFile in(vb::root::hostPath(QxLaunchItemStore::storeFilePath()));
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    };
    const QByteArray written = bytes();
    QxLaunchItemStore again;
    if (again.itemStoreArray().size() != vb::read::array(vb::readPlist(written).value).size() || !again.saveResult() ||
        bytes() != written)
        std::abort();
    return 0;
}
