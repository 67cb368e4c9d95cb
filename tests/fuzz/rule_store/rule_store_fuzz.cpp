// The firewall's rule file as anything may have left it in the user's folder:
// the bytes become the store's file, which is loaded, saved whole and loaded
// again. A damaged file must be used in memory only, never a crash, and a
// file the store wrote must load the same rules again.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "libFirewall/QxFirewall/RuleStore/QxFirewallDao.h"
#include "platform/log/log.h"
#include "tests/support/fixture_root.h"

namespace {

constexpr std::size_t kMaxInput = 1 << 20;
std::unique_ptr<vb::test::FixtureRoot> root;

void check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The applications whose rows load; any other path is an application that is away.
    root = std::make_unique<vb::test::FixtureRoot>();
    root->appBundle(QStringLiteral("/Applications/A.app"));
    root->appBundle(QStringLiteral("/Applications/B.app"));
    vb::setLogLevel(vb::LogLevel::Error);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    const QString path = root->host(QStringLiteral("/fwData.sql"));
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) QFile::remove(path + QLatin1String(suffix));
    if (size > 0) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    vb::LogCapture quiet;
    QStringList keys;
    {
        QxFirewallDao store(path);
        for (const auto& rule : store.getAllFilterItem()) {
            // Rules without conditions have no row.
            if (!rule->filterCondition().isEmpty()) keys.append(rule->key());
            for (const auto& condition : rule->filterCondition()) condition->description();
        }
        if (!store.saveData()) return 0;
    }
    QxFirewallDao again(path);
    for (const QString& key : keys) check(again.getAllFilterItem().contains(key));
    return 0;
}
