// The monitor program end to end, as the main application starts it from its
// bundle, on a generated sample Mac system with the web-services stand-in, on
// a virtual X display of the test's own with the stand-in tray host along its
// top:
// - with the readings in the tray, the readings item's tooltip follows this
//   machine's readings; the host's click opens the pop window under the item
//   and a second click closes it; the context click opens the menu;
// - a purge asked through the monitor's server (as the main application asks)
//   runs and ends with "EndPurgeRAM" at the purge delegate;
// - a quit (SIGTERM, as the main application's quit) ends the program with 0,
//   empties the tray and leaves none of its windows or processes;
// - with a child kept busy, the mini window's processor reading (read off the
//   screen) lies near the machine's share the kernel counts, and never below
//   the child's own;
// - the mini window's display-change button puts the readings into the tray,
//   and the menu's "Put the Mini Window Back" brings the mini window back,
//   each place stored;
// - with the download monitor and the firewall on (root: the kernel host's
//   fanotify), a program named like a browser writing the demo threat into
//   Downloads brings the unsafe alert, whose Delete removes the file, and a
//   clean file the safe alert; the quit closes the file-monitor and firewall
//   devices and the kernel host the monitor loaded ends with them;
// - a process row's ✕ in the pop window, under the mini window and under the
//   tray item, shows the confirmation sheet on the display, and its
//   confirmation ends the process;
// - screen pictures with fixture readings: the strip with the readings item,
//   the pop window after the host's click, and the mini window beside the
//   product item, compared with tests/references/monitor/screen.
//
// The monitor answers only programs inside the main application's bundle, so
// the test runs itself again from a bundle laid out around a copy of it
// (tests/support/program_bundle.h).
#include "platform/distobj/distobj.h"
#include "platform/readings/readings.h"
#include "platform/ui/look.h"
#include "platform/values/plist.h"
#include "tests/support/own_processes.h"
#include "tests/support/program_bundle.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"
#include "tests/support/tray_host.h"
#include "tests/support/virtual_display.h"
#include "tests/support/wait.h"
#include "tools/samplemac/samplemac.h"
#include "tools/services/services.h"
#include "tools/sigdb/sigdb.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <tuple>
#include <vector>

