// The all-types tab of the default-applications page (QxRoleHandlerController)
// over the sample Mac system generated with 5,000 applications, each of which
// declares a document type (an extension of a shared pool of 200 and one of
// its own), so the tab lists about 5,200 types. In the same run, on the same
// rows, against a plain QTableView over a QStandardItemModel (a
// QSortFilterProxyModel for its search and sorts):
//
// - BM_AllQuery: a refresh of the tab up to the query's end; the longest
//   main-thread hand-off (the page's work at the end: the refill, search
//   and sort of every type) is "longest_handoff_ms" (goal: under 16 ms).
// - BM_PageSearch / BM_PlainSearch: "pool12" typed one key at a time, each
//   key's refill drawn; then cleared.
// - BM_PageSort / BM_PlainSort: both columns, both ways, each drawn.
// - BM_PageScroll / BM_PlainScroll: the table scrolled from top to bottom one
//   page at a time, each step drawn. The page's rows show each default's
//   icon; BM_PlainIconScroll scrolls a second plain table whose handler
//   column shows the same icons as its items' standard decoration, so that
//   both draw the same rows ("plain scroll" stays texts only).
// - BM_PagePopUp / BM_PlainPopUp: a row's pop-up filled and opened, against
//   a plain menu of the same items.
// At the end the ratios page / plain are printed (goal: 2 or less).
//
//   bench_defaultapps [--tree=/tmp/velbrin-bench-defaultapps] [--apps=N]
//     [google benchmark flags]

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QHeaderView>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "QxOptimizer/QxRoleHandler/QxRoleHandlerManager.h"
#include "VelbrinTarvonZd/QxOptimizer/QxRoleHandlerController.h"
#include "bench/sample/sample_tree.h"
#include "bench/sample/view_steps.h"
#include "platform/bundles/resources.h"
#include "platform/dispatch/dispatch.h"
#include "platform/files/rootpath.h"
#include "platform/ui/cells.h"
#include "platform/ui/look.h"
#include "platform/ui/popup_cell.h"

