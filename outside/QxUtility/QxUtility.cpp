/*
 * Measures free memory, asks the kernel to drop its caches and measures again; the growth is the
 * result. The paths and the root test are fixed at construction, so the same steps can run over
 * other files. shareUtility() chooses them on first use, so later changes to the environment
 * variable have no effect.
 */
#include "outside/QxUtility/QxUtility.h"

#include <unistd.h>

#include <QFile>

#include "platform/log/log.h"

QxUtility* QxUtility::shareUtility() {
    static QxUtility* const utility = [] {
        const QString standIn = qEnvironmentVariable(DropCachesEnvironment);
        auto* u = new QxUtility(QStringLiteral("/proc/meminfo"),
                                standIn.isEmpty() ? QStringLiteral("/proc/sys/vm/drop_caches") : standIn,
                                [] { return ::geteuid() == 0; });
        u->syncDisks_ = standIn.isEmpty();
        return u;
    }();
    return utility;
}

QxUtility::QxUtility(QString meminfoPath, QString dropCachesPath, std::function<bool()> isRoot)
    : meminfoPath_(std::move(meminfoPath)), dropCachesPath_(std::move(dropCachesPath)), isRoot_(std::move(isRoot)) {}

std::uint64_t QxUtility::freeMemory() const {
    QFile file(meminfoPath_);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    while (!file.atEnd()) {
        // simplified() folds runs of spaces, so splitting puts the number at index 1: 123456 kB
        // gives 123456 * 1024 = 126418944 bytes.
        const QByteArray line = file.readLine(256).simplified();  // "MemFree: 123456 kB"
        if (!line.startsWith("MemFree:")) continue;
        const QList<QByteArray> parts = line.split(' ');
        bool ok = false;
        const qulonglong kb = parts.size() >= 2 ? parts[1].toULongLong(&ok) : 0;
        return ok ? std::uint64_t(kb) * 1024 : 0;
    }
    return 0;
}

std::uint64_t QxUtility::purgeMemory() {
    if (!isRoot_ || !isRoot_()) {
        // exchange() lets only the first refused caller log, even when several threads arrive
        // together.
        if (!refusalLogged_.exchange(true))
            vb::logAt(vb::LogLevel::Warning, "monitor",
                      "memory not purged: only a monitor running as root may drop the kernel's caches");
        return 0;
    }
    const std::uint64_t before = freeMemory();
    if (syncDisks_) ::sync();
    QFile drop(dropCachesPath_);
    if (!drop.open(QIODevice::WriteOnly) || drop.write("1\n") != 2) {
        vb::logAt(vb::LogLevel::Warning, "monitor", "memory not purged: %s", qPrintable(drop.errorString()));
        return 0;
    }
    // Closing flushes the buffered bytes, so the request goes out before free memory is read
    // again.
    drop.close();
    const std::uint64_t after = freeMemory();
    // The values are unsigned: if free memory shrank, a plain subtraction would wrap to a huge
    // number.
    return after > before ? after - before : 0;
}