namespace {

using namespace std::chrono_literals;

const QSize kScreen(1280, 800);
const QSize kPopWindow(300, 340);
const QSize kMiniWindow(120, 60);
const QSize kAlert(300, 100);

// The purge delegate the main application registers: it records the calls.
class PurgeRecorder : public vb::Vendable {
public:
    PurgeRecorder() {
        addProtocol(QStringLiteral("QxPurgeRamDelegate"));
        for (const char* selector : {"startPurgeRam", "endPurgeRam"}) {
            addMethod(QString::fromLatin1(selector), [this, selector](const QVariantList&) {
                calls << QString::fromLatin1(selector);
                return QVariant();
            });
        }
    }
    QStringList calls;
};

// Fixed readings: counters that do not move (no processor share, no
// speeds), two fans, a battery and temperatures, so that pictures repeat.
QVariantMap fixtureReadings(const QVariantList& moreProcesses = {}) {
    const QVariantMap core{{"user", 4000}, {"nice", 0}, {"system", 2000}, {"idle", 34000}};
    const auto fan = [](const char* id, int speed) {
        return QVariantMap{{"id", id}, {"speed", speed}, {"min", 1200}, {"max", 6000}};
    };
    const auto process = [](int pid, const char* name, int ticks, qint64 resident) {
        return QVariantMap{{"pid", pid},   {"uid", 501},     {"user", "demo"},      {"name", name},
                           {"path", "/x"}, {"ticks", ticks}, {"resident", resident}};
    };
    return {
        {"processor",
         QVariantMap{
             {"brand", "Test Processor @ 2.00GHz"}, {"ticksPerSecond", 100}, {"cores", QVariantList{core, core}}}},
        {"memory", QVariantMap{{"free", 2LL << 30},
                               {"inactive", 1LL << 30},
                               {"active", 3LL << 30},
                               {"wired", 2LL << 30},
                               {"pageIns", 0},
                               {"pageOuts", 0},
                               {"swapIns", 0},
                               {"swapOuts", 0}}},
        {"network", QVariantMap{{"interfaces", QVariantList{QVariantMap{{"name", "en0"},
                                                                        {"type", "ethernet"},
                                                                        {"received", 123456789},
                                                                        {"sent", 23456789},
                                                                        {"address", "192.168.1.20"},
                                                                        {"up", true},
                                                                        {"default", true}}}}}},
        {"processes",
         QVariantMap{{"ticksPerSecond", 100},
                     {"list", QVariantList{process(101, "Finder", 500, 80 << 20), process(102, "Mail", 300, 120 << 20),
                                           process(103, "Safari", 900, 400 << 20)} +
                                  moreProcesses}}},
        {"battery", QVariantMap{{"charge", 0.85},
                                {"charging", false},
                                {"externalPower", false},
                                {"minutesRemaining", 150},
                                {"cycles", 12},
                                {"designCapacity", 5000},
                                {"maxCapacity", 4500},
                                {"serial", "BAT0001"}}},
        {"temperatures", QVariantMap{{"cpu", 52}, {"gpu", 45}, {"disk", 38}, {"battery", 30}}},
        {"fans", QVariantList{fan("Left", 2000), fan("Right", 2200)}},
        {"machine", QVariantMap{{"model", "MacBookPro14,1"}, {"serial", "C02TEST0000"}}},
    };
}

class MonitorEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (vb::test::monitorInsideBundle().isEmpty()) GTEST_SKIP() << "runs from the bundle only (see below)";
        vb::test::ensureGuiApp();
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "run under dbus-run-session";
        display.emplace(kScreen);
        ASSERT_FALSE(display->name().isEmpty()) << "no virtual display (Debian package xvfb)";
        tray.emplace(QStringLiteral(TRAYHOST_EXECUTABLE), display->name());
        ASSERT_TRUE(tray->waitUntilUp());
        vb::samplemac::Options options;
        options.root = root.path();
        ASSERT_TRUE(vb::samplemac::generate(options).ok());
        ASSERT_TRUE(services.listen(0));
        servicesSettings = root.filePath(QStringLiteral("tmp/services.plist"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(servicesSettings).path()));
        connectionName = QStringLiteral("com.velbrin.test.monitorendtoend.p%1").arg(::getpid());
    }

    void TearDown() override {
        if (vb::test::monitorInsideBundle().isEmpty()) return;
        if (monitor.state() != QProcess::NotRunning) vb::test::endProcess(pid_t(monitor.processId()), 5s);
        monitor.waitForFinished(5000);
        vb::test::endProcessesUnderRoot(root.path());
        if (HasFailure()) {
            const QString logs = home(QStringLiteral("/Library/Application Support/Velbrin/Logs"));
            for (const QFileInfo& file : QDir(logs).entryInfoList(QDir::Files)) {
                QFile f(file.absoluteFilePath());
                if (f.open(QIODevice::ReadOnly))
                    std::fprintf(stderr, "--- %s\n%s\n", qPrintable(file.fileName()),
                                 f.readAll().right(6000).constData());
            }
        }
    }

    QString prefs() const { return home(QStringLiteral("/Library/Preferences/com.velbrin.tarvon.monitor.plist")); }
    // A setting as the monitor stored it.
    QVariant storedSetting(const QString& key) const { return vb::readPlistDict(prefs()).value(key); }
    QString dropCaches() const { return root.filePath(QStringLiteral("tmp/drop_caches")); }
    QString home(const QString& path) const { return root.path() + QStringLiteral("/Users/demo") + path; }

    // Starts the monitor from the bundle with the readings in the tray (flag
    // 1) or in the mini window (flag 0), on this machine's readings or on the
    // fixture's; with the fixture, the stand-in's notices are left out (their
    // window would come at a time of its own). `settings` and `environment`
    // are added to the monitor's settings and environment.
    void startMonitor(int flag, bool fixture, const QVariantMap& settings = {},
                      const QProcessEnvironment& environment = {}) {
        QVariantMap addresses = services.settings();
        if (fixture) addresses.remove(QStringLiteral("urlVelbrinNotification"));
        ASSERT_TRUE(vb::writePlistFile(servicesSettings, addresses, vb::PlistFormat::Xml, vb::kOwnPlistBound));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(prefs()).path()));
        QVariantMap values{{"DisplayWndFlag", flag},
                           {"MinWindowDisplayStat", true},
                           {"MiniDisplayMode", 1},
                           {"IsOpenWhetherFlag", false},
                           {"FileMonStart", false},
                           {"kSecurityFileMonKextLoad", false},
                           // The stand-in's notices taken as received: no notice
                           // window comes up at a time of its own.
                           {"NotificationInfoIndex", 2}};
        values.insert(settings);
        ASSERT_TRUE(vb::writePlistFile(prefs(), values, vb::PlistFormat::Xml, vb::kOwnPlistBound));
        const QString readings = root.path() + QStringLiteral("/Library/Velbrin/readings.plist");
        QFile::remove(readings);
        if (fixture) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(readings).path()));
            ASSERT_TRUE(vb::writePlistFile(readings, fixtureReadings(fixtureProcesses), vb::PlistFormat::Xml,
                                           vb::kOwnPlistBound));
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELBRIN_ROOT"), root.path());
        env.insert(QStringLiteral("VELBRIN_USER"), QStringLiteral("demo"));
        env.insert(QStringLiteral("VELBRIN_NET_CONNECTION_NAME"), connectionName);
        env.insert(QStringLiteral("VELBRIN_SERVICES_SETTINGS"), servicesSettings);
        // The purge asks a file of the test's, not this machine's caches.
        env.insert(QStringLiteral("VELBRIN_DROP_CACHES"), dropCaches());
        env.insert(QStringLiteral("DISPLAY"), display->name());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("VELBRIN_TEST_MONITOR"));
#if defined(__SANITIZE_ADDRESS__)
        // On the X display the web engine makes a GL context at start; the
        // display's close at the quit unloads the GL driver together with the
        // only pointer to a block it keeps, which the leak check then reports.
        // The frame-pointer unwinder stops in the driver, so only the full
        // unwinder reaches the GL library that tools/lsan.supp names.
        const QString asanOptions = env.value(QStringLiteral("ASAN_OPTIONS"));
        env.insert(QStringLiteral("ASAN_OPTIONS"), (asanOptions.isEmpty() ? QString() : asanOptions + u':') +
                                                       QStringLiteral("fast_unwind_on_malloc=0"));
