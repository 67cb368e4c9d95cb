/*
 * Lists processes with their processor and memory use, sorts such lists, archives single records
 * and sets fan minimums. Processor shares are differences between two listings: processInfo()
 * compares fresh tick counts with those kept in previous(), then stores the fresh ones for the
 * next call. That state is shared by the whole process and guarded by its mutex, so any caller's
 * listing starts a new window for the others. A first listing therefore reports shares of 0.
 */
#include "outside/QxCoreFunction/QxProcessInfo.h"

#include <QHash>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "outside/QxCoreFunction/QxCoreFunction.h"
#include "platform/dispatch/clock.h"
#include "platform/log/log.h"
#include "platform/readings/readings.h"

namespace {

// Processor time of each process at the previous listing.
struct ProcessTicks {
    std::mutex mutex;
    QHash<qint32, std::uint64_t> ticks;
    vb::Clock::TimePoint at{};
    bool valid = false;
    std::optional<vb::readings::CpuTicks> machine;
};

ProcessTicks& previous() {
    // Allocated once and not destroyed, so the mutex and the table stay usable while other statics
    // are torn down at exit.
    static ProcessTicks* const state = new ProcessTicks;
    return *state;
}

}  // namespace

void QxProcessInfoData::encodeWithCoder(vb::ArchiveEncoder& coder) const {
    coder.encode(QStringLiteral("pid"), pid);
    coder.encode(QStringLiteral("pName"), pName);
    coder.encode(QStringLiteral("pUserName"), pUserName);
    coder.encode(QStringLiteral("pExecutePath"), pExecutePath);
    coder.encode(QStringLiteral("resident_size"), qint64(resident_size));
    coder.encode(QStringLiteral("cpuUsage"), double(cpuUsage));
}

std::shared_ptr<QxProcessInfoData> QxProcessInfoData::initWithCoder(vb::ArchiveDecoder& decoder) {
    auto p = std::make_shared<QxProcessInfoData>();
    p->pid = qint32(decoder.integer(QStringLiteral("pid")));
    p->pName = decoder.string(QStringLiteral("pName"));
    p->pUserName = decoder.string(QStringLiteral("pUserName"));
    p->pExecutePath = decoder.string(QStringLiteral("pExecutePath"));
    // Clamped before narrowing, so an archived -5 becomes 0 and a value above UINT32_MAX becomes
    // UINT32_MAX instead of wrapping.
    p->resident_size =
        std::uint32_t(std::clamp<qint64>(decoder.integer(QStringLiteral("resident_size")), 0, UINT32_MAX));
    p->cpuUsage = float(decoder.real(QStringLiteral("cpuUsage")));
    // Failure is asked for once, after the reads, so one failed field discards the whole record.
    return decoder.failed() ? nullptr : p;
}

void QxCoreFunction::sortProcess(QList<QxProcessInfoDataRef>& processes, int orderEnum, bool isAsc) {
    if (orderEnum == 1) {
        // By name, ignoring case: each name folded once (a list holds thousands).
        std::vector<std::pair<QString, QxProcessInfoDataRef>> keyed;
        keyed.reserve(std::size_t(processes.size()));
        // std::move(p) is only a cast here; the pointer moves inside emplace_back, after the name
        // has been read. Until the sorted pointers are put back below, the list holds empty ones.
        for (QxProcessInfoDataRef& p : processes)
            keyed.emplace_back(p ? p->pName.toCaseFolded() : QString(), std::move(p));
        std::stable_sort(keyed.begin(), keyed.end(), [isAsc](const auto& a, const auto& b) {
            if (!a.second || !b.second) return a.second && !b.second;  // missing records last
            return isAsc ? a.first < b.first : b.first < a.first;
        });
        for (qsizetype i = 0; i < processes.size(); ++i) processes[i] = std::move(keyed[std::size_t(i)].second);
        return;
    }
    std::function<bool(const QxProcessInfoData&, const QxProcessInfoData&)> less;
    switch (orderEnum) {
    case 2:
        less = [](const QxProcessInfoData& a, const QxProcessInfoData& b) { return a.cpuUsage < b.cpuUsage; };
        break;
    case 4:
        less = [](const QxProcessInfoData& a, const QxProcessInfoData& b) { return a.resident_size < b.resident_size; };
        break;
    // An unknown order leaves the list as it came.
    default: return;
    }
    // Descending swaps the operands, so equal processes keep their order both ways.
    std::stable_sort(processes.begin(), processes.end(),
                     [&](const QxProcessInfoDataRef& a, const QxProcessInfoDataRef& b) {
                         if (!a || !b) return a && !b;  // missing records last
                         return isAsc ? less(*a, *b) : less(*b, *a);
                     });
}