namespace {

int applicationCount = 5000;  // --apps= sets another number
std::string rootDir = "/tmp/velbrin-bench-defaultapps";
std::map<std::string, double> seconds;

// CPU time of the calling thread in milliseconds: the machine is shared, so
// wall times of the main thread's work include the time others held the cores.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The page, timing its work on the main thread at a query's end: the
// hand-over from the query (queryEnded) and the list shown once the table's
// texts are made (allTypesReady), each a hand-off of its own.
class BenchPage : public QxRoleHandlerController {
public:
    using QxRoleHandlerController::QxRoleHandlerController;
    void queryEnded(int tab) override {
        timed([&] { QxRoleHandlerController::queryEnded(tab); }, tab == AllTypesTab);
    }
    void allTypesReady() override {
        timed([&] { QxRoleHandlerController::allTypesReady(); }, true);
        ++allEnds;
    }
    double longest = 0, longestCpu = 0;
    int allEnds = 0;

private:
    template <class Work>
    void timed(Work work, bool counted) {
        QElapsedTimer t;
        t.start();
        const double cpu = threadCpuMs();
        work();
        if (!counted) return;
        longest = std::max(longest, double(t.nsecsElapsed()) / 1e6);
        longestCpu = std::max(longestCpu, threadCpuMs() - cpu);
    }
};

std::unique_ptr<vb::root::ScopedRoot> scope;
std::unique_ptr<QxRoleHandlerManager> manager;
std::unique_ptr<BenchPage> page;
std::unique_ptr<QTableView> plain;
std::unique_ptr<QStandardItemModel> plainModel;
std::unique_ptr<QSortFilterProxyModel> plainProxy;
std::unique_ptr<QTableView> plainIcons;
std::unique_ptr<QStandardItemModel> plainIconsModel;

bool prepare() {
    if (!vb::bench::prepareSampleTree(
            rootDir, {.root = vb::bench::sampleTree(rootDir), .applications = applicationCount, .documentTypes = true},
            scope))
        return false;
    manager = std::make_unique<QxRoleHandlerManager>();
    page = std::make_unique<BenchPage>(manager.get());
    page->setSendUserAction([] {});
    page->view()->setFrame(QRectF(0, 0, 760, 560));
    page->view()->show();
    if (!vb::dispatch::waitUntil([] { return !page->isStartDefaulQuery(); }, std::chrono::minutes(2))) return false;
    page->displayContentChange(page->tabButton(QxRoleHandlerController::AllTypesTab));
    if (!vb::dispatch::waitUntil([] { return page->allEnds > 0; }, std::chrono::minutes(10))) return false;
    std::fprintf(stderr, "%lld types in the all-types tab\n", page->allRoleHanderArray().size());
    return true;
}

// The plain tables: the same rows and texts in a standard model; in the
// second one each default's icon (the same image the page's row shows) is the
// handler's decoration, in the page's order.
void fillPlain() {
    plainModel->clear();
    plainModel->setColumnCount(2);
    plainIconsModel->clear();
    plainIconsModel->setColumnCount(2);
    QHash<const QxRoleHandlerItem*, QIcon> icons;
    for (const QxRoleHandlerTypeRef& type : page->allRoleHanderArray()) {
        const QxRoleHandlerItemRef current = type->curDefaultItem();
        const QString name = current ? current->displayNameWithVersion() : QString();
        plainModel->appendRow({new QStandardItem(type->displayTypeString()), new QStandardItem(name)});
        auto* handler = new QStandardItem(name);
        if (current) {
            auto icon = icons.constFind(current.get());
            if (icon == icons.cend())  // at the 16 points it is drawn at, as the page's rows have it
                icon = icons.insert(current.get(), QIcon(QPixmap::fromImage(current->iconImage().scaled(
                                                       QSize(16, 16), Qt::KeepAspectRatio, Qt::SmoothTransformation))));
            handler->setIcon(*icon);
        }
        plainIconsModel->appendRow({new QStandardItem(type->displayTypeString()), handler});
    }
}

void BM_AllQuery(benchmark::State& state) {
    QElapsedTimer timer;
    qint64 total = 0;
    page->longest = 0;
    page->longestCpu = 0;
    for (auto _ : state) {
        const int ends = page->allEnds;
        timer.start();
        page->refreshDataAction();
        if (!vb::dispatch::waitUntil([&] { return page->allEnds > ends; }, std::chrono::minutes(5))) {
            state.SkipWithError("the query did not end");
            return;
        }
        total += timer.nsecsElapsed();
    }
    state.counters["longest_handoff_ms"] = page->longest;
    state.counters["longest_handoff_cpu_ms"] = page->longestCpu;
    state.counters["rows"] = double(page->allRoleHanderArray().size());
    seconds["query"] = double(total) / 1e9 / double(state.iterations());
    std::fprintf(stderr, "longest main-thread hand-off: %.2f ms (%.2f ms of CPU)\n", page->longest, page->longestCpu);
}
BENCHMARK(BM_AllQuery)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

const QString kTyped = QStringLiteral("pool12");

void BM_PageSearch(benchmark::State& state) {
    double longestKey = 0, longestKeyCpu = 0;
    qint64 total = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (int n = 1; n <= kTyped.size(); ++n) {
            QElapsedTimer key;
            key.start();
            const double cpu = threadCpuMs();
            page->searchField()->setText(kTyped.left(n));
            vb::bench::drawRows(*page->allRoleTableView());
            longestKey = std::max(longestKey, double(key.nsecsElapsed()) / 1e6);
            longestKeyCpu = std::max(longestKeyCpu, threadCpuMs() - cpu);
        }
        page->searchField()->clear();
        vb::bench::drawRows(*page->allRoleTableView());
        total += timer.nsecsElapsed();
    }
    state.counters["longest_key_ms"] = longestKey;
    state.counters["longest_key_cpu_ms"] = longestKeyCpu;
    seconds["page search"] = double(total) / 1e9 / double(state.iterations());
}
BENCHMARK(BM_PageSearch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_PlainSearch(benchmark::State& state) {
    qint64 total = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (int n = 1; n <= kTyped.size(); ++n) {
            plainProxy->setFilterFixedString(kTyped.left(n));
            vb::bench::drawRows(*plain);
        }
        plainProxy->setFilterFixedString(QString());
        vb::bench::drawRows(*plain);
        total += timer.nsecsElapsed();
    }
    seconds["plain search"] = double(total) / 1e9 / double(state.iterations());
}
BENCHMARK(BM_PlainSearch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_PageSort(benchmark::State& state) {
    qint64 total = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (int column : {QxRoleHandlerController::HandlerColumn, QxRoleHandlerController::RoleTypeColumn})
            for (bool ascending : {false, true}) {
                page->sortTable(column, ascending);
                vb::bench::drawRows(*page->allRoleTableView());
            }
        total += timer.nsecsElapsed();
    }
    seconds["page sort"] = double(total) / 1e9 / double(state.iterations());
}
BENCHMARK(BM_PageSort)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_PlainSort(benchmark::State& state) {
    qint64 total = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (int column : {1, 0})
            for (Qt::SortOrder order : {Qt::DescendingOrder, Qt::AscendingOrder}) {
                plainProxy->sort(column, order);
                vb::bench::drawRows(*plain);
            }
        total += timer.nsecsElapsed();
    }
    seconds["plain sort"] = double(total) / 1e9 / double(state.iterations());
}
BENCHMARK(BM_PlainSort)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// A table's rows laid out for the rows it holds now: a table lays out its rows
// later (when its queue turns, and only once shown), and a table last laid
// out for a search's few rows would scroll through only as many.
void settle(QTableView& table, benchmark::State& state) {
    QCoreApplication::processEvents();
    table.doItemsLayout();
    state.counters["rows"] = double(table.model()->rowCount());
    state.counters["scroll_range"] = double(table.verticalScrollBar()->maximum());
}