#endif
        env.insert(environment);
        monitor.setProcessEnvironment(env);
        monitor.setProcessChannelMode(QProcess::ForwardedChannels);
        vb::test::endWithThisProcess(monitor);
        monitor.start(vb::test::monitorInsideBundle(), {});
        ASSERT_TRUE(monitor.waitForStarted(10000));
    }

    // The monitor's windows shown on the display now.
    QList<QRect> monitorWindows() const {
        QList<QRect> frames;
        for (const auto& w : display->shownWindows())
            if (w.pid == pid_t(monitor.processId())) frames << w.frame;
        return frames;
    }
    bool showsWindowOfSize(QSize size) const {
        const QList<QRect> frames = monitorWindows();
        return std::any_of(frames.begin(), frames.end(), [&](const QRect& r) { return r.size() == size; });
    }
    QRect windowOfSize(QSize size) const {
        for (const QRect& r : monitorWindows())
            if (r.size() == size) return r;
        return {};
    }
    static std::string describe(const QList<QRect>& frames) {
        QStringList out;
        for (const QRect& r : frames)
            out << QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        return out.join(QStringLiteral("; ")).toStdString();
    }
    QString trayItem(bool readings) {
        for (const QString& s : tray->items()) {
            const QString tip = tray->info(s).value(QStringLiteral("toolTip")).toString();
            if (readings ? tip.contains(u'↑') : tip == u"Velbrin") return s;
        }
        return {};
    }

    // The pointer rests on the mini window until the pop window opens beside
    // it. A loaded machine may take the pointer's first moves before the
    // window follows it: the pointer moves on inside a moment later, as a
    // hand's does.
    bool restOnMiniWindow() {
        for (int attempt = 0; attempt < 6; ++attempt) {
            const QRect mini = windowOfSize(kMiniWindow);
            if (!display->pointAt(QPoint(kScreen.width() / 2, kScreen.height() / 2)) ||
                !display->pointAt(mini.center()))
                return false;
            QThread::msleep(300);
            if (!display->pointAt(mini.center() + QPoint(3, 2))) return false;
            if (vb::test::waitUntil([&] { return showsWindowOfSize(kPopWindow); }, 5s, "the pop window on rest"))
                return true;
        }
        return false;
    }

    // SIGTERM, as the main application's quit: the program ends with 0 and
    // leaves no item, window or process behind.
    void quitMonitor() {
        const pid_t pid = pid_t(monitor.processId());
        ::kill(pid, SIGTERM);
        ASSERT_TRUE(monitor.waitForFinished(20000)) << "the monitor did not quit";
        EXPECT_EQ(monitor.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(monitor.exitCode(), 0);
        EXPECT_TRUE(vb::test::waitUntil([&] { return tray->items().isEmpty(); }, 10s, "the tray emptied"));
        const auto windows = display->shownWindows();
        EXPECT_TRUE(std::none_of(windows.begin(), windows.end(), [&](const auto& w) { return w.pid == pid; }));
        EXPECT_TRUE(vb::test::waitUntil([&] { return vb::test::processesUnderRoot(root.path()).empty(); }, 10s,
                                        "no process of the monitor left"));
    }

    // The display's picture into `name`, once two in a row are the same
    // (windows slide and fade in).
    QString shoot(const QString& name) {
        const QString dir = vb::test::picturesFolder(QStringLiteral("screen"));
        const QString file = QDir(dir).filePath(name);
        QImage last;
        const bool steady = vb::test::waitUntil(
            [&] {
                if (!tray->saveScreen(file)) return false;
                QImage now(file);
                const bool same = !last.isNull() && vb::test::differingPixels(now, last, 0) == 0;
                last = now;
                if (!same) ::usleep(400000);
                return same;
            },
            30s, "a steady screen");
        EXPECT_TRUE(steady) << name.toStdString();
        return file;
    }

    // A steady screen, shot again until it is the reference's picture or the
    // deadline passes (the comparison after it then fails): a window's or the
    // tray item's new picture reaches the display after what it tells, and on
    // a busy machine the screen can stay still for a while before it comes.
    QString shootAsReference(const QString& name) {
        QString file;
        vb::test::waitUntil(
            [&] {
                file = shoot(name);
                return vb::test::compareWithReferences({file}, QStringLiteral("monitor/screen")).isEmpty();
            },
            20s, "the reference's picture on the screen");
        return file;
    }

    std::optional<vb::test::VirtualDisplay> display;  // made in SetUp: none for the skipped copy
    std::optional<vb::test::TrayHostProcess> tray;
    QTemporaryDir root;
    vb::services::ServiceStandIn services;
    QString servicesSettings, connectionName;
    QVariantList fixtureProcesses;  // rows the fixture's process list adds
    QProcess monitor;
};

