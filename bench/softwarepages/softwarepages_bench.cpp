// The software centre's lists against a plain list, in one run:
//
// 1. A QxListOutlineView of 5,000 rows (name, score and state cells, 32-point
//    icons) against a plain QTreeView over a QStandardItemModel with the same
//    texts and icons: reload, scroll through the list one page at a time,
//    repaint one page, rebuild the cursor areas, and scroll a row at a time
//    with the cursor areas after each (the plain list: the rectangles of its
//    visible cells, the same walk without cells).
// 2. The installed-software page over a sample Mac system with 5,000
//    applications (VELBRIN_BENCH_APPS) and the real inventory: the scan's
//    deliveries, sorting by each key, a five-letter search typed one key at a
//    time, the kind switches, scrolling top to bottom; against the same rows
//    in the plain list. Then a scan again with a search set.
//
// 3. The discount page over a category of 5,000 offers (VELBRIN_BENCH_OFFERS)
//    from the web-services stand-in through the real discount manager: the
//    category switches, the all/free switch, the sorts, a five-letter search
//    typed one key at a time, scrolling top to bottom, and icons arriving for
//    every offer; against the same rows in the plain list.
//
// Goals: each step within 2x of the plain list; no main-thread hand-off over
// 16 ms (a probe queues a task on the main queue every millisecond). The
// pages' steps run under the probe, the plain list's outside it, and the main
// queue turns after each user action as it does between two inputs; each
// step's waits are printed with the main thread's own processor time.
//
//   dbus-run-session -- build/default/bench/softwarepages/bench_softwarepages
// (the inventory asks the session bus for the last-use service)

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QUuid>
#include <QWindow>
#include <cmath>
#include <cstdio>
#include <functional>

#include "QxSoftware/QxSoftCenter/Model/QxConfigManager.h"
#include "QxSoftware/QxSoftCenter/Model/QxDaemonConnection.h"
#include "QxSoftware/QxSoftCenter/Model/QxDiscountManager.h"
#include "QxSoftware/QxSoftCenter/Model/QxDownFileManger.h"
#include "QxSoftware/QxSoftCenter/Model/QxLocalManager.h"
#include "QxSoftware/QxSoftCenter/Model/QxUpdateManager.h"
#include "VelbrinTarvonZd/QxSoftware/QxSoftwareDiscountViewController.h"
#include "VelbrinTarvonZd/QxSoftware/QxSoftwareUninstallViewController.h"
#include "VelbrinTarvonZd/QxSoftware/QxSoftwareUpdateViewController.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxListOutlineView.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareCells.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareWeb.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxUpdateCells.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/files/rootpath.h"
#include "platform/values/plist.h"
#include "platform/web/fake_web_pane.h"
#include "tests/support/main_thread_probe.h"
#include "tools/samplemac/samplemac.h"
#include "tools/services/services.h"

