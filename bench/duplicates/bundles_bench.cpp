// The duplicate search over many bundles of one tree size, none equal to
// another: the time should grow with the number of bundles, not with its
// square.
//
//   bench_duplicates_bundles [--tree=/tmp/velbrin-bench-dup-bundles] [google benchmark flags]
//
// Each case searches a folder of N application bundles (Contents/Info.plist,
// Contents/MacOS/tool, Contents/Resources/data.bin; 41,000 bytes in all):
// - "same layout": every bundle has the same files of the same sizes and
//   differs from the others in one byte in the middle of its executable;
// - "own layout": the executable and the data file split the bytes
//   differently in each bundle.
// The folders are generated on the first run and reused.

#include "QxCleaner/QxDuplicateFiles.h"

#include "platform/dispatch/dispatch.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <atomic>
#include <cstdio>
#include <string>

namespace {

std::string treeDir = "/tmp/velbrin-bench-dup-bundles";

constexpr int kInfo = 1000, kTool = 30000, kData = 10000;

bool writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(path.section('/', 0, -2));
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

QByteArray filled(int size, int seed) {
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) data[i] = char((i * 131 + seed * 7) % 251);
    return data;
}

// The folder "/<layout>-<count>" under the tree; false when it cannot be written.
bool ensureFolder(bool ownLayout, int count, QString& macFolder) {
    macFolder = QStringLiteral("/%1-%2").arg(ownLayout ? "own" : "same").arg(count);
    const QString host = QString::fromStdString(treeDir) + macFolder;
    if (QFile::exists(host + "/.complete")) return true;
    QDir(host).removeRecursively();
    for (int i = 0; i < count; ++i) {
        const QString bundle = QStringLiteral("%1/Tool%2.app/Contents").arg(host).arg(i, 4, 10, QChar('0'));
        const int shift = ownLayout ? i : 0;
        QByteArray tool = filled(kTool - shift, 1);
        tool[tool.size() / 2] = char(i % 256);
        tool[tool.size() / 2 + 1] = char(i / 256);
        if (!writeFile(bundle + "/Info.plist", filled(kInfo, 2)) || !writeFile(bundle + "/MacOS/tool", tool) ||
            !writeFile(bundle + "/Resources/data.bin", filled(kData + shift, 3)))
            return false;
    }
    return writeFile(host + "/.complete", "");
}

class Count : public QxDuplicateFilesDelegate {
public:
    bool progressRate(float) override { return false; }
    void addDuplicateFileRecord(const QStringList&, std::uint64_t) override { ++groups; }
    std::atomic<int> groups{0};
};

void BM_SameSizeBundles(benchmark::State& state) {
    const bool ownLayout = state.range(0) != 0;
    const int count = int(state.range(1));
    QString folder;
    if (!ensureFolder(ownLayout, count, folder)) {
        state.SkipWithError("cannot write the bundles");
        return;
    }
    int groups = 0;
    for (auto _ : state) {
        auto delegate = std::make_shared<Count>();
        auto engine = QxDuplicateFiles::initWithPath({folder});
        engine->setSearchCondition(QStringLiteral("kMDItemFSSize >= '1' && kMDItemFSSize <= '209715200'"));
        engine->start(delegate);
        while (!engine->isStoped()) vb::dispatch::waitUntil([&] { return engine->isStoped(); });
        groups = delegate->groups;
    }
    state.SetLabel(ownLayout ? "own layout" : "same layout");
    state.counters["groups"] = groups;
}

}  // namespace

BENCHMARK(BM_SameSizeBundles)
    ->ArgsProduct({{0, 1}, {100, 200, 400, 800}})
    ->ArgNames({"own", "bundles"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--tree=", 0) == 0) treeDir = arg.substr(7);
    }
    QDir().mkpath(QString::fromStdString(treeDir));
    qputenv("VELBRIN_ROOT", QByteArray::fromStdString(treeDir));
    vb::root::reload();
    QCoreApplication app(argc, argv);
    vb::redirectLogTo(QString::fromStdString(treeDir) + "/run.log");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