TEST_F(MonitorEndToEnd, TrayWindowsLiveReadingsPurgeAndAQuitThatEndsEverything) {
    startMonitor(1, false);
    // The readings item alone, its tooltip following the machine's readings.
    QString item;
    ASSERT_TRUE(vb::test::waitUntil([&] { return !(item = trayItem(true)).isEmpty(); }, 30s, "the readings item"));
    EXPECT_EQ(tray->items().size(), 1);
    const QString firstTip = tray->info(item).value(QStringLiteral("toolTip")).toString();
    EXPECT_TRUE(
        vb::test::waitUntil([&] { return tray->info(item).value(QStringLiteral("toolTip")).toString() != firstTip; },
                            30s, "a later reading"))
        << firstTip.toStdString();
    EXPECT_FALSE(showsWindowOfSize(kMiniWindow))
        << "a mini window with the readings in the tray: " << describe(monitorWindows());

    // The host's click opens the pop window under the item; a second click closes it.
    const QVariantMap at = tray->info(item);
    ASSERT_TRUE(tray->click(item, QStringLiteral("left")));
    ASSERT_TRUE(vb::test::waitUntil([&] { return showsWindowOfSize(kPopWindow); }, 10s, "the pop window"));
    const QRect pop = windowOfSize(kPopWindow);
    const int itemBottom = at.value(QStringLiteral("y")).toInt() + at.value(QStringLiteral("height")).toInt();
    EXPECT_GE(pop.top(), itemBottom);
    EXPECT_LE(pop.top(), itemBottom + 10);
    EXPECT_LE(pop.right(), kScreen.width());
    ASSERT_TRUE(tray->click(item, QStringLiteral("left")));
    EXPECT_TRUE(vb::test::waitUntil([&] { return !showsWindowOfSize(kPopWindow); }, 10s, "the pop window closed"));

    // The context click opens the menu, a window of the monitor's.
    const qsizetype shown = monitorWindows().size();
    ASSERT_TRUE(tray->click(item, QStringLiteral("right")));
    EXPECT_TRUE(vb::test::waitUntil([&] { return monitorWindows().size() > shown; }, 10s, "the menu"))
        << describe(monitorWindows());

    // A purge asked through the server, as the main application asks: the
    // delegate hears it start and end ("EndPurgeRAM" in the monitor).
    qputenv("VELBRIN_NET_CONNECTION_NAME", connectionName.toUtf8());
    vb::DistantObjectRef server;
    ASSERT_TRUE(vb::test::waitUntil([&] { return bool(server = vb::rootProxyForName(connectionName)); }, 20s,
                                    "the monitor's server"));
    auto recorder = std::make_shared<PurgeRecorder>();
    ASSERT_TRUE(server->call(QStringLiteral("registerPurgeRamDelegate:"), {vb::objectValue(recorder)}).ok());
    const vb::CallResult purge = server->call(QStringLiteral("purgeRam"));
    ASSERT_TRUE(purge.ok());
    EXPECT_TRUE(purge.value.toBool());
    EXPECT_TRUE(vb::test::waitUntil([&] { return recorder->calls.contains(u"endPurgeRam"); }, 20s, "EndPurgeRAM"))
        << recorder->calls.join(u' ').toStdString();
    EXPECT_EQ(recorder->calls.value(0), u"startPurgeRam");
    QFile asked(dropCaches());
    if (::geteuid() == 0)  // only root may ask
        EXPECT_TRUE(asked.open(QIODevice::ReadOnly) && asked.readAll() == "1\n");
    else
        EXPECT_FALSE(asked.exists());
    server.reset();
    qunsetenv("VELBRIN_NET_CONNECTION_NAME");

    quitMonitor();
}

TEST_F(MonitorEndToEnd, ScreenPicturesOfTheTrayThePopWindowAndTheMiniWindow) {
    QStringList files;
    // The readings in the tray, then the pop window after the host's click.
    startMonitor(1, true);
    QString item;
    ASSERT_TRUE(vb::test::waitUntil([&] { return !(item = trayItem(true)).isEmpty(); }, 30s, "the readings item"));
    files << shootAsReference(QStringLiteral("monitor-screen-tray.png"));
    ASSERT_TRUE(tray->click(item, QStringLiteral("left")));
    ASSERT_TRUE(vb::test::waitUntil([&] { return showsWindowOfSize(kPopWindow); }, 10s, "the pop window"));
    files << shootAsReference(QStringLiteral("monitor-screen-tray-pop.png"));
    quitMonitor();

    // The mini window at the screen's corner beside the product item.
    startMonitor(0, true);
    ASSERT_TRUE(vb::test::waitUntil([&] { return !trayItem(false).isEmpty(); }, 30s, "the product item"));
    ASSERT_TRUE(vb::test::waitUntil([&] { return showsWindowOfSize(kMiniWindow); }, 10s, "the mini window"));
    // The window comes up before its first network reading: on a quick
    // machine the screen is steady with the rows still empty.
    const QString probe = QDir(root.path()).filePath(QStringLiteral("probe.png"));
    EXPECT_TRUE(vb::test::waitUntil(
        [&] {
            if (!tray->saveScreen(probe)) return false;
            const QImage screen = QImage(probe).convertToFormat(QImage::Format_RGB32);
            const QRect rows = QRect(22, 4, 90, 32).translated(windowOfSize(kMiniWindow).topLeft());
            int lit = 0;
            for (int y = rows.top(); y <= rows.bottom(); ++y)
                for (int x = rows.left(); x <= rows.right(); ++x)
                    if (screen.valid(x, y) && qGray(screen.pixel(x, y)) > 160) ++lit;
            return lit > 40;
        },
        20s, "the mini window's network readings"));
    files << shootAsReference(QStringLiteral("monitor-screen-mini.png"));
    quitMonitor();

    EXPECT_TRUE(vb::test::matchReferences(files, QStringLiteral("monitor/screen")));
}