void QxProcessInfoData::registerClass() {
    static std::once_flag once;
    // call_once lets several threads list processes at the same time and still registers the class
    // a single time.
    std::call_once(once, [] { vb::registerArchiveClass<QxProcessInfoData>(QString::fromLatin1(ClassName)); });
}

std::optional<QList<QxProcessInfoDataRef>> QxCoreFunction::processInfo(float* totalCpu, std::uint64_t* totalMemory) {
    QxProcessInfoData::registerClass();
    vb::readings::Readings& readings = vb::readings::shared();
    auto processes = readings.processes();
    // On failure both output values and the stored ticks stay untouched, so the next successful
    // call measures from the last good listing.
    if (!processes) {
        vb::logAt(vb::LogLevel::Warning, "monitor", "cannot list the processes: %s",
                  qPrintable(processes.error().text()));
        return std::nullopt;
    }
    auto processor = readings.processor();
    auto memory = readings.memory();
    if (totalMemory) *totalMemory = memory ? memory->total : 0;

    const auto now = vb::monotonicNow();
    ProcessTicks& last = previous();
    std::lock_guard lock(last.mutex);
    const double seconds = last.valid ? std::chrono::duration<double>(now - last.at).count() : 0;
    // The ticks one processor could give in the window: at 100 ticks per second, 2 s make 200. A
    // process that gained 50 gets 0.25, and one that kept two processors busy gained 400 and gets
    // 2.0.
    const double ticksInWindow = seconds * double(processes->ticksPerSecond);

    if (totalCpu) {
        *totalCpu = 0;
        // Needs an earlier machine reading. If the counters grew by 800 in total and by 600 idle,
        // the result is (800 - 600) / 800 = 0.25. Counters that ran backwards count as no growth,
        // and idle is capped at the total, which keeps the share between 0 and 1.
        if (processor && last.machine) {
            const vb::readings::CpuTicks& a = *last.machine;
            const vb::readings::CpuTicks& b = processor->all;
            const std::uint64_t all = b.total() >= a.total() ? b.total() - a.total() : 0;
            const std::uint64_t idle = b.idle >= a.idle ? b.idle - a.idle : 0;
            if (all > 0) *totalCpu = float(double(all - std::min(idle, all)) / double(all));
        }
    }
    // A failed reading keeps the old counters, so the next total covers the longer span.
    if (processor) last.machine = processor->all;

    QList<QxProcessInfoDataRef> list;
    list.reserve(processes->list.size());
    QHash<qint32, std::uint64_t> ticks;
    ticks.reserve(processes->list.size());
    for (const vb::readings::Process& p : processes->list) {
        auto item = std::make_shared<QxProcessInfoData>();
        item->pid = p.pid;
        item->pName = p.name;
        item->pUserName = p.user;
        item->pExecutePath = p.executablePath.isEmpty() ? p.name : p.executablePath;
        // Capped before the cast: 5 GiB would otherwise wrap round to 1 GiB.
        item->resident_size = std::uint32_t(std::min<std::uint64_t>(p.residentBytes, UINT32_MAX));
        // The share stays 0 for a new pid, for a window of zero or less, and for a count below the
        // stored one, as when a pid has been reused; the unsigned subtraction would wrap there.
        const auto before = last.ticks.constFind(p.pid);
        if (before != last.ticks.cend() && ticksInWindow > 0 && p.ticks >= *before)
            item->cpuUsage = float(double(p.ticks - *before) / ticksInWindow);
        ticks.insert(p.pid, p.ticks);
        list.append(std::move(item));
    }
    // Replacing the whole table also forgets processes that have ended.
    last.ticks = std::move(ticks);
    last.at = now;
    last.valid = true;
    return list;
}

bool QxCoreFunction::setFanMinSpeeds(int index, float minSpeed) {
    const vb::Result<void> done = vb::readings::shared().setFanMinimum(index, double(minSpeed));
    if (!done) {
        vb::logAt(vb::LogLevel::Warning, "monitor", "cannot set the minimum speed of fan %d: %s", index,
                  qPrintable(done.error().text()));
        return false;
    }
    return true;
}