void BM_PageScroll(benchmark::State& state) {
    settle(*page->allRoleTableView(), state);
    double total = 0;
    double longest = 0;
    for (auto _ : state) total += vb::bench::scrollThrough(*page->allRoleTableView(), &longest);
    state.counters["longest_step_cpu_ms"] = longest * 1e3;
    seconds["page scroll"] = total / double(state.iterations());
}
BENCHMARK(BM_PageScroll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PlainScroll(benchmark::State& state) {
    settle(*plain, state);
    double total = 0;
    for (auto _ : state) total += vb::bench::scrollThrough(*plain);
    seconds["plain scroll"] = total / double(state.iterations());
}
BENCHMARK(BM_PlainScroll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PlainIconScroll(benchmark::State& state) {
    settle(*plainIcons, state);
    double total = 0;
    for (auto _ : state) total += vb::bench::scrollThrough(*plainIcons);
    seconds["plain icon scroll"] = total / double(state.iterations());
}
BENCHMARK(BM_PlainIconScroll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The row whose type has the most candidates (a pool extension).
int busiestRow() {
    int best = 0;
    qsizetype most = -1;
    for (int r = 0; r < page->allRoleHanderArray().size(); ++r)
        if (page->allRoleHanderArray().at(r)->allRoleHanlderArray().size() > most) {
            most = page->allRoleHanderArray().at(r)->allRoleHanlderArray().size();
            best = r;
        }
    return best;
}

void BM_PagePopUp(benchmark::State& state) {
    QTableView* table = page->allRoleTableView();
    const int row = busiestRow();
    table->scrollTo(table->model()->index(row, 0));
    auto* cells = qobject_cast<vb::cells::CellDelegate*>(table->itemDelegateForColumn(1));
    const QModelIndex index = table->model()->index(row, 1);
    qint64 total = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<vb::cells::Cell> cell = cells->preparedCell(index);
        QMenu* menu =
            static_cast<vb::cells::PopUpButtonCell&>(*cell).popUpInFrame(cells->cellFrame(index), cells->host());
        QCoreApplication::processEvents();
        total += timer.nsecsElapsed();
        if (menu) menu->close();
        QCoreApplication::processEvents();
    }
    state.counters["items"] = double(page->allRoleHanderArray().at(row)->allRoleHanlderArray().size());
    seconds["page pop-up"] = double(total) / 1e9 / double(state.iterations());
}
BENCHMARK(BM_PagePopUp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_PlainPopUp(benchmark::State& state) {
    const QxRoleHandlerTypeRef type = page->allRoleHanderArray().at(busiestRow());
    qint64 total = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto* menu = new QMenu(plain->viewport());
        menu->setAttribute(Qt::WA_DeleteOnClose);
        for (const QxRoleHandlerItemRef& item : type->allRoleHanlderArray())
            menu->addAction(QIcon(QPixmap::fromImage(item->iconImage())), item->displayNameWithVersion());
        menu->addSeparator();
        menu->addAction(QStringLiteral("Other Application…"));
        menu->popup(plain->viewport()->mapToGlobal(QPoint(0, 0)));
        QCoreApplication::processEvents();
        total += timer.nsecsElapsed();
        menu->close();
        QCoreApplication::processEvents();
    }
    seconds["plain pop-up"] = double(total) / 1e9 / double(state.iterations());
}
BENCHMARK(BM_PlainPopUp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    rootDir = vb::bench::treeArgument(argc, argv, rootDir);
    applicationCount = vb::bench::appsArgument(argc, argv, applicationCount);
    QApplication app(argc, argv);
    vb::setMainBundleIdentifier(QStringLiteral("com.velbrin.tarvon"));
    vb::ui::look::install();
    if (!prepare()) return 1;
    plain = std::make_unique<QTableView>();
    plainModel = std::make_unique<QStandardItemModel>();
    plainProxy = std::make_unique<QSortFilterProxyModel>();
    plainProxy->setSourceModel(plainModel.get());
    plainProxy->setFilterKeyColumn(-1);
    plainProxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    plain->setModel(plainProxy.get());
    plain->verticalHeader()->setDefaultSectionSize(24);
    plain->resize(page->allRoleTableView()->size());
    plainIcons = std::make_unique<QTableView>();
    plainIconsModel = std::make_unique<QStandardItemModel>();
    plainIcons->setModel(plainIconsModel.get());
    plainIcons->verticalHeader()->setDefaultSectionSize(24);
    plainIcons->setIconSize(QSize(16, 16));
    plainIcons->resize(page->allRoleTableView()->size());
    // The windows' backing stores, there before the lists draw.
    vb::bench::canvasOf(*page->allRoleTableView());
    vb::bench::canvasOf(*plain);
    vb::bench::canvasOf(*plainIcons);
    fillPlain();
    // Each table laid out and drawn once before the timed steps: a table not
    // yet laid out scrolls with a page step of one row.
    QCoreApplication::processEvents();
    for (QTableView* table : {page->allRoleTableView(), plain.get(), plainIcons.get()}) vb::bench::drawRows(*table);
    QCoreApplication::processEvents();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (const char* step : {"search", "sort", "scroll", "pop-up"})
        vb::bench::printRatio(seconds, ("page " + std::string(step)).c_str(), ("plain " + std::string(step)).c_str());
    vb::bench::printRatio(seconds, "page scroll", "plain icon scroll");
    plainIcons.reset();
    page.reset();
    manager.reset();
    return 0;
}
