// The machine's readings from text: the kernel's files (/proc/stat, meminfo,
// net/dev, diskstats, a process's stat line) and the readings file, all from
// the same input bytes. Nothing may crash, and what comes out keeps its
// promises (memory parts add up to the total, free space within the volume).
#include <QByteArray>

#include <cstddef>
#include <cstdint>

#include "platform/readings/readings.h"

namespace {

// A machine with nothing: every kind the file does not give fails.
class Nothing : public vb::readings::Readings {
    vb::Error none() const { return vb::Error{QStringLiteral("readings"), 2, QStringLiteral("none")}; }

public:
    vb::Result<vb::readings::Processor> processor() override { return none(); }
    vb::Result<vb::readings::Memory> memory() override { return none(); }
    vb::Result<vb::readings::Disks> disks() override { return none(); }
    vb::Result<vb::readings::Network> network() override { return none(); }
    vb::Result<vb::readings::Processes> processes() override { return none(); }
    vb::Result<vb::readings::Battery> battery() override { return none(); }
    vb::Result<vb::readings::Temperatures> temperatures() override { return none(); }
    vb::Result<QList<vb::readings::Fan>> fans() override { return none(); }
    vb::Result<vb::readings::Machine> machine() override { return none(); }
    vb::Result<qint64> bootTime() override { return none(); }
    vb::Result<void> setFanMinimum(int, double) override { return none(); }
    QList<vb::readings::FanRequest> fixtureFanRequests() const override { return {}; }
    void clearFixtureFanRequests() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1 << 20)) return 0;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    using namespace vb::readings;

    qint64 boot = 0;
    parse::procStat(bytes, &boot);
    if (auto m = parse::meminfo(bytes, bytes); m && m->free + m->inactive + m->active + m->wired != m->total)
        __builtin_trap();
    parse::netDev(bytes);
    parse::diskstats(bytes, {QStringLiteral("sda")});
    Process p;
    parse::processStat(bytes, &p, 4096);

    auto file = parse::fixture(bytes, std::make_unique<Nothing>());
    (void)file->processor();
    if (auto m = file->memory(); m && m->free + m->inactive + m->active + m->wired != m->total) __builtin_trap();
    if (auto d = file->disks())
        for (const Volume& v : d->volumes)
            if (v.freeBytes > v.totalBytes) __builtin_trap();
    (void)file->network();
    (void)file->processes();
    if (auto b = file->battery(); b && b->charge && (*b->charge < 0 || *b->charge > 1)) __builtin_trap();
    (void)file->temperatures();
    (void)file->fans();
    (void)file->machine();
    (void)file->bootTime();
    (void)file->setFanMinimum(0, 1000);
    return 0;
}