// The share (0-100) the mini window's processor reading shows, read off a
// picture of the reading's 40 x 16 points (its place in the mini window):
// the text's ink is matched with that of "0%".."100%" drawn in the reading's
// type (the suite's face, 11 points, left aligned); none when no text
// matches well.
std::optional<int> shownShare(const QImage& picture) {
    static const QList<QImage> candidates = [] {
        vb::ui::look::install();
        QList<QImage> drawn;
        QLabel label;
        QFont font = label.font();
        font.setPointSizeF(11);
        label.setFont(font);
        label.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label.setStyleSheet(QStringLiteral("color: white; background: black"));
        label.setGeometry(0, 0, 40, 16);
        for (int share = 0; share <= 100; ++share) {
            label.setText(QStringLiteral("%1%").arg(share));
            drawn << label.grab().toImage().convertToFormat(QImage::Format_RGB32);
        }
        return drawn;
    }();
    // Ink: the pixels nearer the text's brightness than the body's.
    const auto ink = [](const QImage& image) {
        int low = 255, high = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb c = image.pixel(x, y);
                const int v = std::max({qRed(c), qGreen(c), qBlue(c)});
                low = std::min(low, v);
                high = std::max(high, v);
            }
        QList<bool> mask;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb c = image.pixel(x, y);
                mask << (high - low > 60 && 2 * std::max({qRed(c), qGreen(c), qBlue(c)}) > low + high);
            }
        return mask;
    };
    const QList<bool> seen = ink(picture.convertToFormat(QImage::Format_RGB32));
    const qsizetype inked = std::count(seen.begin(), seen.end(), true);
    if (inked < 10) return std::nullopt;
    int best = -1;
    qsizetype bestMisses = seen.size(), secondMisses = seen.size();
    for (int share = 0; share < candidates.size(); ++share) {
        const QList<bool> drawn = ink(candidates[share]);
        if (drawn.size() != seen.size()) return std::nullopt;
        qsizetype misses = 0;
        for (qsizetype i = 0; i < seen.size(); ++i) misses += seen[i] != drawn[i] ? 1 : 0;
        if (misses < bestMisses) {
            secondMisses = bestMisses;
            bestMisses = misses;
            best = share;
        } else if (misses < secondMisses) {
            secondMisses = misses;
        }
    }
    if (bestMisses * 5 > inked || bestMisses == secondMisses) return std::nullopt;
    return best;
}

// The machine's processor share and one process's, as the kernel counts
// them, over the time between two calls.
class ShareMeter {
public:
    explicit ShareMeter(pid_t pid) : pid_(pid) { take(); }
    // {machine, process} in percent since the last call.
    std::pair<double, double> next() {
        const auto [total, idle, own] = std::tuple{total_, idle_, own_};
        take();
        const double spent = double(total_ - total);
        if (spent <= 0) return {0, 0};
        return {100.0 * (spent - double(idle_ - idle)) / spent, 100.0 * double(own_ - own) / spent};
    }

private:
    void take() {
        if (const auto cpu = vb::readings::shared().processor()) {
            total_ = cpu->all.total();
            idle_ = cpu->all.idle;
        }
        // "pid (comm) state ... utime stime": the 14th and 15th fields.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid_));
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray line = stat.readAll();
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 12) own_ = fields[11].toULongLong() + fields[12].toULongLong();
        }
    }

    pid_t pid_;
    std::uint64_t total_ = 0, idle_ = 0, own_ = 0;
};

TEST_F(MonitorEndToEnd, TheMiniWindowFollowsTheMachineWithABusyChild) {
    // A child kept busy: its processor time is part of what the mini window
    // shows. Ended with the test, also when it fails.
    QProcess busy;
    vb::test::endWithThisProcess(busy);
    busy.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
    ASSERT_TRUE(busy.waitForStarted());
    vb::test::ChildGuard busyGuard(pid_t(busy.processId()));

    startMonitor(0, false, {{"MiniDisplayMode", 3}});
    ASSERT_TRUE(vb::test::waitUntil([&] { return showsWindowOfSize(kMiniWindow); }, 30s, "the mini window"));
    ShareMeter meter(busyGuard.pid());
    struct Sample {
        int shown;
        double machine, child;
    };
    QList<Sample> samples;
    int unreadable = 0;
    const QString file = QDir(root.path()).filePath(QStringLiteral("tmp/screen.png"));
    // The figure the mini window shows, as the screen has it now (null when
    // the screen cannot be taken).
    const auto shownReading = [&]() -> QImage {
        if (!tray->saveScreen(file)) return {};
        const QRect mini = windowOfSize(kMiniWindow);
        if (!mini.isValid()) return {};
        return QImage(file).copy(QRect(mini.topLeft() + QPoint(36, 4), QSize(40, 16)));
    };
    QImage last = shownReading();
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (samples.size() < 6 && std::chrono::steady_clock::now() < until) {
        // Sampled as each reading is drawn: the figure changes (the screen
        // looked at every tenth of a second). A reading that draws the same
        // figure again is taken when the next one is due.
        QImage reading;
        auto looked = std::chrono::steady_clock::time_point{};
        static_cast<void>(vb::test::waitUntil(
            [&] {
                if (std::chrono::steady_clock::now() - looked < 100ms) return false;
                looked = std::chrono::steady_clock::now();
                reading = shownReading();
                return !reading.isNull() && reading != last;
            },
            3s, "the next reading"));
        const auto [machine, child] = meter.next();
        ASSERT_TRUE(windowOfSize(kMiniWindow).isValid()) << describe(monitorWindows());
        if (reading.isNull()) continue;
        last = reading;
        if (const auto shown = shownShare(reading))
            samples << Sample{*shown, machine, child};
        else if (++unreadable == 1)
            reading.save(QDir(root.path()).filePath(QStringLiteral("tmp/unreadable.png")));
    }
    std::string seen;
    for (const Sample& s : samples)
        seen += std::to_string(s.shown) + "% (machine " + std::to_string(int(s.machine)) + "%, child " +
                std::to_string(int(s.child)) + "%) ";
    ASSERT_GE(samples.size(), 3) << unreadable << " pictures of the reading unreadable; " << seen;
    // Each reading covers about the last second: the one shown lies near the
    // machine's share measured over the same time, and never below the busy
    // child's own.
    std::vector<double> gaps;
    for (const Sample& s : samples) {
        gaps.push_back(std::abs(s.shown - s.machine));
        EXPECT_GE(s.shown + 5, s.child) << seen;
    }
    std::sort(gaps.begin(), gaps.end());
    EXPECT_LE(gaps[gaps.size() / 2], 20) << seen;

    ASSERT_TRUE(busyGuard.end());
    busy.waitForFinished(1000);
    quitMonitor();
}

