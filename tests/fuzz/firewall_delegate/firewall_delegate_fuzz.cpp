// What the monitor's firewall server sends the main application's facade: a
// batch of connection groups (a property list) or rule data (a keyed archive
// of the whole table, or of one rule). The first byte chooses the call (even:
// groups, odd: rules, with the operation 4 when it is 1 and 2 otherwise), the
// rest is the payload. Afterwards every row and line is read.
#include <QByteArray>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

#include "QxSecurity/QxSecurity.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"
#include "platform/values/plist.h"

namespace {

constexpr std::size_t kMaxInput = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > kMaxInput) return 0;
    static QTemporaryDir dir;
    static vb::UserDefaults defaults(QStringLiteral("com.velbrin.fuzz.firewall"),
                                     dir.filePath(QStringLiteral("defaults.plist")));
    static vb::NotificationCenter center;
    static QxSecurity facade(QxSecurity::MonitorLink{}, defaults, center);

    const QByteArray payload(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    if (data[0] % 2 == 0) {
        const vb::PlistResult read = vb::readPlist(payload);
        if (read.ok()) facade.requstLogsItemWithData(read.value);
    } else {
        facade.fireWallRuleDataDidChange(payload, data[0] == 1 ? 4 : 2);
    }
    for (const auto& row : facade.fwDataItemArray()) {
        (void)row->name();
        (void)row->stateType();
        (void)row->upSpeed();
        (void)row->downSpeed();
        for (const auto& line : row->infoItems()) {
            (void)line->address();
            (void)line->stateType();
            (void)line->upSpeed();
        }
    }
    return 0;
}
