#pragma once
// QxPageRow: one row of the main window's page table, one row per page in
// sidebar order. A row names the page, makes its controller and lists the
// page's sidebar entries, each with the main window's page number (the number
// the sidebar selects and the switches show) and the page's call when the
// entry comes to the front. The table is qxPageTable() (VelbrinTarvonZd/
// QxPageTable.h), the one place that names the page classes; the main window
// sees the pages only through QxPageController and the narrow interfaces of
// this folder (QxPageHost, QxTrojanScanPage, QxMonitorViewPage).
//
//   {.identifier = "toolbox", .titleKey = "Left-1-15", .icon = "toolbox",
//    .usage = &QxUserActionManager::showToolBoxView, .loadsViewAtStart = true,
//    .make = [](const QxPageServices&) { return std::make_unique<QxToolBoxViewController>(); },
//    .entry = {.page = 17, .titleKey = "Left-1-15"}}

#include <functional>
#include <memory>
#include <vector>

class QxPageController;
class QxHeaderViewController;
class QxNoviceIntroduct;
class QxUserActionManager;
namespace vb {
class UserDefaults;
}

// What the main window makes its pages with.
struct QxPageServices {
    vb::UserDefaults& defaults;      // the application's standard defaults
    QxHeaderViewController* header;  // the window's header bar
    QxNoviceIntroduct* guide;        // the new-user guide
};

// One sidebar entry of a page, with the entries under it.
struct QxPageEntry {
    int page = 0;                    // the main window's page number, unique over the table
    const char* titleKey = nullptr;  // the entry's text key
    // The text key of the explanation in the introduction panel, whose
    // picture is the row's icon.
    const char* introductionKey = nullptr;
    // The page's call when the entry is shown (empty: the page stays as it is).
    std::function<void(QxPageController&)> show = {};
    std::vector<QxPageEntry> sub = {};
    // The arrow of an entry with sub-entries sits at the row's end.
    bool expandAtEnd = true;
    // Notifications that mark the entry, each with its value under "object" of
    // the user information: the badge count (a number), the running mark (a boolean).
    const char* badgeNotification = nullptr;
    const char* runningNotification = nullptr;
};

struct QxPageRow {
    const char* identifier = nullptr;  // the page's name in the table ("cleaner", ...)
    // The title over the content area while the page is shown ("" for the
    // product name).
    const char* titleKey = nullptr;
    // The sidebar picture of the page's entry ("<icon>_alt" when highlighted),
    // and the picture of all its entries in the introduction panel.
    const char* icon = nullptr;
    // The usage counter of a visit (null: visits are not counted).
    void (QxUserActionManager::*usage)() = nullptr;
    // The page's view is made with the page, not when first shown.
    bool loadsViewAtStart = false;
    std::function<std::unique_ptr<QxPageController>(const QxPageServices&)> make = {};
    QxPageEntry entry = {};
};