TEST_F(MonitorEndToEnd, ThePlaceSwitchesFromTheMiniWindowToTheTrayAndBack) {
    if (!vb::test::VirtualDisplay::hasInputTool()) GTEST_SKIP() << "no xdotool (Debian package xdotool)";
    startMonitor(0, false);
    ASSERT_TRUE(vb::test::waitUntil([&] { return !trayItem(false).isEmpty(); }, 30s, "the product item"));
    ASSERT_TRUE(vb::test::waitUntil([&] { return showsWindowOfSize(kMiniWindow); }, 20s, "the mini window"));

    // The mini window's display-change button (its button row's right end)
    // puts the readings into the tray: the readings item in place of the
    // product item, no mini window, the place stored.
    // Its buttons come with the pointer: resting on the mini window opens the
    // pop window once the pointer has been seen there (the loading window of
    // the same size, gone after a moment, takes no pointer: the pointer comes
    // again).
    ASSERT_TRUE(restOnMiniWindow()) << describe(monitorWindows());
    const QRect mini = windowOfSize(kMiniWindow);
    ASSERT_TRUE(display->clickAt(mini.topLeft() + QPoint(106, 50)));
    EXPECT_TRUE(vb::test::waitUntil(
        [&] { return !trayItem(true).isEmpty() && trayItem(false).isEmpty() && !showsWindowOfSize(kMiniWindow); }, 20s,
        "the readings in the tray alone"))
        << tray->items().join(u' ').toStdString() << " / " << describe(monitorWindows());
    EXPECT_TRUE(vb::test::waitUntil([&] { return storedSetting("DisplayWndFlag").toInt() == 1; }, 10s,
                                    "the tray place stored"));

    // The menu's "Put the Mini Window Back" (the fourth entry from its end)
    // brings the mini window back beside the product item.
    const QString item = trayItem(true);
    ASSERT_FALSE(item.isEmpty());
    const qsizetype shown = monitorWindows().size();
    ASSERT_TRUE(tray->click(item, QStringLiteral("right")));
    ASSERT_TRUE(vb::test::waitUntil([&] { return monitorWindows().size() > shown; }, 10s, "the menu"));
    ASSERT_TRUE(display->pressKeys({"Up", "Up", "Up", "Up", "Return"}));
    EXPECT_TRUE(vb::test::waitUntil(
        [&] { return showsWindowOfSize(kMiniWindow) && !trayItem(false).isEmpty() && trayItem(true).isEmpty(); }, 20s,
        "the mini window back beside the product item"))
        << tray->items().join(u' ').toStdString() << " / " << describe(monitorWindows());
    EXPECT_TRUE(vb::test::waitUntil([&] { return storedSetting("DisplayWndFlag").toInt() == 0; }, 10s,
                                    "the mini window's place stored"));

    quitMonitor();
}

// A child that waits to be ended, run as `uid` when given (the test is root).
pid_t waitingChild(std::optional<uid_t> uid) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (uid && (::setgid(*uid) != 0 || ::setuid(*uid) != 0)) ::_exit(1);
    for (;;) ::pause();
}

