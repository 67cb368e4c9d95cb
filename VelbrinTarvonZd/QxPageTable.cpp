/*
 * Builds the page table once, at the first call of qxPageTable(), and hands out the same constant
 * rows ever after. Each row pairs a make function, which creates the page from the shared
 * services, with a tree of entries whose show calls act on that page. These calls get the page as
 * a plain QxPageController and cast it down without a check. The rule that holds the table
 * together is therefore that a row's make and its show calls name the same class.
 */
#include "VelbrinTarvonZd/QxPageTable.h"

#include "VelbrinTarvonZd/QxCleaner/QxCleanerViewController.h"
#include "VelbrinTarvonZd/QxGame/QxGameViewController.h"
#include "VelbrinTarvonZd/QxHome/QxHomeViewController.h"
#include "VelbrinTarvonZd/QxOptimizer/QxOptimizerViewController.h"
#include "VelbrinTarvonZd/QxSecuirty/QxSecuityHomeViewController.h"
#include "VelbrinTarvonZd/QxSecuirty/QxSecuityViewController.h"
#include "VelbrinTarvonZd/QxSoftware/QxSoftwareViewController.h"
#include "VelbrinTarvonZd/QxStat/QxStatViewController.h"
#include "VelbrinTarvonZd/QxSystem/QxSystemViewController.h"
#include "VelbrinTarvonZd/QxToolBox/QxToolBoxViewController.h"
#include "outside/QxUtility/QxUserActionManager.h"

