#pragma once
// The security section's logs page over real log stores on a fixture root: a
// scan log of four scans (quick with two files, full with none, dropped paths
// with one, an unknown type with none, on days 0 to 3) and a download log of
// five entries, one without a name, a date or a detection; the section shows
// the logs page on its logs request, inside a window of the kit.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>

#include <memory>

#include "QxSecurity/Logs/QxSecurityLogsManager.h"
#include "VelbrinTarvonZd/QxSecuirty/Logs/QxLogsController.h"
#include "VelbrinTarvonZd/QxSecuirty/QxSecuirtyListKit.h"
#include "VelbrinTarvonZd/QxSecuirty/QxSecuityViewController.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/ui/look.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/window.h"
#include "platform/values/archive.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"

// Writes the picture of a widget as it looks now, "<name>.png" in the shots
// folder (VELBRIN_SHOTS_DIR, or "screenshots" beside the test), and answers
// the file.
inline QString writeSecurityShot(QWidget* widget, const QString& name) {
    const QString dir = vb::test::picturesFolder();
    const QString file = dir + u'/' + name + QStringLiteral(".png");
    vb::ui::renderWidget(widget, 1.0).save(file);
    return file;
}

// The monitor's server as the download log's mirror sees it.
struct SecurityLogsMonitor {
    QStringList calls;
    QByteArray log;
    qxsecurity::QxFileMonLogsOper::ServerCall call() {
        return [this](const QString& selector, const QVariantList&) {
            calls.append(selector);
            if (selector == "fileMonLogs")
                return vb::CallResult{log.isEmpty() ? QVariant() : QVariant(log), vb::CallError::None, {}};
            if (selector == "removeAllFileMonLogs") log.clear();
            return vb::CallResult{};
        };
    }
};

class SecurityLogsFixture : public ::testing::Test {
protected:
    static inline const QString kApp = QStringLiteral("com.velbrin.tarvon");
    static inline const QString kScanLogs =
        QStringLiteral("/Users/tester/Library/Application Support/Velbrin/Logs/qxScan.logs");

    static QDateTime day(int i) { return QDateTime(QDate(2026, 3, 1 + i), QTime(9, 30), Qt::UTC); }
    static QString dateText(int i) { return qxShortDateTime(day(i)); }
    static QString text(const char* key) { return vb::localString(QString::fromLatin1(key), kApp); }

    static QxTorjanResultItemsRef hit(const QString& path, const QString& name) {
        auto h = std::make_shared<QxTorjanResultItems>();
        h->setTorjanName(name);
        h->setSpec(true);
        h->setPath(path);
        return h;
    }

    static QByteArray downloads() {
        struct Entry {
            const char *path, *process;
            int day;
            const char* trojan;
        } entries[] = {{"/Users/tester/Downloads/abc.dmg", "Browser", 5, "Mac.Trojan.A"},
                       {"/Users/tester/Downloads/xabcy.zip", "Mail", 9, "Mac.Trojan.B"},
                       {"/Users/tester/Downloads/zABC.pkg", "Browser", 8, ""},
                       {"/Users/tester/Downloads/other.txt", "Agent", 7, ""},
                       {"", "", -1, ""}};
        QVariantList list;
        for (const Entry& e : entries) {
            auto item = std::make_shared<qxsecurity::QxFileMonLogsItem>();
            item->filePath = e.path;
            item->processName = e.process;
            item->trojanName = e.trojan;
            if (e.day >= 0) item->downLoadTime = day(e.day);
            list.append(vb::archivableValue(item));
        }
        return vb::archivedData(QVariant(list));
    }

    void SetUp() override {
        vb::test::ensureGuiApp();
        vb::ui::look::install();  // the look of the pictures, before any view is made
        vb::setMainBundleIdentifier(kApp);
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        defaults.setInteger(60, QxKey::LogsKeepDay);
        root.folder("~/Library/Application Support/Velbrin/Logs");
        scanLogs = std::make_unique<QxScanLogsOper>(defaults, root.host(kScanLogs));
        scanLogs->scanEnd(QxScanLogsNode::kQuickScan);
        const auto two = hit("/Users/tester/two.app", "OSX/Two");
        scanLogs->addScanLogsArray({hit("/Users/tester/one.dmg", "OSX/One"), two});
        scanLogs->addScanLogsItem(*two, QxScanLogsItem::kOperTrusted);
        scanLogs->scanEnd(QxScanLogsNode::kFullScan);
        scanLogs->scanEnd(QxScanLogsNode::kPathScan);
        scanLogs->addScanLogsArray({hit("/Users/tester/three.zip", "OSX/Three")});
        scanLogs->scanEnd(7);
        for (int i = 0; i < 4; ++i) scanLogs->scanLogsArray().at(i)->scanTime = day(i);
        monitor.log = downloads();
        fileMon = std::make_unique<qxsecurity::QxFileMonLogsOper>(monitor.call());
        facade = std::make_unique<QxSecurityLogsManager>(*scanLogs, *fileMon);
        section = std::make_unique<QxSecuityViewController>(defaults);
        section->setLogsFacade(facade.get());
        logs = section->logsController();
        window = std::make_unique<vb::ui::Window>(QRectF(100, 100, 600, 440));
        window->setContentView(new QxSecuirtyPageView(QRectF(0, 0, 600, 440)));
        window->orderFront();
    }
    void TearDown() override {
        window.reset();
        section.reset();
        facade.reset();
    }
    // The section's logs request, the page laid over the window's content.
    void openLogs() {
        section->viewFileMonLogs(nullptr);
        logs->view()->setFrame(QRectF(0, 0, 600, 440));
        window->contentView()->addSubview(logs->view());
    }

    vb::test::FixtureRoot root;
    vb::UserDefaults defaults{kApp, ""};
    std::unique_ptr<QxScanLogsOper> scanLogs;
    SecurityLogsMonitor monitor;
    std::unique_ptr<qxsecurity::QxFileMonLogsOper> fileMon;
    std::unique_ptr<QxSecurityLogsManager> facade;
    std::unique_ptr<QxSecuityViewController> section;
    QxLogsController* logs = nullptr;
    std::unique_ptr<vb::ui::Window> window;
};
