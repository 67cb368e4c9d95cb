// The system profiler's report as the profile reads it: the input is what the
// tool prints (the root's report file in a scratch root); the profiler keeps
// or refuses it, falls back to its cache, and the display groups are built
// from whatever it took. Whatever the input holds, nothing crashes, no run
// waits on the real clock, and every group that is built has a header line
// with a ":".
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "QxSystem/QxFillSystemData.h"
#include "QxSystem/QxSystemProfiler.h"
#include "platform/dispatch/clock.h"
#include "platform/files/rootpath.h"
#include "platform/task/system_profiler.h"

namespace {

constexpr std::size_t kMaxInput = 1 << 20;

// Waits between runs return at once.
class NoWaitClock : public vb::Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    TimePoint monotonic() const override { return std::chrono::steady_clock::now(); }
    void sleepFor(Duration) override {}

protected:
    void armTimer(const std::shared_ptr<vb::Timer>&) override {}
    void disarmTimer(const std::shared_ptr<vb::Timer>&) override {}
};

class Characters : public QxTextMeasurer {
public:
    double widthOfString(const QString& text) const override { return double(text.size()); }
};

struct Scratch {
    QTemporaryDir dir;
    Scratch() {
        QDir(dir.path()).mkpath(QStringLiteral("Library/Velbrin"));
        QDir(dir.path()).mkpath(QStringLiteral("Users/fuzz/Library/Preferences"));
        qputenv("VELBRIN_ROOT", dir.path().toUtf8());
        qputenv("VELBRIN_USER", "fuzz");
        vb::root::reload();
        vb::setClock(std::make_shared<NoWaitClock>());
    }
    QString host(const QString& mac) const { return vb::root::hostPath(mac); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    static Scratch scratch;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));

    if (const auto report = QxSystemProfiler::dictionaryWithContentsOfData(bytes)) {
        QxSystemProfiler profiler;
        profiler.parseReport(*report);
    }

    // Every other input starts without a cache, so both paths are taken.
    static bool keepCache = false;
    keepCache = !keepCache;
    if (!keepCache) QFile::remove(scratch.host(vb::root::macPreferencesFolder() + QStringLiteral("/system.xml")));
    QFile report(scratch.host(QString::fromLatin1(vb::task::kSystemProfilerReport)));
    if (!report.open(QIODevice::WriteOnly | QIODevice::Truncate)) __builtin_trap();
    report.write(bytes);
    report.close();

    QxFillSystemData fill(std::make_shared<Characters>());
    fill.initSytemDataInfo();
    for (const QString* key :
         {&MACHINE_MODEL_INFO, &MACHINE_CPU_INFO, &MACHINE_MEMORY_INFO, &MACHINE_DISK_INFO, &MACHINE_CDROOM_INFO,
          &MACHINE_BLUETOOTH_INFO, &MACHINE_DISPLAY_INFO, &MACHINE_POWER_INFO})
        if (const auto group = fill.systemDataWithDict(*key); group && !group->displayName().contains(u':'))
            __builtin_trap();
    return 0;
}