namespace {

// An entry's call on its page: a member of the row's page class.
template <class Page>
std::function<void(QxPageController&)> call(void (Page::*member)()) {
    // Only the member pointer is captured, so the table holds no page and can be built before one
    // exists. The static_cast is unchecked: the page passed in must be the one made by the same
    // row, as any other class here is undefined behaviour.
    return [member](QxPageController& page) { (static_cast<Page&>(page).*member)(); };
}
// Chosen by overload resolution for page members that take a sender. A call from the table has no
// sender, so the member receives a null one and must not depend on it. A member that exists in
// both forms would make the call ambiguous and fail to compile.
template <class Page>
std::function<void(QxPageController&)> call(void (Page::*member)(QObject*)) {
    return [member](QxPageController& page) { (static_cast<Page&>(page).*member)(nullptr); };
}
// The software page has one method with a number where other pages have a method per view, so the
// number is captured instead of a member pointer. Entry 10 passes 0, and its sub-entries 11, 12
// and 13 pass 1, 2 and 3.
std::function<void(QxPageController&)> softwareStatus(int status) {
    return [status](QxPageController& page) { static_cast<QxSoftwareViewController&>(page).setWorkStatus(status); };
}

// The optimizer page, with the header bar its sub-pages report refusals in.
std::unique_ptr<QxOptimizerViewController> makeOptimizer(const QxPageServices& with) {
    auto page = std::make_unique<QxOptimizerViewController>(nullptr, with.defaults);
    // Set before the page leaves this function, so the header is in place before a show call can
    // reach a sub-page.
    page->setHeader(with.header);
    return page;
}

// The order of the push_back calls is the order of the rows. Designated initializers must follow
// the order in which QxPageRow declares its fields, and a field left out keeps its default, so a
// row states just what differs. The page numbers run from 1 to 25, each used once, and are
// independent of the row order: home comes first with 18, statistics has 1.
std::vector<QxPageRow> makeTable() {
    using Usage = QxUserActionManager;
    std::vector<QxPageRow> rows;
    // The home entry has no show call and no sub-entries. The guide is set after construction
    // here, while the statistics page takes it in its constructor.
    rows.push_back({.identifier = "home",
                    .titleKey = "",
                    .icon = "home",
                    .usage = &Usage::showHomeView,
                    .loadsViewAtStart = true,
                    .make =
                        [](const QxPageServices& with) {
                            auto page = std::make_unique<QxHomeViewController>(QStringLiteral("QxHomeViewController"),
                                                                               with.defaults, with.header);
                            page->setGuide(with.guide);
                            // The conversion to the base pointer is written out here. Most other
                            // makers return a pointer to their own class and leave the conversion
                            // to the type of the make field.
                            return std::unique_ptr<QxPageController>(std::move(page));
                        },
                    .entry = {.page = 18, .titleKey = "Left-1-1", .introductionKey = "Right-1-1"}});
    using Cleaner = QxCleanerViewController;
    // The one row with entries two levels deep: entry 19 has a show call of its own and also holds
    // entries 4 to 8. Whatever the depth, the show calls act on the single Cleaner that make
    // created. Entry 6, for example, runs showBrowserView() on the same object as entry 2 runs
    // showCleanerMainView().
    rows.push_back(
        {.identifier = "cleaner",
         .titleKey = "Left-1-2",
         .icon = "clean",
         .usage = &Usage::showCleanView,
         .loadsViewAtStart = true,
         .make = [](const QxPageServices& with) { return std::make_unique<Cleaner>(nullptr, with.defaults); },
         .entry = {.page = 2,
                   .titleKey = "Left-1-2",
                   .introductionKey = "Right-1-2",
                   .show = call(&Cleaner::showCleanerMainView),
                   .sub = {{.page = 19,
                            .titleKey = "Left-1-27",
                            .introductionKey = "Right-1-2-7",
                            .show = call(&Cleaner::showQuickCleanerView),
                            .sub = {{.page = 4,
                                     .titleKey = "Left-1-4",
                                     .introductionKey = "Right-1-2-2",
                                     .show = call(&Cleaner::showLogsCacheView)},
                                    {.page = 5,
                                     .titleKey = "Left-1-5",
                                     .introductionKey = "Right-1-2-3",
                                     .show = call(&Cleaner::showLanguageView)},
                                    {.page = 6,
                                     .titleKey = "Left-1-6",
                                     .introductionKey = "Right-1-2-5",
                                     .show = call(&Cleaner::showBrowserView)},
                                    {.page = 7,
                                     .titleKey = "Left-1-7",
                                     .introductionKey = "Right-1-2-4",
                                     .show = call(&Cleaner::showBinariesView)},
                                    {.page = 8,
                                     .titleKey = "Left-1-8",
                                     .introductionKey = "Right-1-2-6",
                                     .show = call(&Cleaner::showLeftOverView)}},
                            .expandAtEnd = false},
                           {.page = 3,
                            .titleKey = "Left-1-3",
                            .introductionKey = "Right-1-2-1",
                            .show = call(&Cleaner::showDuplicateView)},
                           {.page = 20,
                            .titleKey = "Left-1-28",
                            .introductionKey = "Right-1-2-8",
                            .show = call(&Cleaner::showCleanerFileView)}}}});
    using Security = QxSecuityHomeViewController;
    // The three entries switch between views of one Security page. This is the only row whose
    // entry names a running notification.
    rows.push_back({.identifier = "security",
                    .titleKey = "Left-1-9",
                    .icon = "security",
                    .usage = &Usage::showSecurityView,
                    .loadsViewAtStart = true,
                    .make =
                        [](const QxPageServices& with) {
                            auto page = std::make_unique<Security>(nullptr, with.defaults);
                            // The header goes to the trojan controller inside the page, not to the
                            // page itself. It is used straight after construction, so the Security
                            // constructor must already have created that controller; creating it
                            // later, when the view loads, would leave a null pointer here.
                            page->trojanVC()->setHeader(with.header);
                            return page;
                        },
                    .entry = {.page = 14,
                              .titleKey = "Left-1-9",
                              .introductionKey = "Security-info",
                              .show = call(&Security::showHome),
                              .sub = {{.page = 15,
                                       .titleKey = "Security-trojan",
                                       .introductionKey = "Security-trojan-info",
                                       .show = call(&Security::showTrojan)},
                                      {.page = 16,
                                       .titleKey = "Security-firewall",
                                       .introductionKey = "Security-firewall-info",
                                       .show = call(&Security::showFirewall)}},
                              .runningNotification = "TrojanScanNotify"}});
    using Optimizer = QxOptimizerViewController;
    // This row does not set loadsViewAtStart, and neither do games and system. The lambda names
    // its return type, so the optimizer pointer from makeOptimizer() turns into a base pointer on
    // return.
    rows.push_back(
        {.identifier = "optimizer",
         .titleKey = "Left-1-29",
         .icon = "optimizer",
         .usage = &Usage::showOptimizer,
         .make = [](const QxPageServices& with) -> std::unique_ptr<QxPageController> { return makeOptimizer(with); },
         .entry = {.page = 21,
                   .titleKey = "Left-1-29",
                   .introductionKey = "Right-1-8",
                   .show = call(&Optimizer::showMainView),
                   .sub = {{.page = 22,
                            .titleKey = "Left-1-30",
                            .introductionKey = "Right-1-8-1",
                            .show = call(&Optimizer::showDefaultAppView)},
                           {.page = 23,
                            .titleKey = "Left-1-31",
                            .introductionKey = "Right-1-8-2",
                            .show = call(&Optimizer::showLaunchView)},
                           {.page = 24,
                            .titleKey = "Left-1-32",
                            .introductionKey = "Right-1-8-3",
                            .show = call(&Optimizer::showOptionsView)}}}});
    // A page with a single view: no show call and no sub-entries, so no cast to the page class is
    // needed for this row.
    rows.push_back({.identifier = "statistics",
                    .titleKey = "Left-1-10",
                    .icon = "stat",
                    .usage = &Usage::showStatView,
                    .loadsViewAtStart = true,
                    .make =
                        [](const QxPageServices& with) {
                            return std::make_unique<QxStatViewController>(nullptr, with.defaults, with.guide);
                        },
                    .entry = {.page = 1, .titleKey = "Left-1-10", .introductionKey = "Right-1-4"}});
    // All four show calls reach setWorkStatus() with a different number, so a new sub-entry needs
    // a status the page knows as well as a page number of its own. Only entry 11 names a badge
    // notification.
    rows.push_back(
        {.identifier = "software",
         .titleKey = "Left-1-11",
         .icon = "software",
         .usage = &Usage::showSoftwareView,
         .loadsViewAtStart = true,
         .make =
             [](const QxPageServices& with) {
                 return std::make_unique<QxSoftwareViewController>(nullptr, with.defaults);
             },
         .entry = {
             .page = 10,
             .titleKey = "Left-1-11",
             .introductionKey = "Right-1-5",
             .show = softwareStatus(0),
             .sub = {
                 {.page = 11,
                  .titleKey = "Left-1-12",
                  .introductionKey = "Right-1-5-1",
                  .show = softwareStatus(1),
                  .badgeNotification = "NotificationBadgeInfoCount"},
                 {.page = 12, .titleKey = "Left-1-13", .introductionKey = "Right-1-5-2", .show = softwareStatus(2)},
                 {.page = 13, .titleKey = "Left-1-14", .introductionKey = "Right-1-5-3", .show = softwareStatus(3)}}}});
    // The usage recorder keeps no counter for the game page, and the monitor's
    // usage report reads a fixed set of counters.
    rows.push_back({.identifier = "games",
                    .titleKey = "Left-1-33",
                    .icon = "gameCenter",
                    .make = [](const QxPageServices&) { return std::make_unique<QxGameViewController>(); },
                    .entry = {.page = 25, .titleKey = "Left-1-33", .introductionKey = "Right-1-8-4"}});
    // Like the games page, this one is built without arguments and ignores the services. If it
    // comes to need defaults or the header, make is the place to pass them on.
    rows.push_back({.identifier = "toolbox",
                    .titleKey = "Left-1-15",
                    .icon = "toolbox",
                    .usage = &Usage::showToolBoxView,
                    .loadsViewAtStart = true,
                    .make = [](const QxPageServices&) { return std::make_unique<QxToolBoxViewController>(); },
                    .entry = {.page = 17, .titleKey = "Left-1-15", .introductionKey = "Right-1-6"}});
    rows.push_back({.identifier = "system",
                    .titleKey = "Left-1-16",
                    .icon = "hardware",
                    .usage = &Usage::showSystemView,
                    .make =
                        [](const QxPageServices& with) {
                            auto page = std::make_unique<QxSystemViewController>(nullptr, with.defaults);
                            // As with the optimizer, the header is handed over before the row's
                            // caller gets the page.
                            page->setHeader(with.header);
                            return page;
                        },
                    .entry = {.page = 9, .titleKey = "Left-1-16", .introductionKey = "Right-1-7"}});
    return rows;
}

}  // namespace

const std::vector<QxPageRow>& qxPageTable() {
    // A local static is initialized on first use, and the language guarantees that this happens
    // once even when several threads call. Later calls return the same vector, which is never
    // changed, so references to its rows stay valid while the program runs.
    static const std::vector<QxPageRow> table = makeTable();
    return table;
}