namespace {

constexpr int kRows = 5000;

double timed(const std::function<void()>& step) {
    QElapsedTimer timer;
    timer.start();
    step();
    return double(timer.nsecsElapsed()) / 1e6;
}

// Wall-clock time and the calling thread's processor time of one step.
struct Timing {
    double wallMs = 0, cpuMs = 0;
};

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

Timing measured(const std::function<void()>& step) {
    const double cpu = threadCpuMs();
    const double wall = timed(step);
    return {wall, threadCpuMs() - cpu};
}

// The program makes a page with its main window and shows it at the user's
// first switch to it, some turns of the main queue later: the turns until the
// page's pictures drawn ahead are ready (5 s at most); answers their time.
template <class Page>
qint64 idleUntilPicturesPrepared(const Page& page) {
    QElapsedTimer idle;
    idle.start();
    while (!page.picturesPrepared() && idle.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return idle.elapsed();
}

void report(const char* step, Timing ours, Timing plain) {
    std::printf("  %-34s %9.1f ms  plain %9.1f ms  ratio %5.2f%s;  processor %8.1f vs %8.1f ms  ratio %5.2f%s\n", step,
                ours.wallMs, plain.wallMs, plain.wallMs > 0 ? ours.wallMs / plain.wallMs : 0.0,
                plain.wallMs > 0 && ours.wallMs > 2 * plain.wallMs ? " (over 2x)" : "", ours.cpuMs, plain.cpuMs,
                plain.cpuMs > 0 ? ours.cpuMs / plain.cpuMs : 0.0,
                plain.cpuMs > 0 && ours.cpuMs > 2 * plain.cpuMs ? " (over 2x)" : "");
}

void report(const char* step, double ours, double plain) {
    std::printf("  %-34s %9.1f ms  plain %9.1f ms  ratio %5.2f%s\n", step, ours, plain, plain > 0 ? ours / plain : 0.0,
                plain > 0 && ours > 2 * plain ? "  (over 2x)" : "");
}

// The main thread's waits, over all and per step: the wall-clock wait of a
// task queued on the main queue and the main thread's own processor time
// meanwhile (the work queued ahead of it; the rest of a wait is the machine's
// load keeping the main thread off a processor).
void printProbe(const vb::test::MainThreadProbe::Report& r) {
    std::printf(
        "  main thread: %zu probes, longest hand-off %.2f ms (%s), 99%% %.2f ms; its processor time meanwhile: "
        "longest %.2f ms, 99%% %.2f ms\n",
        r.probes, r.longestMs, qPrintable(r.longestStep), r.p99Ms, r.cpuLongestMs, r.cpuP99Ms);
    for (const auto& step : r.steps)
        std::printf(
            "    %-32s %6zu probes  wait longest %8.2f ms, 99%% %8.2f ms  processor longest %7.2f ms, 99%% %7.2f ms\n",
            qPrintable(step.name.isEmpty() ? QStringLiteral("(before the first step)") : step.name), step.probes,
            step.longestMs, step.p99Ms, step.cpuLongestMs, step.cpuP99Ms);
}

// Scrolls one page at a time to the end, painting each page.
// The main queue turns between pages, as it does between frames.
void scrollThrough(QAbstractItemView* view) {
    view->doItemsLayout();
    QScrollBar* bar = view->verticalScrollBar();
    bar->setValue(0);
    view->viewport()->repaint();
    while (bar->value() < bar->maximum()) {
        bar->setValue(bar->value() + bar->pageStep());
        view->viewport()->repaint();
        QCoreApplication::processEvents();
    }
}

void plainGeometryWalk(QTreeView* view) {
    QList<QRect> rects;
    const QModelIndex first = view->indexAt(QPoint(0, 0));
    if (!first.isValid()) return;
    for (int row = first.row(); row < view->model()->rowCount(); ++row) {
        const QRect r = view->visualRect(view->model()->index(row, 0));
        if (r.top() > view->viewport()->height()) break;
        for (int c = 0; c < view->model()->columnCount(); ++c) rects << view->visualRect(view->model()->index(row, c));
    }
}

QImage icon32() {
    QImage icon(64, 64, QImage::Format_ARGB32_Premultiplied);
    icon.setDevicePixelRatio(2);
    icon.fill(QColor(70, 140, 200));
    return icon;
}

// The plain list: three columns of texts, the first with the icon.
void fillPlain(QStandardItemModel& model, const QStringList& names, const QStringList& details) {
    model.clear();
    model.setColumnCount(3);
    const QIcon icon(QPixmap::fromImage(icon32()));
    for (int i = 0; i < names.size(); ++i) {
        auto* name = new QStandardItem(icon, names.at(i) + u'\n' + details.at(i));
        model.appendRow(
            {name, new QStandardItem(QStringLiteral("12.4 MB")), new QStandardItem(QStringLiteral("Uninstall"))});
    }
}

// The plain list's look: rows of one height, 32-point icons.
void setUpPlain(QTreeView& plain, QStandardItemModel& model) {
    plain.setRootIsDecorated(false);
    plain.setUniformRowHeights(true);
    plain.setIconSize(QSize(32, 32));
    plain.setModel(&model);
}

void listViews() {
    std::printf("5,000 rows: QxListOutlineView (name, score, state cells) against a plain QTreeView\n");
    QStringList names, details;
    for (int i = 0; i < kRows; ++i) {
        names << QStringLiteral("Application %1").arg(i);
        details << QStringLiteral("/Applications/Application %1.app").arg(i);
    }
    QStandardItemModel rows(kRows, 3);
    QxListOutlineView ours;
    ours.setModel(&rows);
    const QImage icon = icon32();
    ours.setColumnCell(0, std::make_unique<QxDisplayImageTextCell>())
        ->setWillDisplayCell([&](vb::cells::Cell& c, const QModelIndex& index) {
            auto& cell = static_cast<QxDisplayImageTextCell&>(c);
            cell.setIcon(icon);
            cell.setTitleValue(names.at(index.row()));
            cell.setDataValue(details.at(index.row()));
        });
    ours.setColumnCell(1, std::make_unique<QxScoreTextCell>())
        ->setWillDisplayCell([](vb::cells::Cell& c, const QModelIndex&) {
            auto& cell = static_cast<QxScoreTextCell&>(c);
            cell.setTitleValue(QStringLiteral("4.5"));
            cell.setFillWidthPercent(0.9);
        });
    ours.setColumnCell(2, std::make_unique<QxUpdateStateCell>())
        ->setWillDisplayCell([](vb::cells::Cell& c, const QModelIndex& index) {
            static_cast<QxUpdateStateCell&>(c).setState(index.row() % 2 ? 1 : 2);
        });
    for (int c = 0; c < 3; ++c) ours.cellDelegate(c)->setRowHeight(44);
    ours.setColumnWidth(0, 300);
    ours.setColumnWidth(1, 120);
    ours.resize(760, 440);
    ours.show();

    QStandardItemModel plainModel;
    QTreeView plain;
    setUpPlain(plain, plainModel);
    fillPlain(plainModel, names, details);
    plain.setColumnWidth(0, 300);
    plain.setColumnWidth(1, 120);
    plain.resize(760, 440);
    plain.show();
    QCoreApplication::processEvents();

    // Ours under the probe, step by step; the plain list's afterwards. The
    // main thread's own processor time is printed beside the wall clock.
    const auto repaint50 = [](QAbstractItemView* view) {
        for (int i = 0; i < 50; ++i) {
            view->viewport()->repaint();
            QCoreApplication::processEvents();
        }
    };
    struct Step {
        const char* name;
        std::function<void()> ours, plain;
    };
    const Step steps[] = {
        {"reload",
         [&] {
             ours.reloadData();
             ours.viewport()->repaint();
         },
         [&] {
             fillPlain(plainModel, names, details);
             plain.viewport()->repaint();
         }},
        {"scroll one page at a time", [&] { scrollThrough(&ours); }, [&] { scrollThrough(&plain); }},
        {"repaint the same page (x50)", [&] { repaint50(&ours); }, [&] { repaint50(&plain); }},
        {"rebuild the cursor areas (x100)",
         [&] {
             for (int i = 0; i < 100; ++i) {
                 ours.resetCursorRects();
                 QCoreApplication::processEvents();
             }
         },
         [&] {
             for (int i = 0; i < 100; ++i) {
                 plainGeometryWalk(&plain);
                 QCoreApplication::processEvents();
             }
         }},
        // A row scrolled in, then the areas: the rows still shown keep theirs
        // (no paint in between: a row drawn again makes its areas again).
        {"scroll a row, cursor areas (x100)",
         [&] {
             QScrollBar* bar = ours.verticalScrollBar();
             bar->setValue(0);
             for (int i = 0; i < 100; ++i) {
                 bar->setValue(bar->value() + bar->singleStep());
                 ours.resetCursorRects();
             }
             QCoreApplication::processEvents();
         },
         [&] {
             QScrollBar* bar = plain.verticalScrollBar();
             bar->setValue(0);
             for (int i = 0; i < 100; ++i) {
                 bar->setValue(bar->value() + bar->singleStep());
                 plainGeometryWalk(&plain);
             }
             QCoreApplication::processEvents();
         }},
    };
    vb::test::MainThreadProbe probe;
    std::vector<Timing> oursTimes;
    for (const Step& step : steps) {
        probe.setStep(QString::fromLatin1(step.name));
        oursTimes.push_back(measured(step.ours));
    }
    const auto r = probe.finish();
    for (std::size_t i = 0; i < std::size(steps); ++i) report(steps[i].name, oursTimes[i], measured(steps[i].plain));
    printProbe(r);
}

QString sampleRoot(int apps) {
    const QString path = QDir::tempPath() + QStringLiteral("/velbrin-bench-softwarepages-%1").arg(apps);
    if (!QFileInfo::exists(path + QLatin1Char('/') + vb::samplemac::markerName())) {
        QDir(path).removeRecursively();
        QDir().mkpath(path);
        vb::samplemac::Options options;
        options.root = path;
        options.login = QStringLiteral("bench");
        options.applications = apps;
        const auto summary = vb::samplemac::generate(options);
        if (!summary.ok()) qFatal("cannot write the sample: %s", qPrintable(summary.error));
    }
    return path;
}

void installedPage() {
    const int apps = qEnvironmentVariableIntValue("VELBRIN_BENCH_APPS") > 0
                         ? qEnvironmentVariableIntValue("VELBRIN_BENCH_APPS")
                         : 5000;
    std::printf("\nthe installed-software page over a sample with %d applications, against the plain list\n", apps);
    const QString root = sampleRoot(apps);
    vb::root::ScopedRoot scoped(root, QStringLiteral("bench"));
    QxDaemonConnection noService(QStringLiteral("com.velbrin.bench.nodaemon.") +
                                 QUuid::createUuid().toString(QUuid::Id128));

    vb::test::MainThreadProbe probe;
    probe.setStep("inventory and page made");
    QElapsedTimer scanTimer;
    scanTimer.start();
    std::unique_ptr<QxLocalManager> inventoryOwner;
    std::unique_ptr<QxSoftwareUninstallViewController> pageOwner;
    const Timing made = measured([&] {
        inventoryOwner = std::make_unique<QxLocalManager>(&noService);
        pageOwner = std::make_unique<QxSoftwareUninstallViewController>(inventoryOwner.get());
    });
    QxLocalManager& inventory = *inventoryOwner;
    QxSoftwareUninstallViewController& page = *pageOwner;
    const qint64 idleMs = idleUntilPicturesPrepared(page);
    probe.setStep("page set-up (first switch)");
    const Timing built = measured([&] {
        page.view()->resize(760, 456);
        page.view()->show();
    });
    // The first paint (fonts, glyphs, images) belongs to the set-up; the
    // second shows what a paint of the same page costs. (Drawn into a picture:
    // a window that is not exposed yet would draw nothing.)
    QImage picture(page.view()->size(), QImage::Format_ARGB32_Premultiplied);
    const auto paint = [&] { page.view()->render(&picture); };
    const Timing painted = measured(paint);
    const Timing again = measured(paint);
    std::printf(
        "  page set-up, processor time (wall): inventory and controller %.1f (%.1f) ms; %lld ms later (pictures %s): "
        "view built and shown %.1f (%.1f) ms, first paint %.1f (%.1f) ms, a second paint %.1f (%.1f) ms\n",
        made.cpuMs, made.wallMs, idleMs, page.picturesPrepared() ? "drawn ahead" : "not ready", built.cpuMs,
        built.wallMs, painted.cpuMs, painted.wallMs, again.cpuMs, again.wallMs);
    probe.setStep("scan deliveries");
    while (inventory.loadingWithFlag(0)) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
    std::printf("  %-34s %9.1f ms  (%d rows)\n", "scan with progressive deliveries", double(scanTimer.elapsed()),
                int(page.listArray().size()));
    probe.setStep("plain list set-up");  // the benchmark's, not the page's

    QStringList names, details;
    for (const auto& soft : page.listArray()) {
        names << soft->appName();
        details << soft->bundlePath();
    }
    QStandardItemModel plainModel;
    QTreeView plain;
    setUpPlain(plain, plainModel);
    plain.resize(760, 388);
    plain.show();
    const auto plainReload = [&] {
        fillPlain(plainModel, names, details);
        plain.viewport()->repaint();
    };
    QCoreApplication::processEvents();

    // The page's steps run first, watched by the probe; the plain list's
    // afterwards. After each user action the main queue turns, as it does
    // between two inputs.
    QxListOutlineView* list = page.listView();
    const auto act = [&](const std::function<void()>& action) {
        action();
        list->viewport()->repaint();
        QCoreApplication::processEvents();
    };
    struct Done {
        const char* name;
        double ms;
        std::function<void()> plain;
    };
    std::vector<Done> done;
    const char* sortNames[] = {"sort by name", "sort by size", "sort by last use"};
    for (int key = 0; key < 3; ++key) {
        vb::cells::Button* sender = key == 0   ? page.localSortDefault()
                                    : key == 1 ? page.localSortSize()
                                               : page.localSortTime();
        if (key == 0) act([&] { page.sortAction(page.localSortTime()); });
        probe.setStep(QString::fromLatin1(sortNames[key]));
        done.push_back({sortNames[key], timed([&] { act([&] { page.sortAction(sender); }); }), plainReload});
    }
    probe.setStep("search");
    const QString word = names.isEmpty() ? QStringLiteral("abcde") : names.at(names.size() / 2).left(5);
    done.push_back({"five-letter search, key by key", timed([&] {
                        for (int i = 1; i <= word.size(); ++i) act([&] { page.searchField()->setText(word.left(i)); });
                    }),
                    [&] {
                        for (int i = 1; i <= word.size(); ++i) plainReload();
                    }});
    act([&] { page.searchField()->clear(); });
    probe.setStep("kind switches");
    done.push_back({"kind switches (4, 8, 16, 32, 2)", timed([&] {
                        for (int kind : {4, 8, 16, 32, 2}) act([&] { page.buttonClicked(page.kindButton(kind)); });
                    }),
                    [&] {
                        for (int i = 0; i < 5; ++i) plainReload();
                    }});
    probe.setStep("scroll");
    done.push_back({"scroll top to bottom", timed([&] { scrollThrough(list); }), [&] {
                        fillPlain(plainModel, names, details);
                        scrollThrough(&plain);
                    }});
    // A search set while the list is scanned again: each delivery is
    // filtered by it.
    act([&] { page.searchField()->setText(word.left(2)); });
    probe.setStep("rescan with a search set");
    const double rescanMs = timed([&] {
        act([&] { page.refreshAction(); });
        while (inventory.loadingWithFlag(2)) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();
    });
    const auto r = probe.finish();
    for (const Done& d : done) report(d.name, d.ms, timed(d.plain));
    std::printf("  %-34s %9.1f ms  (%d rows hold \"%s\")\n", "rescan with a search set", rescanMs,
                int(page.listArray().size()), qPrintable(word.left(2)));
    printProbe(r);
}

// The web-services stand-in on a thread with its own event loop.
class StandInThread {
public:
    explicit StandInThread(const vb::services::StandInOptions& options) {
        thread_.start();
        context_.moveToThread(&thread_);
        QMetaObject::invokeMethod(
            &context_,
            [&] {
                services_ = std::make_unique<vb::services::ServiceStandIn>(options);
                if (services_->listen(0)) settings_ = services_->settings();
            },
            Qt::BlockingQueuedConnection);
        if (settings_.isEmpty()) qFatal("the stand-in cannot listen");
    }
    ~StandInThread() {
        QMetaObject::invokeMethod(
            &context_, [&] { services_.reset(); }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    QVariantMap settings() const { return settings_; }

private:
    QThread thread_;
    QObject context_;
    std::unique_ptr<vb::services::ServiceStandIn> services_;
    QVariantMap settings_;
};

void discountPage() {
    const int offers = qEnvironmentVariableIntValue("VELBRIN_BENCH_OFFERS") > 0
                           ? qEnvironmentVariableIntValue("VELBRIN_BENCH_OFFERS")
                           : 5000;
    std::printf("\nthe discount page over %d offers a category from the stand-in, against the plain list\n", offers);
    vb::services::StandInOptions options;
    options.offersPerCategory = offers;
    // The stand-in answers on a thread of its own, as the real services answer
    // from elsewhere: its enciphering of 5,000 offers is not the page's work.
    StandInThread services(options);
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("addresses.plist"));
    vb::writePlistFile(settings, services.settings(), vb::PlistFormat::Xml, vb::kOwnPlistBound);
    qputenv(QxGlobalManager::SettingsEnvironment, settings.toLocal8Bit());
    QxGlobalManager::sharedManager()->reload();
    // No detail is opened: the page's web view needs no browser.
    qxsoftware::setWebPaneFactory([] { return std::make_unique<vb::web::FakeWebPane>(); });
    qxsoftware::setUsage(
        {.viewAppStore = [] {}, .userActionExperience = [] {}, .bannerAdClick = {}, .serialNumber = {}});

    // The main window the page shows in: up and drawn before the page.
    vb::ui::View host(QRectF(0, 0, 760, 456), nullptr);
    host.setBackgroundColor(Qt::white);
    host.show();
    QElapsedTimer exposing;
    exposing.start();
    while (!host.windowHandle()->isExposed() && exposing.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();

    auto setUpProbe = std::make_unique<vb::test::MainThreadProbe>();
    setUpProbe->setStep("engine and page made");
    QElapsedTimer queries;
    queries.start();
    std::unique_ptr<QxDiscountManager> managerOwner;
    std::unique_ptr<QxSoftwareDiscountViewController> pageOwner;
    const Timing made = measured([&] {
        managerOwner = std::make_unique<QxDiscountManager>();
        pageOwner = std::make_unique<QxSoftwareDiscountViewController>(managerOwner.get());
    });
    QxDiscountManager& manager = *managerOwner;
    QxSoftwareDiscountViewController& page = *pageOwner;
    const qint64 idleMs = idleUntilPicturesPrepared(page);
    setUpProbe->setStep("page set-up (first switch)");
    const Timing built = measured([&] {
        page.view()->setParent(&host);
        page.view()->setGeometry(host.rect());
        page.view()->show();
    });
    QCoreApplication::processEvents();
    // The first paint (fonts, glyphs, images) belongs to the set-up; the
    // second shows what a paint of the same page costs.
    const Timing painted = measured([&] { page.view()->repaint(); });
    QCoreApplication::processEvents();
    const Timing again = measured([&] { page.view()->repaint(); });
    QCoreApplication::processEvents();
    const auto s = setUpProbe->finish();
    setUpProbe.reset();
    std::printf(
        "  page set-up, processor time (wall): engine and controller %.1f (%.1f) ms; %lld ms later (pictures %s): "
        "view built and shown %.1f (%.1f) ms, first paint %.1f (%.1f) ms, a second paint %.1f (%.1f) ms\n",
        made.cpuMs, made.wallMs, idleMs, page.picturesPrepared() ? "drawn ahead" : "not ready", built.cpuMs,
        built.wallMs, painted.cpuMs, painted.wallMs, again.cpuMs, again.wallMs);
    std::printf("  main thread during the page's set-up: longest hand-off %.2f ms (%s); its processor time %.2f ms\n",
                s.longestMs, qPrintable(s.longestStep), s.cpuLongestMs);
    auto queryProbe = std::make_unique<vb::test::MainThreadProbe>();
    queryProbe->setStep("queries");
    while (manager.loadingWithFlag(0)) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
    std::printf("  %-34s %9.1f ms  (%d offers shown)\n", "queries of the six categories", double(queries.elapsed()),
                int(page.listArray().size()));
    const auto q = queryProbe->finish();
    queryProbe.reset();
    std::printf(
        "  main thread during the queries (the engine's answers): longest hand-off %.2f ms, 99%% %.2f ms; its "
        "processor time meanwhile: longest %.2f ms, 99%% %.2f ms\n",
        q.longestMs, q.p99Ms, q.cpuLongestMs, q.cpuP99Ms);
    vb::test::MainThreadProbe probe;

    // The plain list over the same texts.
    QStringList names, details;
    for (const auto& soft : page.listArray()) {
        names << soft->appName();
        details << QStringLiteral("Version %1    %2").arg(soft->version(), soft->price());
    }
    QStandardItemModel plainModel;
    QTreeView plain;
    setUpPlain(plain, plainModel);
    plain.resize(760, 388);
    plain.show();
    const auto plainReload = [&] {
        fillPlain(plainModel, names, details);
        plain.viewport()->repaint();
    };
    QxListOutlineView* list = page.listView();
    // The page's steps run first, watched; the plain list's afterwards.
    struct Done {
        const char* name;
        double ms;
        std::function<void()> plain;
    };
    std::vector<Done> done;
    const auto step = [&](const char* name, const std::function<void()>& ours, int plainReloads) {
        probe.setStep(QString::fromLatin1(name));
        const double ms = timed([&] {
            ours();
            list->viewport()->repaint();
        });
        done.push_back({name, ms, [&, plainReloads] {
                            for (int i = 0; i < plainReloads; ++i) plainReload();
                        }});
    };

    step(
        "category switches (six)",
        [&] {
            for (int flag : {2, 8, 16, 4, 64, 32}) {
                page.buttonClicked(page.categoryButton(flag));
                list->viewport()->repaint();
                QCoreApplication::processEvents();
            }
        },
        6);
    step(
        "free only, then all",
        [&] {
            page.specialClicked(page.freeButton());
            list->viewport()->repaint();
            QCoreApplication::processEvents();
            page.specialClicked(page.discountedButton());
        },
        2);
    step(
        "sort by ratings, rating, name",
        [&] {
            for (vb::cells::Button* b : {page.sortRatings(), page.sortRank(), page.sortDefault()}) {
                page.sortAction(b);
                list->viewport()->repaint();
                QCoreApplication::processEvents();
            }
        },
        3);
    step(
        "five-letter search, key by key",
        [&] {
            const QString word = QStringLiteral("Helpe");
            for (int i = 1; i <= word.size(); ++i) {
                page.searchField()->setText(word.left(i));
                list->viewport()->repaint();
                QCoreApplication::processEvents();
            }
        },
        5);
    page.searchField()->clear();

    probe.setStep("scroll");
    done.push_back({"scroll top to bottom", timed([&] { scrollThrough(list); }), [&] {
                        fillPlain(plainModel, names, details);
                        scrollThrough(&plain);
                    }});

    // Icons arriving for every offer: each record's notice against the plain
    // list's item taking its icon.
    probe.setStep("icons");
    const QImage arrived = icon32();
    const QIcon plainIcon(QPixmap::fromImage(arrived));
    const QxNetworkSoftList shown = page.listArray();
    const double iconsMs = timed([&] {
        for (const QxNetworkSoftRef& soft : shown) {
            soft->setIcon(arrived);
            soft->postNotification(QString::fromLatin1(QxSoftChangedNotification));
            QCoreApplication::processEvents();
        }
        list->viewport()->repaint();
    });
    done.push_back({"icons arriving (every offer)", iconsMs, [&] {
                        for (int row = 0; row < plainModel.rowCount(); ++row) {
                            plainModel.item(row, 0)->setIcon(plainIcon);
                            QCoreApplication::processEvents();
                        }
                        plain.viewport()->repaint();
                    }});
    const auto r = probe.finish();
    for (const Done& d : done) report(d.name, d.ms, timed(d.plain));
    std::printf(
        "  main thread during the page's steps: %zu probes, longest hand-off %.2f ms (%s), 99%% %.2f ms; its processor "
        "time meanwhile: longest %.2f ms, 99%% %.2f ms\n",
        r.probes, r.longestMs, qPrintable(r.longestStep), r.p99Ms, r.cpuLongestMs, r.cpuP99Ms);
    qxsoftware::setWebPaneFactory({});
    qxsoftware::setUsage({});
    qunsetenv(QxGlobalManager::SettingsEnvironment);
}

// The updates the check found, as the page's manager answers them.
class ListedUpdates : public QxUpdateManager {
public:
    ListedUpdates() : QxUpdateManager(NoChecks{}) {}
    QxInstallSoftList updateArray() const override { return list; }
    QxInstallSoftList ignoredArray() const override { return {}; }
    bool loading() const override { return false; }
    void refresh() override {}
    void ignoreUpdate(const QxInstallSoftRef&, bool) override {}
    QxInstallSoftList list;
};

void updatesPage() {
    constexpr int kUpdates = 2500;
    std::printf("\nthe updates page with %d updates, five downloading (ten reports a second), against the plain list\n",
                kUpdates);
    QTemporaryDir dir;
    QxConfigManager store(dir.filePath("config.plist"));
    vb::UserDefaults defaults(QStringLiteral("com.velbrin.tarvon"), dir.filePath("defaults.plist"));
    QxDownFileManger files(&store, &defaults, QxWebDataCache(dir.filePath("icons")), false);
    ListedUpdates updates;
    QStringList names, details;
    const QImage icon = icon32();
    for (int i = 0; i < kUpdates; ++i) {
        auto soft = std::make_shared<QxInstallSoft>();
        soft->setAppName(QStringLiteral("Application %1").arg(2 * i));
        soft->setBundleID(QStringLiteral("com.bench.app%1").arg(2 * i));
        soft->setVersion(QStringLiteral("1.%1").arg(i % 10));
        soft->setLatestVersion(QStringLiteral("1.%1.1").arg(i % 10));
        soft->setSimpleInfo(QStringLiteral("Fixes and small improvements."));
        soft->setIcon(icon);
        updates.list.append(soft);
        names << soft->appName();
        details << soft->simpleInfo();
    }
    QxInstallSoftList downloading;
    for (int i = 0; i < 5; ++i) {
        const QxInstallSoftRef soft = updates.list.at(i * 7);
        soft->setDownloading(true);
        soft->setDownloadSpeed(1.5 * 1024 * 1024);
        downloading.append(soft);
    }
    QTimer reports;
    reports.setInterval(100);
    QObject::connect(&reports, &QTimer::timeout, [&] {
        for (const QxInstallSoftRef& soft : downloading) {
            soft->setDownloadProgress(std::fmod(soft->downloadProgress() + 0.01, 1.0));
            soft->postNotification(QString::fromLatin1(QxInstallSoftChangedNotification));
        }
    });

    QxSoftwareUpdateViewController page(&updates, &files);
    page.setUserActionSender([] {});
    page.view()->resize(760, 456);
    page.view()->show();
    QStandardItemModel plainModel;
    QTreeView plain;
    plain.setRootIsDecorated(false);
    plain.setUniformRowHeights(true);
    plain.setIconSize(QSize(32, 32));
    plain.setModel(&plainModel);
    plain.resize(760, 416);
    plain.show();
    QCoreApplication::processEvents();

    // The page under the probe first, then the plain list.
    vb::test::MainThreadProbe probe;
    reports.start();
    probe.setStep("refill");
    QxListOutlineView* list = page.listView();
    const double refillOurs = timed([&] {
        page.refreshDataList();
        list->viewport()->repaint();
    });
    probe.setStep("scroll");
    const double scrollOurs = timed([&] { scrollThrough(list); });
    const auto r = probe.finish();
    const double refillPlain = timed([&] {
        fillPlain(plainModel, names, details);
        plain.viewport()->repaint();
    });
    const double scrollPlain = timed([&] { scrollThrough(&plain); });
    reports.stop();
    report("refill the list", refillOurs, refillPlain);
    report("scroll top to bottom, downloads reporting", scrollOurs, scrollPlain);
    printProbe(r);  // the page only
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    vb::setMainBundleIdentifier(QStringLiteral("com.velbrin.tarvon"));
    // "discounts" alone: the discount page's part only; "lists": the list
    // views only; "installed": the list views and the installed-software page; VELBRIN_BENCH_UPDATES_ONLY=1:
    // the list views and the updates page.
    const bool discountsOnly = argc > 1 && QByteArray(argv[1]) == "discounts";
    if (argc > 1 && QByteArray(argv[1]) == "lists") {
        listViews();
        return 0;
    }
    if (argc > 1 && QByteArray(argv[1]) == "installed") {
        listViews();
        installedPage();
        return 0;
    }
    const bool updatesOnly = !qEnvironmentVariableIsEmpty("VELBRIN_BENCH_UPDATES_ONLY");
    if (!discountsOnly) {
        listViews();
        if (!updatesOnly) installedPage();
        updatesPage();
    }
    if (!updatesOnly) discountPage();
    return 0;
}
