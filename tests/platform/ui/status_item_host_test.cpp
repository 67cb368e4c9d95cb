// The tray item against the stand-in tray host (velbrin-trayhost) on the
// test's session bus: registration, pictures, clicks, wheel steps, the host's
// geometry, and registering again with a host that comes back.
#include "platform/ui/geometry.h"
#include "platform/ui/status_item.h"
#include "platform/ui/view.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"
#include "tests/support/tray_host.h"
#include "tests/support/virtual_display.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusReply>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <memory>

namespace {

using namespace std::chrono_literals;
using namespace vb::ui;

// Runs real tray items against a separate host process and checks both ends: what the host reports
// over D-Bus, and what the items' views and signals receive. The views record events or paint
// simple shapes, and the host's calls click, scroll or save pictures on demand. Since the two
// processes share nothing but the bus, each effect is awaited before it is checked. The tests
// depend on no host running when they start, and a host has to be seen gone before the next one is
// started.
class PaintedView : public View {
public:
    explicit PaintedView(QColor c) : View(QRectF(0, 0, 29, 22), nullptr), colour(c) {}
    QStringList calls;
    QColor colour;
    void mouseDown(Event&) override { calls << QStringLiteral("down"); }
    void mouseUp(Event&) override { calls << QStringLiteral("up"); }
    void rightMouseDown(Event&) override { calls << QStringLiteral("rdown"); }
    void rightMouseUp(Event&) override { calls << QStringLiteral("rup"); }
    void scrollWheel(Event& e) override { calls << QStringLiteral("wheel %1").arg(e.scrollingDeltaY()); }
    void drawRect(QPainter& p, const QRectF&) override { p.fillRect(qtRect(bounds()), colour); }
};

// The stand-in host, off screen or on a display.
class Host : public vb::test::TrayHostProcess {
public:
    explicit Host(const QString& display = QString()) : TrayHostProcess(QStringLiteral(TRAYHOST_EXECUTABLE), display) {}
};

TEST(StatusItemHost, RegistersSendsPicturesTakesClicksAndComesBackWithTheHost) {
    vb::test::ensureGuiApp();
    // The test needs a bus of its own. On a desktop's session bus a watcher may already be
    // running, and the availability check below would then fail.
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "run under dbus-run-session";
    // No watcher and, off screen, no X11 tray.
    ASSERT_FALSE(StatusItem::isAvailable());

    // Declared before the items so that the views outlive them.
    PaintedView cpu(Qt::red), icon(Qt::green);
    auto first = std::make_unique<StatusItem>(29);
    first->setToolTip(QStringLiteral("CPU"));
    first->setView(&cpu);
    StatusItem second(29);
    second.setToolTip(QStringLiteral("Velbrin"));
    second.setView(&icon);

    auto host = std::make_unique<Host>();
    ASSERT_TRUE(vb::test::waitUntil([] { return StatusItem::isAvailable(); }, "the watcher"));
    // The items were made before the host: they register when it appears.
    ASSERT_TRUE(vb::test::waitUntil(
        [&] { return !host->itemWithTip("CPU").isEmpty() && !host->itemWithTip("Velbrin").isEmpty(); },
        "both items in the strip"));
    // The host's own name for the item, which the later info, Click and Scroll calls use to
    // address it.
    const QString cpuItem = host->itemWithTip(QStringLiteral("CPU"));
    ASSERT_TRUE(vb::test::waitUntil([&] { return host->info(cpuItem).value("iconUpdates").toInt() == 1; },
                                    "the first picture"));
    EXPECT_EQ(host->info(cpuItem).value("pictureHeight").toInt(), 22);

    // The same pixels are not sent again; new ones are.
    first->refresh();
    cpu.colour = Qt::blue;
    first->refresh();
    // Waiting for "at least 2" lets a surplus update end the wait too. The exact comparison below
    // then catches it, for example if the unchanged refresh above had sent a picture and made the
    // count 3.
    ASSERT_TRUE(vb::test::waitUntil([&] { return host->info(cpuItem).value("iconUpdates").toInt() >= 2; },
                                    "the changed picture"));
    first->refresh();
    // Gives a wrongly sent update the chance to leave this process before the count is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(host->info(cpuItem).value("iconUpdates").toInt(), 2);

    // The host tells where the item stands; a click reaches the view there.
    const QVariantMap at = host->info(cpuItem);
    // The host reports its rectangle with y growing downwards, so it is flipped with
    // macScreenRectFromQt before it is compared with frame().
    const QRectF hostRect(at.value("x").toInt(), at.value("y").toInt(), at.value("width").toInt(),
                          at.value("height").toInt());
    ASSERT_TRUE(
        vb::test::waitUntil([&] { return first->frame() == macScreenRectFromQt(hostRect); }, "the host's geometry"));
    QList<QPointF> clicks;
    QObject::connect(first.get(), &StatusItem::activated, [&](QPointF p) { clicks << p; });
    // The reply answers for the call to the host. The click itself reaches the item separately,
    // through this process's event loop, hence the wait that follows.
    EXPECT_TRUE(QDBusReply<bool>(host->api().call("Click", cpuItem, "left")).value());
    ASSERT_TRUE(vb::test::waitUntil([&] { return clicks.size() == 1; }, "the click"));
    EXPECT_TRUE(first->frame().contains(clicks[0]));
    EXPECT_EQ(cpu.calls, (QStringList{"down", "up"}));
    EXPECT_TRUE(QDBusReply<bool>(host->api().call("Click", cpuItem, "right")).value());
    // The view's list is not cleared between steps: it holds 2 entries after the left click, 4
    // after the right one and 6 after the wheel. mid(2) and mid(4) pick out the newest pair.
    ASSERT_TRUE(vb::test::waitUntil([&] { return cpu.calls.size() == 4; }, "the context click"));
    EXPECT_EQ(cpu.calls.mid(2), (QStringList{"rdown", "rup"}));
    // -240 is two wheel steps of 120 units, so the view gets two events of -1 and not one of -2.
    EXPECT_TRUE(QDBusReply<bool>(host->api().call("Scroll", cpuItem, -240, "vertical")).value());
    ASSERT_TRUE(vb::test::waitUntil([&] { return cpu.calls.size() == 6; }, "two wheel steps"));
    EXPECT_EQ(cpu.calls.mid(4), (QStringList{"wheel -1", "wheel -1"}));
    // Both items live in this process, so this shows that the host's calls are routed to the item
    // they name.
    EXPECT_TRUE(icon.calls.isEmpty());
    // A call naming no item does nothing.
    EXPECT_FALSE(QDBusReply<bool>(host->api().call("Click", "org.kde.StatusNotifierItem-0-0", "left")).value());

    // A host that goes and comes back gets both items again.
    host.reset();
    // Until the old host is seen to be gone, a check on the new one could be answered by what the
    // old one left behind.
    ASSERT_TRUE(vb::test::waitUntil([] { return !StatusItem::isAvailable(); }, "the host gone"));
    host = std::make_unique<Host>();
    // Exactly two: each item registers once with the new host, without the test touching either of
    // them.
    ASSERT_TRUE(vb::test::waitUntil([&] { return host->items().size() == 2; }, "both items registered again"));

    // A removed item leaves the strip.
    first.reset();
    ASSERT_TRUE(vb::test::waitUntil([&] { return host->items().size() == 1; }, "the removed item gone"));
    EXPECT_TRUE(vb::test::waitUntil([&] { return !host->itemWithTip(QStringLiteral("Velbrin")).isEmpty(); },
                                    "the item left is the product icon"));
    second.setView(nullptr);
}

// The product icon and a reading, as the strip draws them.
class GlyphView : public View {
public:
    GlyphView(QRectF frame, bool disc) : View(frame, nullptr), disc_(disc) {}
    void drawRect(QPainter& p, const QRectF&) override {
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = qtRect(bounds());
        if (disc_) {
            p.setBrush(QColor(40, 110, 200));
            p.setPen(Qt::NoPen);
            // 7 and 3 are radii, so this is a disc 14 across with a white middle 6 across, which
            // leaves a margin inside the 22-point height.
            p.drawEllipse(r.center(), 7, 7);
            p.setBrush(Qt::white);
            p.drawEllipse(r.center(), 3, 3);
        } else {
            // Five bars, each 6 wide, 8 apart and 3 taller than the last. The final one spans x 36
            // to 42 and is 15 high, so the row fits the 48 x 22 frame with 4 points below it.
            for (int i = 0; i < 5; ++i)
                p.fillRect(QRectF(r.x() + 4 + i * 8, r.bottom() - 4 - (i + 1) * 3, 6, (i + 1) * 3),
                           QColor(60, 150, 90));
        }
    }

private:
    bool disc_;
};

TEST(StatusItemHostPictures, TheStripWithTwoItemsOffScreenAndOnAVirtualDisplay) {
    vb::test::ensureGuiApp();
    const QString dir = vb::test::picturesFolder(QStringLiteral("tray"));
    ASSERT_FALSE(dir.isEmpty());

    GlyphView product(QRectF(0, 0, 29, 22), true), readings(QRectF(0, 0, 48, 22), false);
    StatusItem productItem(29), readingsItem(48);
    productItem.setToolTip(QStringLiteral("Velbrin"));
    productItem.setView(&product);
    readingsItem.setToolTip(QStringLiteral("Readings"));
    readingsItem.setView(&readings);

    QStringList files;
    // A failed ASSERT in here leaves the lambda and not the test. The file is then missing from
    // the list and the test carries on with its next step.
    auto picture = [&](Host& host, const char* call, const QString& name) {
        ASSERT_TRUE(vb::test::waitUntil(
            [&] {
                // Being registered is not enough: an item without a picture yet would leave a gap
                // in the saved strip, so both must have sent at least one.
                const QStringList items = host.items();
                if (items.size() != 2) return false;
                for (const QString& s : items)
                    if (host.info(s).value("iconUpdates").toInt() < 1) return false;
                return true;
            },
            "two items with their pictures"));
        const QString file = QDir(dir).filePath(name);
        ASSERT_TRUE(QDBusReply<bool>(host.api().call(QString::fromLatin1(call), file)).value()) << call;
        files << file;
    };
    {
        Host host;
        picture(host, "SaveStrip", QStringLiteral("tray-strip-two-items.png"));
    }
    // The block above ended the first host. The second must not start while the first one's
    // watcher still counts as available.
    ASSERT_TRUE(vb::test::waitUntil([] { return !StatusItem::isAvailable(); }, "the first host gone"));
    vb::test::VirtualDisplay screen(QSize(480, 120));
    if (screen.name().isEmpty()) {
        // Records a failure without returning, so the views are still detached below and the
        // off-screen picture is still compared.
        ADD_FAILURE() << "no virtual display (Xvfb)";
    } else {
        Host host(screen.name());
        picture(host, "SaveScreen", QStringLiteral("tray-screen-two-items.png"));
    }
    productItem.setView(nullptr);
    readingsItem.setView(nullptr);

    EXPECT_TRUE(vb::test::matchReferences(files, QStringLiteral("monitor/tray")));
}

}  // namespace