// The ✕ of a process row in the pop window, on the display: its sheet asks
// first, and its confirmation ends the process, from the pop window of the
// mini window and from that of the tray's readings item. The row is a child
// of the test's: as root it runs as another user whom the monitor serves
// (SUDO_UID), as the only processes it may end are the served user's.
TEST_F(MonitorEndToEnd, TheKillSheetOfThePopWindowAsksAndEndsTheProcess) {
    if (!vb::test::VirtualDisplay::hasInputTool()) GTEST_SKIP() << "no xdotool (Debian package xdotool)";
    const std::optional<uid_t> served = ::geteuid() == 0 ? std::optional<uid_t>(65534) : std::nullopt;
    QProcessEnvironment env;
    if (served) env.insert(QStringLiteral("SUDO_UID"), QString::number(*served));
    const QSize kSheet(240, 96);
    // Pop window offsets: the memory tab's button, the list's first row and its ✕.
    const QPoint memoryTab(24, 174), firstRow(150, 112), firstRowKill(62, 112);
    // The sheet's "End" button (content drawn from the bottom up).
    const QPoint sheetEnd(186, 74);

    for (const int flag : {0, 1}) {
        SCOPED_TRACE(flag == 0 ? "mini window" : "tray");
        vb::test::ChildGuard victim(waitingChild(served));
        ASSERT_GT(victim.pid(), 0);
        // The biggest resident size: the memory list's first row (the list
        // takes the rows of the user the monitor runs as).
        const passwd* me = ::getpwuid(::geteuid());
        ASSERT_NE(me, nullptr);
        fixtureProcesses = {QVariantMap{{"pid", victim.pid()},
                                        {"uid", int(::geteuid())},
                                        {"user", QString::fromUtf8(me->pw_name)},
                                        {"name", "victim"},
                                        {"path", "/x/victim"},
                                        {"ticks", 10},
                                        {"resident", 900LL << 20}}};
        startMonitor(flag, true, {{"kLockPopWindow", false}}, env);
        QRect pop;
        if (flag == 0) {
            ASSERT_TRUE(vb::test::waitUntil([&] { return showsWindowOfSize(kMiniWindow); }, 30s, "the mini window"));
            ASSERT_TRUE(restOnMiniWindow()) << describe(monitorWindows());
        } else {
            QString item;
            ASSERT_TRUE(
                vb::test::waitUntil([&] { return !(item = trayItem(true)).isEmpty(); }, 30s, "the readings item"));
            ASSERT_TRUE(tray->click(item, QStringLiteral("left")));
            ASSERT_TRUE(vb::test::waitUntil([&] { return showsWindowOfSize(kPopWindow); }, 10s, "the pop window"));
        }
        pop = windowOfSize(kPopWindow);
        // Into the pop window, over to the memory list, onto the first row and its ✕.
        ASSERT_TRUE(display->pointAt(pop.topLeft() + firstRow));
        ASSERT_TRUE(display->clickAt(pop.topLeft() + memoryTab));
        // The ✕ comes with the pointer on the row: one click once it is drawn.
        const QString probe = QDir(root.path()).filePath(QStringLiteral("probe.png"));
        ASSERT_TRUE(vb::test::waitUntil(
            [&] {
                if (!display->pointAt(pop.topLeft() + firstRow + QPoint(0, 1))) return false;
                if (!display->pointAt(pop.topLeft() + firstRow) || !tray->saveScreen(probe)) return false;
                // Red ink within its 16-point disc (a white cross at its middle).
                const QImage screen(probe);
                const QPoint at = pop.topLeft() + firstRowKill;
                for (int dy = -6; dy <= 6; ++dy)
                    for (int dx = -6; dx <= 6; ++dx) {
                        const QColor c = screen.pixelColor(at + QPoint(dx, dy));
                        if (c.red() > 180 && c.green() < 120 && c.blue() < 120) return true;
                    }
                return false;
            },
            20s, "the row's ✕"));
        ASSERT_TRUE(display->clickAt(pop.topLeft() + firstRowKill));
        const bool asked = vb::test::waitUntil([&] { return showsWindowOfSize(kSheet); }, 10s, "the kill sheet");
        ASSERT_TRUE(showsWindowOfSize(kPopWindow)) << "the click closed the pop window";
        ASSERT_TRUE(asked) << describe(monitorWindows());
        EXPECT_EQ(::kill(victim.pid(), 0), 0) << "ended before the confirmation";
        const QRect sheet = windowOfSize(kSheet);
        EXPECT_TRUE(pop.contains(sheet.center())) << "the sheet hangs outside its pop window";
        ASSERT_TRUE(display->clickAt(sheet.topLeft() + sheetEnd));
        int status = 0;
        EXPECT_TRUE(vb::test::waitUntil([&] { return ::waitpid(victim.pid(), &status, WNOHANG) == victim.pid(); }, 10s,
                                        "the process ended"));
        if (WIFSIGNALED(status)) victim.release();
        EXPECT_TRUE(vb::test::waitUntil([&] { return !showsWindowOfSize(kSheet); }, 10s, "the sheet closed"));
        quitMonitor();
    }
}

// Unix-domain connections now open to the socket at `path` (the listener's
// own entry left out).
int connectionsTo(const QString& path) {
    QFile table(QStringLiteral("/proc/net/unix"));
    if (!table.open(QIODevice::ReadOnly)) return 0;
    int entries = 0;
    const QByteArray wanted = ' ' + QFile::encodeName(path);
    for (const QByteArray& line : table.readAll().split('\n'))
        if (line.endsWith(wanted)) ++entries;
    return std::max(0, entries - 1);
}

// A child named like a browser that writes `bytes` to `file` and then waits
// (the monitor looks its program up after the write), ended with the guard
// and with this process.
pid_t browserWriting(const QString& file, const QByteArray& bytes) {
    const std::string path = QFile::encodeName(file).toStdString();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::prctl(PR_SET_NAME, "Opera");
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size()) ::_exit(1);
    ::close(fd);
    for (;;) ::pause();
}

