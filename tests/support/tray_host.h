#pragma once
// The stand-in tray host (velbrin-trayhost) for tests: started on the test's
// session bus, off screen or on a given X display, ended with the object; its
// test interface (com.velbrin.TrayHost) wrapped for the test's calls.
//
//   vb::test::TrayHostProcess tray(QStringLiteral(TRAYHOST_EXECUTABLE));
//   ASSERT_TRUE(tray.waitUntilUp());
//   const QString item = tray.itemWithTip("Velbrin");
//   tray.click(item, "left");

#include <QDBusInterface>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>

namespace vb::test {

class TrayHostProcess {
public:
    // `display` empty: off screen (the host draws its strip into a picture only).
    explicit TrayHostProcess(const QString& program, const QString& display = QString());
    ~TrayHostProcess();
    TrayHostProcess(const TrayHostProcess&) = delete;
    TrayHostProcess& operator=(const TrayHostProcess&) = delete;

    // True once the host answers on the bus (within 20 s).
    bool waitUntilUp();

    QDBusInterface& api();
    QStringList items();
    QVariantMap info(const QString& service);
    // The item whose tooltip is `tip`; "" when there is none.
    QString itemWithTip(const QString& tip);
    // "left", "right" or "middle" at the item's centre; false for an unknown item.
    bool click(const QString& service, const QString& button);
    // The whole screen (on a display) into `path`.
    bool saveScreen(const QString& path);

    QProcess process;

private:
    std::unique_ptr<QDBusInterface> api_;
};

}  // namespace vb::test
