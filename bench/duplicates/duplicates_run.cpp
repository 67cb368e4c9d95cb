// One duplicate search of the cleaner, timed, for the comparison in compare.py.
//
//   bench_duplicates_run --root /tmp/h-finder-dups --scope /tree --min-kib 8 --out groups.txt
//                        [--engine --threads N]
//
// --root becomes the system root (the tree lies at <root><scope>); the minimum
// size goes to "duplicateFileSizes" of the program's defaults under that root.
// By default the search runs as the duplicate page runs it, through
// QxFindFilesHelper; --engine drives QxDuplicateFiles directly, with --threads
// digest threads. The groups are written in the fdupes layout (host paths, one
// per line, a blank line after each group); the time of the search itself goes
// to standard output.

#include "QxCleaner/QxDuplicateFiles.h"
#include "QxCleaner/QxFindFilesHelper.h"

#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/dispatch.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "platform/system/process.h"

#include <QCoreApplication>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

class Page : public QxFindFilesHelperDelegate {
    using QxFindFilesHelperDelegate::findFilesProgress;

public:
    void findFilesDidStart(QxFindFilesHelper*) override { groups.clear(); }
    void findFilesProgress(QxFindFilesHelper*, const QList<QxDuplicateItemPtr>& items, float) override {
        groups.append(items);
    }
    void findFilesDidEnd(QxFindFilesHelper*) override { ended = true; }
    QList<QxDuplicateItemPtr> groups;
    bool ended = false;
};

class Collector : public QxDuplicateFilesDelegate {
public:
    bool progressRate(float) override { return false; }
    void addDuplicateFiles(const QList<QxFilePath>& files, std::uint64_t) override {
        std::lock_guard lock(mutex);
        groups.append(qxHostPaths(files));
    }
    std::mutex mutex;
    QList<QList<QByteArray>> groups;
};

}  // namespace

int main(int argc, char** argv) {
    vb::process::limitAllocatorArenas();  // as the main application starts
    QString root, scope = QStringLiteral("/tree"), out;
    qint64 minKiB = 8;
    bool engineOnly = false;
    int threads = 0;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        auto next = [&] { return i + 1 < argc ? QString::fromLocal8Bit(argv[++i]) : QString(); };
        if (arg == "--root")
            root = next();
        else if (arg == "--scope")
            scope = next();
        else if (arg == "--min-kib")
            minKiB = next().toLongLong();
        else if (arg == "--out")
            out = next();
        else if (arg == "--engine")
            engineOnly = true;
        else if (arg == "--threads")
            threads = next().toInt();
        else {
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    if (root.isEmpty() || out.isEmpty()) {
        std::fprintf(stderr, "usage: %s --root DIR --out FILE [--scope /tree] [--min-kib 8] [--engine --threads N]\n",
                     argv[0]);
        return 2;
    }
    qputenv("VELBRIN_ROOT", QFile::encodeName(root));
    vb::root::reload();
    QCoreApplication app(argc, argv);
    vb::redirectLogTo(root + QStringLiteral("/run.log"));

    vb::UserDefaults::setStandardDomain(QStringLiteral("com.velbrin.tarvon"));
    vb::UserDefaults::standard().setInteger(minKiB, QStringLiteral("duplicateFileSizes"));

    // The groups are written from what the search handed over, without a copy
    // of their paths: the peak memory is the search's and the page's own.
    QFile file(out);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
        return 1;
    }
    // Host paths as the file system names them (names that are not valid
    // UTF-8 keep their bytes), as the other tools write them.
    auto write = [&](const QByteArray& hostPath) {
        file.write(hostPath);
        file.putChar('\n');
    };
    long long groupCount = 0;
    double seconds = 0;
    const auto started = std::chrono::steady_clock::now();
    auto stopClock = [&] {
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    if (engineOnly) {
        auto collector = std::make_shared<Collector>();
        auto engine = QxDuplicateFiles::initWithPath({scope});
        if (threads > 0) engine->setDigestThreadCount(threads);
        engine->setSearchCondition(
            QStringLiteral("kMDItemFSSize >= '%1' && kMDItemFSSize <= '209715200'").arg(minKiB * 1024));
        engine->start(collector);
        while (!engine->isStoped()) vb::dispatch::waitUntil([&] { return engine->isStoped(); });
        stopClock();
        for (const QList<QByteArray>& group : collector->groups) {
            for (const QByteArray& path : group) write(path);
            file.putChar('\n');
        }
        groupCount = collector->groups.size();
    } else {
        Page page;
        QxFindFilesHelper finder;
        finder.setDelegate(&page);
        finder.setFindType(2);
        finder.setFilePaths({scope});
        finder.findStart();
        while (!page.ended) vb::dispatch::waitUntil([&] { return page.ended; });
        stopClock();
        for (const auto& group : page.groups) {
            for (const auto& child : group->subItems()) write(child->hostPathBytes());
            file.putChar('\n');
        }
        groupCount = page.groups.size();
    }
    std::printf("%.3f s, %lld groups\n", seconds, groupCount);
    return 0;
}