TEST_F(MonitorEndToEnd, DownloadAlertsComeThroughTheKernelHostAndTheQuitClosesItsDevices) {
    if (::geteuid() != 0) GTEST_SKIP() << "the kernel host watches downloads through fanotify, for root only";
    if (!vb::test::VirtualDisplay::hasInputTool()) GTEST_SKIP() << "no xdotool (Debian package xdotool)";
    // The demo threat and the signature database that names it.
    const QByteArray threat = "Velbrin demo threat: a harmless file the demo signatures name.\n";
    const QString product = home(QStringLiteral("/Library/Application Support/Velbrin"));
    const QString sample = root.filePath(QStringLiteral("tmp/demo-threat.bin"));
    QFile out(sample);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(threat) == threat.size());
    out.close();
    ASSERT_TRUE(vb::sigdb::write(product + QStringLiteral("/trojans.sql"), {}, {{"OSX/Velbrin.Demo", sample}}));
    const QString downloads = home(QStringLiteral("/Downloads"));
    ASSERT_TRUE(QDir().mkpath(downloads));

    // The download monitor and the firewall on, the kernel host the monitor
    // loads observing only (this machine's own network).
    QProcessEnvironment env;
    env.insert(QStringLiteral("VELBRIN_KERNELHOST"), QStringLiteral(KERNEL_HOST));
    env.insert(QStringLiteral("VELBRIN_KERNELHOST_OBSERVE"), QStringLiteral("1"));
    startMonitor(1, false, {{"FileMonStart", true}, {"kSecurityFileMonKextLoad", true}, {"DetectionFileType", 0}}, env);
    const QString fileDevice = root.filePath(QStringLiteral("dev/qxfilemondev"));
    const QString firewallDevice = root.filePath(QStringLiteral("dev/qxfwdev"));
    ASSERT_TRUE(vb::test::waitUntil([&] { return connectionsTo(fileDevice) > 0; }, 30s,
                                    "the monitor on the file-monitor device"));
    ASSERT_TRUE(vb::test::waitUntil([&] { return QFile::exists(firewallDevice + QStringLiteral(".state")); }, 30s,
                                    "the firewall's device"));
    EXPECT_TRUE(vb::test::waitUntil([&] { return connectionsTo(firewallDevice) > 0; }, 30s,
                                    "the monitor on the firewall's device"));
    const auto alerts = [&] {
        int count = 0;
        for (const QRect& r : monitorWindows()) count += r.size() == kAlert ? 1 : 0;
        return count;
    };

    // The threat, written by a browser into Downloads: the unsafe alert,
    // whose Delete removes it.
    // The monitor switches the download listener on just after it connects:
    // a write before that goes unseen, so the browser writes the file again
    // until the alert comes.
    const QString bad = downloads + QStringLiteral("/demo-threat.bin");
    bool alerted = false;
    for (int attempt = 0; attempt < 4 && !alerted; ++attempt) {
        vb::test::ChildGuard writer(browserWriting(bad, threat));
        ASSERT_GT(writer.pid(), 0);
        alerted = vb::test::waitUntil([&] { return alerts() > 0; }, 10s, "the unsafe alert");
    }
    ASSERT_TRUE(alerted) << describe(monitorWindows());
    const QRect alert = windowOfSize(kAlert);
    // The pointer on the alert keeps it open; its right-hand button deletes
    // (pressed again while the alert, still fading in, takes no press).
    ASSERT_TRUE(display->pointAt(alert.center()));
    bool deleted = false;
    for (int press = 0; press < 4 && !deleted; ++press) {
        ASSERT_TRUE(display->clickAt(alert.topLeft() + QPoint(249, 81)));
        deleted = vb::test::waitUntil([&] { return !QFile::exists(bad); }, 5s, "the threat deleted");
    }
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(vb::test::waitUntil([&] { return alerts() == 0; }, 20s, "the unsafe alert closed"));
    ASSERT_TRUE(display->pointAt(QPoint(0, kScreen.height() / 2)));

    // A clean file: the safe alert, the file left alone.
    const QString clean = downloads + QStringLiteral("/notes.txt");
    {
        vb::test::ChildGuard writer(browserWriting(clean, "notes of a clean download\n"));
        ASSERT_GT(writer.pid(), 0);
        EXPECT_TRUE(vb::test::waitUntil([&] { return alerts() == 1; }, 30s, "the safe alert"))
            << describe(monitorWindows());
    }
    EXPECT_TRUE(QFile::exists(clean));

    // The quit closes both devices: the kernel host the monitor loaded ends
    // (it waits while a device is open) and takes its devices with it.
    quitMonitor();
    EXPECT_EQ(connectionsTo(fileDevice), 0);
    EXPECT_EQ(connectionsTo(firewallDevice), 0);
    EXPECT_FALSE(QFile::exists(fileDevice));
    EXPECT_FALSE(QFile::exists(firewallDevice));
    EXPECT_FALSE(QFile::exists(firewallDevice + QStringLiteral(".state")));
}

// Runs the cases above from a copy of the main application's bundle (those
// that MONITOR_END_TO_END_CASES names as a gtest pattern, when set), on a
// session bus of their own: the tray host there sees the monitor's items
// alone, not those of other tests running beside it.
TEST(MonitorEndToEndFromBundle, RunsInsideTheMainApplicationsBundle) {
    vb::test::ensureGuiApp();
    if (!vb::test::monitorInsideBundle().isEmpty()) GTEST_SKIP() << "the copy itself";
    QProcess bus;
    vb::test::endWithThisProcess(bus);
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    ASSERT_TRUE(bus.waitForStarted(10000)) << "no dbus-daemon";
    QByteArray address;
    ASSERT_TRUE(vb::test::waitUntil(
        [&] {
            bus.waitForReadyRead(50);
            address += bus.readAllStandardOutput();
            return address.contains('\n');
        },
        20s, "the bus's address"));
    vb::test::ChildGuard busGuard(pid_t(bus.processId()));
    const QString cases = qEnvironmentVariable("MONITOR_END_TO_END_CASES", QStringLiteral("*"));
    EXPECT_EQ(vb::test::runTestInsideBundle(
                  QStringLiteral(TARVON_EXECUTABLE), QStringLiteral(MONITOR_EXECUTABLE),
                  QStringLiteral("MonitorEndToEnd.") + cases,
                  {QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + QString::fromUtf8(address.trimmed())}, 600s),
              0);
    busGuard.end();
    bus.waitForFinished(1000);
}

}  // namespace
