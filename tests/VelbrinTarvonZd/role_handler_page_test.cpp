// The default-applications page with the real manager over fixture roots:
// the default tab's rows, its links and preview; the all-types tab's search,
// sorts and pop-up; the application chooser; the queries' waiting views;
// end to end on the generated sample system; and the pictures.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <thread>

#include "External/QxHeaderView/QxDialogHeaderView.h"
#include "External/QxHeaderView/QxHeaderViewController.h"
#include "QxOptimizer/QxRoleHandler/QxRoleHandlerManager.h"
#include "VelbrinTarvonZd/QxOptimizer/QxOptimizerCells.h"
#include "VelbrinTarvonZd/QxOptimizer/QxOptimizerViewController.h"
#include "VelbrinTarvonZd/QxOptimizer/QxRoleHandlerController.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/files/rootpath.h"
#include "platform/launchservices/handlers.h"
#include "platform/ui/font_warmup.h"
#include "platform/ui/look.h"
#include "platform/ui/open_panel.h"
#include "platform/ui/popup_cell.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/window.h"
#include "platform/values/plist.h"
#include "tests/VelbrinTarvonZd/optimizer_page_steps.h"
#include "tests/support/fixture_root.h"
#include "tests/support/main_thread_bound.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"
#include "tools/samplemac/samplemac.h"

namespace {

using namespace optimizer_test;
using Page = QxRoleHandlerController;
namespace ls = vb::launchservices;

// Installed as the process-wide main bundle identifier by the fixture and by the sample-system
// test; both clear it again when they end.
const QString kApp = QStringLiteral("com.velbrin.tarvon");
// A path inside the Mac root, not on the host. Tests that compare the file's bytes pass it through
// root.host() first.
const QString kHandlersFile = QStringLiteral("/Users/tester/Library/Preferences/com.apple.LaunchServices.plist");

// One URL type that holds all the schemes, in the shape of an Info.plist. The sample-system test
// adds the identity keys to this same map before writing it out.
QVariantMap urlSchemes(const QStringList& schemes) {
    return {{"CFBundleURLTypes", QVariantList{QVariantMap{{"CFBundleURLSchemes", QVariant(schemes)}}}}};
}
// The types are declared by file extension only, so the all-types table shows them as "txt" or
// "png", while the handlers file uses identifiers such as public.plain-text.
QVariantMap extensions(const QStringList& list) {
    return {{"CFBundleDocumentTypes", QVariantList{QVariantMap{{"CFBundleTypeExtensions", QVariant(list)}}}}};
}
// One entry of the LSHandlers list. The key says whether the value is a URL scheme or a content
// type, and the id is the bundle identifier of the application chosen for it.
QVariantMap handler(const char* key, const QString& value, const QString& id) {
    return {{key, value}, {"LSHandlerRoleAll", id}};
}

// Three browsers (Beta the default), one mail program, and applications for
// a few document types: text by two (Writer the default), pictures by one,
// and a lonely type.
void plantApplications(vb::test::FixtureRoot& root) {
    const auto app = [&](const QString& path, const QString& identifier, const QVariantMap& info) {
        vb::test::AppBundleSpec spec;
        spec.identifier = identifier;
        // Becomes the end of the names on the page: "Beta Browser" with this version is shown as
        // "Beta Browser 2.0", and the search for "VIEWER 2" depends on it too.
        spec.shortVersion = "2.0";
        spec.extraInfo = info;
        root.appBundle(path, spec);
    };
    app("/Applications/Alpha Browser.app", "com.alpha.browser", urlSchemes({"http", "https"}));
    // Beta declares http alone and is still the default browser. Choosing Gamma later has to set
    // https as well, which has no entry in the planted handlers file.
    app("/Applications/Beta Browser.app", "com.beta.browser", urlSchemes({"http"}));
    app("/Applications/Gamma Browser.app", "com.gamma.browser", urlSchemes({"http", "https"}));
    app("/Applications/Post.app", "com.maker.post", urlSchemes({"mailto"}));
    app("/Applications/Editor.app", "com.maker.editor", extensions({"txt", "md"}));
    app("/Applications/Writer.app", "com.maker.writer", extensions({"txt", "rtf"}));
    app("/Applications/Viewer.app", "com.maker.viewer", extensions({"png"}));
    app("/Applications/Lonely.app", "com.maker.lonely", extensions({"zzq"}));
    // Only http, mailto and plain text get a stored default. For md, png, rtf and zzq the page has
    // to show a default of its own, which is why a test can find Viewer in the png row while the
    // stored handler for public.png is empty.
    root.plist(kHandlersFile,
               QVariantMap{{"LSHandlers",
                            QVariantList{handler("LSHandlerURLScheme", "http", "com.beta.browser"),
                                         handler("LSHandlerURLScheme", "mailto", "com.maker.post"),
                                         handler("LSHandlerContentType", "public.plain-text", "com.maker.writer")}}});
}

// Gives each test a planted root, a manual clock and a manager, but no page. Tests get the page
// from loadedPage(), or build it themselves when they need to see its first query running. The
// page is handed pointers to the manager and the header and a callback on this fixture, so it must
// be gone before the fixture is; as a local of the test body it is.
class RoleHandlerPageTest : public ::testing::Test {
protected:
    RoleHandlerPageTest() {
        vb::test::ensureGuiApp();
        vb::ui::look::install();
        vb::setMainBundleIdentifier(kApp);
        plantApplications(root);
        // Made in the body and not in the member list, so that the applications and the handlers
        // file are in place before the manager exists.
        manager = std::make_unique<QxRoleHandlerManager>();
    }
    ~RoleHandlerPageTest() override {
        // A failed ASSERT returns from the test body at once and can leave a pop-up open. Closing
        // it here keeps openMenu() from handing that menu to the next test.
        if (QMenu* menu = vb::cells::PopUpButtonCell::openMenu()) menu->close();
        vb::setMainBundleIdentifier({});
    }

    // Steps the clock and the main queue until `done` (10 s of real time at most).
    bool until(const std::function<bool()>& done) { return stepUntil(*clock, done); }
    // Wires the callback and the header before the view is shown, then steps the clock until the
    // page is at rest. The page that comes back has its default tab filled and no user action
    // counted.
    std::unique_ptr<Page> loadedPage() {
        auto page = std::make_unique<Page>(manager.get());
        page->setSendUserAction([this] { ++userActions; });
        page->setHeader(&header);
        page->view()->setFrame(QRectF(0, 0, 640, 440));
        page->view()->show();
        // Both conditions are needed: the refresh button comes back 300 ms of clock time after the
        // query has ended, so waiting for the query alone would return a page with a timer still
        // pending. EXPECT is used because ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(until([&] { return !page->isStartDefaulQuery() && page->refreshButton()->isEnabled(); }));
        return page;
    }
    // The all-types tab, its query ended.
    void showAllTypes(Page& p) {
        // Handing over the tab's button is what selects the tab. The first showing starts the
        // query, and a later one does so only if the table has no rows.
        p.displayContentChange(p.tabButton(Page::AllTypesTab));
        EXPECT_TRUE(until([&] { return !p.isStartAllQuery(); }));
    }
    static QAbstractItemModel& outline(Page& p) { return *p.roleOutlineView()->model(); }
    // Looks a type up by its key, so that tests need not rely on row order. The result is invalid
    // when no row matches, and it must be fetched again after a change of default, because the
    // list is refilled.
    static QModelIndex typeRow(Page& p, const QString& key) {
        for (int r = 0; r < outline(p).rowCount(); ++r) {
            const QModelIndex index = outline(p).index(r, 0);
            if (p.typeAt(index) && p.typeAt(index)->typeString() == key) return index;
        }
        return {};
    }
    // The cell as the column's delegate prepares it for that row, so tests check what would be
    // drawn and not just the model's text. Any column of the row will do as the index, since the
    // sibling in the wanted column is taken.
    static std::unique_ptr<vb::cells::Cell> cellAt(Page& p, const QModelIndex& index, int column) {
        auto* cells = qobject_cast<vb::cells::CellDelegate*>(p.roleOutlineView()->itemDelegateForColumn(column));
        return cells->preparedCell(index.siblingAtColumn(column));
    }
    // Through the window, as the window system delivers it.
    static void click(QWidget* viewport, QPoint at) {
        // The point arrives in viewport coordinates and is mapped to the window, so Qt itself
        // finds the widget under it. The view must have been shown, or there is no window handle
        // to click on.
        QWidget* window = viewport->window();
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, viewport->mapTo(window, at));
        // Runs what the click has queued, so callers can check the results straight away.
        QCoreApplication::processEvents();
    }
    // The types in the order the table has them now, after search and sort, and not everything the
    // query found.
    static QStringList tableTypes(Page& p) {
        QStringList out;
        for (const QxRoleHandlerTypeRef& type : p.allRoleHanderArray()) out << type->displayTypeString();
        return out;
    }
    // Gives -1 when the search has filtered the type out or it does not exist.
    static int tableRow(Page& p, const QString& shown) { return int(tableTypes(p).indexOf(shown)); }
    // Opens the handler pop-up of a table row by a click, as the user does.
    static QMenu* openPopUp(Page& p, int row) {
        // The cell must lie in the visible part of the table, because the click goes to its place
        // on screen; with long lists, scroll to the row first. Null means that no menu opened.
        QTableView* table = p.allRoleTableView();
        const QRect cell = table->visualRect(table->model()->index(row, Page::HandlerColumn));
        click(table->viewport(), cell.center());
        return vb::cells::PopUpButtonCell::openMenu();
    }
    // Separators have no text of their own, so a dash stands for them and a plain list comparison
    // also checks where they are.
    static QStringList menuTitles(QMenu* menu) {
        QStringList out;
        for (QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("—") : a->text());
        return out;
    }

    // The application object before any widget member.
    bool gui_ = (vb::test::ensureGuiApp(), true);
    // Declared ahead of the clock, the header and the manager. Members are destroyed in reverse
    // order, so the planted root outlives them.
    vb::test::FixtureRoot root;
    // Time moves only when a test advances it, which lets delays such as 199 ms and 200 ms be told
    // apart exactly.
    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>();
    // Puts the manual clock in use for as long as the fixture lives. It is built from the member
    // above, so the two must stay in this order.
    vb::ScopedClock useClock{clock};
    QxHeaderViewController header;
    std::unique_ptr<QxRoleHandlerManager> manager;
    // Counts the calls of the page's user-action callback. A change of default is expected to add
    // exactly one, while a cancelled panel or a click beside a link adds none.
    int userActions = 0;
};

// --- the default tab ------------------------------------------------------------------------

TEST_F(RoleHandlerPageTest, TheDefaultTabShowsEachTypeWithItsDefaultAndItsCandidates) {
    auto page = loadedPage();
    Page& p = *page;
    QAbstractItemModel& m = outline(p);
    // One row for browsers and one for mail; the document types belong to the other tab.
    ASSERT_EQ(m.rowCount(), 2);

    struct Row {
        QString key, title, name, path;
        // Candidates other than the default, plus a cap above and a cap below. Browsers: 3 - 1 + 2
        // = 4. Mail: 1 - 1 + 2 = 2.
        int children;
    };
    const QList<Row> rows = {
        {QxBrowsersKey, "Web Browser", "Beta Browser 2.0", "/Applications/Beta Browser.app", 4},  // 3 candidates
        {QxMailKey, "Mail Program", "Post 2.0", "/Applications/Post.app", 2},                     // just its caps
    };
    for (int i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.key.toStdString());
        const QModelIndex index = m.index(i, 0);
        // The rows that follow are compared by position, so the test stops here if the order of
        // the types is not the expected one.
        ASSERT_EQ(p.typeAt(index)->typeString(), row.key);
        EXPECT_EQ(m.index(i, Page::TitleColumn).data().toString(), row.title);
        EXPECT_EQ(m.index(i, Page::AppNameColumn).data().toString(), row.name);
        // The model's text for this column differs from what the user sees: the cell draws its own
        // link title, checked further down.
        EXPECT_EQ(m.index(i, Page::ButtonColumn).data().toString(), "Expand");
        auto name = cellAt(p, index, Page::AppNameColumn);
        // The cell carries the bundle's path inside the Mac root, not the host path.
        EXPECT_EQ(dynamic_cast<QxOptimizerTextCell&>(*name).dataValue(), row.path);
        EXPECT_FALSE(dynamic_cast<QxOptimizerTextCell&>(*name).icon().isNull());
        EXPECT_EQ(p.heightOfRowByItem(index), 32);
        ASSERT_EQ(m.rowCount(index), row.children);
        // The caps are told apart by their text: one space for the upper, two for the lower.
        EXPECT_EQ(m.index(0, Page::AppNameColumn, index).data().toString(), " ");
        EXPECT_EQ(m.index(row.children - 1, Page::AppNameColumn, index).data().toString(), "  ");
        for (int c = 0; c < row.children; ++c) {
            const QModelIndex child = m.index(c, 0, index);
            // The first and last children are thin spacers, 6 high instead of 32, and cannot be
            // selected. Code that walks the candidates has to run from 1 to the count minus 2.
            const bool cap = c == 0 || c == row.children - 1;
            EXPECT_EQ(p.heightOfRowByItem(child), cap ? 6 : 32);
            EXPECT_EQ(bool(m.flags(child) & Qt::ItemIsSelectable), !cap);
        }
        EXPECT_TRUE(m.flags(index) & Qt::ItemIsSelectable);
        // The type's link: coloured, underlined, right-aligned.
        auto link = cellAt(p, index, Page::ButtonColumn);
        auto& linkCell = dynamic_cast<QxOptimizerButtonCell&>(*link);
        ASSERT_TRUE(linkCell.hasAttributedTitle());
        EXPECT_EQ(linkCell.attributedTitle().string(), "Other applications");
        const vb::ui::TextAttributes style = linkCell.attributedTitle().attributesAt(0);
        EXPECT_EQ(style.foregroundColor, QColor::fromRgbF(85 / 255.0, 160 / 255.0, 200 / 255.0, 1.0));
        EXPECT_EQ(style.underline, true);
        EXPECT_EQ(linkCell.alignment(), vb::cells::TextAlignmentRight);
    }
    // The candidates after the default, in the list's order, each with its link.
    const QModelIndex browsers = m.index(0, 0);
    QStringList candidates;
    // Rows 1 and 2 of 4; rows 0 and 3 are the caps.
    for (int c = 1; c < 3; ++c) {
        candidates << m.index(c, Page::AppNameColumn, browsers).data().toString();
        auto link = cellAt(p, m.index(c, 0, browsers), Page::ButtonColumn);
        EXPECT_EQ(dynamic_cast<QxOptimizerButtonCell&>(*link).attributedTitle().string(), "Make Default");
    }
    // Sorted before the comparison, so the test does not fix the order in which the two other
    // browsers are listed.
    candidates.sort();
    EXPECT_EQ(candidates, (QStringList{"Alpha Browser 2.0", "Gamma Browser 2.0"}));
    // A cap has no link to click.
    EXPECT_FALSE(dynamic_cast<QxOptimizerButtonCell&>(*cellAt(p, m.index(0, 0, browsers), Page::ButtonColumn))
                     .hasAttributedTitle());
}

// Clicks go through the window and are judged by the bytes of the handlers file, the user-action
// count and the refilled list together, so a click that only looks right on screen would not pass.
TEST_F(RoleHandlerPageTest, ACandidatesLinkMakesItTheDefaultAndNothingElseDoes) {
    auto page = loadedPage();
    Page& p = *page;
    QxOptiOutlineView* list = p.roleOutlineView();
    QAbstractItemModel& m = outline(p);
    const QString file = root.host(kHandlersFile);
    // Not const, because the index is looked up again once the list has been refilled.
    QModelIndex browsers = typeRow(p, QxBrowsersKey);

    // The link of the type opens it (not the empty left part of its column).
    const QRect column = list->visualRect(browsers.siblingAtColumn(Page::ButtonColumn));
    // Four pixels from the left edge of the column, where the right-aligned link does not reach.
    click(list->viewport(), QPoint(column.x() + 4, column.center().y()));
    EXPECT_FALSE(list->isExpanded(browsers));
    // The frame of the link alone, narrower than the column's rectangle. A point 8 pixels into it
    // is certain to meet the text and not the blank space beside it.
    const QRectF link = list->frameOfOutlineCellAtRow(browsers);
    click(list->viewport(), QPoint(int(link.x() + 8), int(link.center().y())));
    ASSERT_TRUE(list->isExpanded(browsers));

    // Caps and the type row's empty link part change nothing.
    const QByteArray before = bytesOf(file);
    for (int c : {0, m.rowCount(browsers) - 1})
        click(list->viewport(), list->visualRect(m.index(c, Page::ButtonColumn, browsers)).center());
    // The same blank spot as before, now with the row open: it must neither write a default nor
    // count as a user action.
    click(list->viewport(), QPoint(column.x() + 4, column.center().y()));
    EXPECT_EQ(bytesOf(file), before);
    EXPECT_EQ(userActions, 0);

    // A candidate's link: the default for http and https, row deselected,
    // list refilled with it on the type's row, one user action.
    int gamma = -1;
    for (int c = 1; c < m.rowCount(browsers) - 1; ++c)
        if (m.index(c, Page::AppNameColumn, browsers).data().toString().startsWith("Gamma")) gamma = c;
    // Without this stop, -1 would give an invalid index and the click would land on an empty
    // rectangle.
    ASSERT_GE(gamma, 0);
    const QModelIndex candidate = m.index(gamma, Page::ButtonColumn, browsers);
    // Selected by hand first; otherwise the later check that no row is selected would hold without
    // the page having done anything.
    list->selectionModel()->select(candidate, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    click(list->viewport(), list->visualRect(candidate).center());
    EXPECT_EQ(userActions, 1);
    // Both schemes are asked because a browser stands for the pair. Before the click only http had
    // an entry, and it named Beta.
    EXPECT_EQ(ls::defaultHandlerForURLScheme("http"), "com.gamma.browser");
    EXPECT_EQ(ls::defaultHandlerForURLScheme("https"), "com.gamma.browser");
    EXPECT_TRUE(list->selectionModel()->selectedRows().isEmpty());
    // The refill may have replaced the rows, so the old index is not used again. The row must also
    // have stayed open, which the check on isExpanded covers.
    browsers = typeRow(p, QxBrowsersKey);
    EXPECT_EQ(m.index(browsers.row(), Page::AppNameColumn).data().toString(), "Gamma Browser 2.0");
    EXPECT_TRUE(list->isExpanded(browsers));
    QStringList rest;
    for (int c = 1; c < m.rowCount(browsers) - 1; ++c)
        rest << m.index(c, Page::AppNameColumn, browsers).data().toString();
    // The old default takes its place among the candidates, and the new one leaves them because it
    // now stands on the type's own row.
    EXPECT_TRUE(rest.contains("Beta Browser 2.0")) << rest.join(", ").toStdString();
    EXPECT_FALSE(rest.contains("Gamma Browser 2.0"));
}

TEST_F(RoleHandlerPageTest, ThePreviewShowsTheSelectedRowsApplication) {
    auto page = loadedPage();
    Page& p = *page;
    QxOptiOutlineView* list = p.roleOutlineView();
    // With no row selected there is nothing to preview.
    EXPECT_TRUE(p.quickLookPathArray().isEmpty());
    const QModelIndex browsers = typeRow(p, QxBrowsersKey);
    list->setExpanded(browsers, true);
    const auto select = [&](const QModelIndex& index) {
        list->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    };
    select(browsers);
    ASSERT_EQ(p.quickLookPathArray().size(), 1);
    // The preview is named after the bundle's folder, extension included, and not after the "Beta
    // Browser 2.0" of the row.
    EXPECT_EQ(p.quickLookPathArray().first().cellName(), "Beta Browser.app");
    // Row 1 is the first one below the upper cap. Whether that is Alpha or Gamma is left open, so
    // the expected name comes from the candidate's own path.
    const QModelIndex candidate = outline(p).index(1, 0, browsers);
    select(candidate);
    ASSERT_EQ(p.quickLookPathArray().size(), 1);
    EXPECT_EQ(p.quickLookPathArray().first().cellName(), p.candidateAt(candidate)->path().section('/', -1));
}

// --- the all-types tab ----------------------------------------------------------------------

TEST_F(RoleHandlerPageTest, SearchAndBothSortsOfTheAllTypesTable) {
    auto page = loadedPage();
    Page& p = *page;
    showAllTypes(p);
    const QStringList all = tableTypes(p);
    // Six declared extensions give five types, because Editor and Writer both declare txt. URL
    // schemes do not appear in this table.
    ASSERT_EQ(all.size(), 5) << all.join(" | ").toStdString();  // md, png, rtf, txt, zzq
    struct Search {
        const char* text;
        QStringList types;
    };
    // Text of spaces only counts as no search. Other text is matched without regard to case,
    // against the shown type or the default application's name with its version: "VIEWER 2" finds
    // png through "Viewer 2.0".
    const QList<Search> searches = {
        {"   ", all},          {"tx", {"txt"}},
        {"TXT", {"txt"}},      {"writer", {"rtf", "txt"}},  // the types whose default it is
        {"VIEWER 2", {"png"}}, {"nothing here", {}},
    };
    for (const Search& s : searches) {
        SCOPED_TRACE(s.text);
        p.searchField()->setText(s.text);
        EXPECT_EQ(tableTypes(p), s.types);
        // The array and the table's model have to shrink and grow together, because rows are used
        // as positions in the array.
        EXPECT_EQ(p.allRoleTableView()->model()->rowCount(), s.types.size());
    }
    p.searchField()->clear();
    EXPECT_EQ(tableTypes(p), (QStringList{"md", "png", "rtf", "txt", "zzq"}));
    // Emitting the header's signal does the work of a click. The table starts out ordered by type,
    // so a click on that same column reverses it.
    p.allRoleTableView()->horizontalHeader()->sectionClicked(Page::RoleTypeColumn);
    EXPECT_EQ(tableTypes(p), (QStringList{"zzq", "txt", "rtf", "png", "md"}));
    // By the default application: Editor (md), Lonely (zzq), Viewer (png), Writer (rtf, txt).
    p.allRoleTableView()->horizontalHeader()->sectionClicked(Page::HandlerColumn);
    EXPECT_EQ(p.sortColumn(), Page::HandlerColumn);
    // Types with the same default keep their own order by name: rtf comes before txt under Writer.
    EXPECT_EQ(tableTypes(p), (QStringList{"md", "zzq", "png", "rtf", "txt"}));
    p.allRoleTableView()->horizontalHeader()->sectionClicked(Page::HandlerColumn);
    // Only the applications are reversed, to Writer, Viewer, Lonely, Editor. Within Writer rtf
    // still precedes txt, so this is not the previous list read backwards.
    EXPECT_EQ(tableTypes(p).mid(0, 3), (QStringList{"rtf", "txt", "png"}));
    EXPECT_EQ(tableTypes(p).last(), "md");
    EXPECT_EQ(p.allRoleTableView()->model()->index(0, Page::RoleTypeColumn).data().toString(), "rtf");
}

TEST_F(RoleHandlerPageTest, ThePopUpListsTheCandidatesOfItsOwnRowAndActsOnIt) {
    auto page = loadedPage();
    Page& p = *page;
    showAllTypes(p);
    QTableView* table = p.allRoleTableView();

    // The items, as the notice fills the cell, read from the open menu.
    struct Case {
        const char* type;
        QStringList menu;
    };
    const QList<Case> cases = {
        // Two candidates: the default is the face; the candidates, a separator, the chooser.
        {"txt", {"Writer 2.0", "Editor 2.0", "—", "Other Application…"}},
        // One candidate: no face item, no separator.
        {"zzq", {"Lonely 2.0", "Other Application…"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        QMenu* menu = openPopUp(p, tableRow(p, c.type));
        ASSERT_TRUE(menu);
        EXPECT_EQ(menuTitles(menu), c.menu);
        // Each action leads back to a menu item with a tag. Tags from 0 up are positions in the
        // type's candidate list, and -1 marks the entry that opens the chooser.
        const vb::cells::MenuItem* chooser = vb::cells::menuItemOf(menu->actions().last());
        ASSERT_TRUE(chooser);
        EXPECT_EQ(chooser->tag, -1);
        if (QString(c.type) == "txt") {
            EXPECT_EQ(vb::cells::menuItemOf(menu->actions().at(0))->tag, 0);
            EXPECT_EQ(vb::cells::menuItemOf(menu->actions().at(1))->tag, 1);
        }
        // Closed before the next round, so that openMenu() cannot return this menu again.
        menu->close();
    }

    // Row A selected, the pop-up opened on row B: B's menu, B changed.
    table->selectRow(tableRow(p, "png"));
    QMenu* menu = openPopUp(p, tableRow(p, "txt"));
    ASSERT_TRUE(menu);
    EXPECT_EQ(menuTitles(menu).first(), "Writer 2.0");
    menu->actions().at(1)->trigger();  // Editor
    menu->close();
    EXPECT_EQ(userActions, 1);
    EXPECT_EQ(ls::defaultHandlerForContentType("public.plain-text"), "com.maker.editor");
    // Viewer is what the page shows for png, yet nothing is stored for it. The empty answer shows
    // that the choice made in the txt row wrote nothing for the selected one.
    EXPECT_EQ(ls::defaultHandlerForContentType("public.png"), "");
    const QxRoleHandlerTypeRef txt = p.allRoleHanderArray().at(tableRow(p, "txt"));
    EXPECT_EQ(txt->curDefaultItem()->bundleID(), "com.maker.editor");

    // "Other Application…" with the panel cancelled: nothing.
    const QByteArray before = bytesOf(root.host(kHandlersFile));
    menu = openPopUp(p, tableRow(p, "png"));
    ASSERT_TRUE(menu);
    menu->actions().last()->trigger();
    menu->close();
    // Triggering the entry returns while the panel is still open, which is why the test can
    // inspect it and then reject it.
    ASSERT_TRUE(p.openPanel());
    EXPECT_EQ(p.openPanel()->dialog()->directory().absolutePath(), QDir(root.host("/Applications")).absolutePath());
    // A Mac application is a folder, so the panel offers folders and no plain files. That lets an
    // ordinary folder through, and chooseApplication() has to sort it out.
    EXPECT_TRUE(p.openPanel()->canChooseDirectories());
    EXPECT_FALSE(p.openPanel()->canChooseFiles());
    p.openPanel()->dialog()->reject();
    // Gives anything queued by the rejection a chance to run before the file is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(bytesOf(root.host(kHandlersFile)), before);
    EXPECT_EQ(userActions, 1);

    // A chosen folder that is no application is refused in the header bar.
    const QxRoleHandlerTypeRef png = p.allRoleHanderArray().at(tableRow(p, "png"));
    root.file("/Applications/Stuff/readme.txt", 4);
    // Two different refusals: a folder that exists but is no application, and an application's
    // name with nothing behind it. The method is called directly, without the panel.
    for (const QString& path : {QStringLiteral("/Applications/Stuff"), QStringLiteral("/Applications/Missing.app")}) {
        SCOPED_TRACE(path.toStdString());
        // Remembered so that the second round has to bring up a notice of its own; the one left
        // from the first round would not satisfy the check.
        const QxHeaderView* shownBefore = header.currentHeaderView();
        p.chooseApplication(png, path);
        ASSERT_TRUE(header.currentHeaderView());
        EXPECT_NE(header.currentHeaderView(), shownBefore);
        EXPECT_STREQ(header.currentHeaderView()->metaObject()->className(), "QxDialogHeaderView");
    }
    EXPECT_EQ(bytesOf(root.host(kHandlersFile)), before);
    // The refused paths were not added to the candidates either: Viewer is still the only one.
    EXPECT_EQ(png->allRoleHanlderArray().size(), 1);
    // An application bundle is added and made the default.
    p.chooseApplication(png, "/Applications/Editor.app");
    // Editor declares txt and md but not png. A bundle picked by hand is accepted all the same,
    // joins the candidates and becomes the default in one step.
    EXPECT_EQ(png->curDefaultItem()->bundleID(), "com.maker.editor");
    EXPECT_EQ(ls::defaultHandlerForContentType("public.png"), "com.maker.editor");
}

// The page is built here without loadedPage(), which would run past the states to be checked: the
// query just begun, the pause before the indicator turns and the pause before refreshing is
// allowed again.
TEST_F(RoleHandlerPageTest, TabsStartTheirQueryOnlyWhenNeededAndTheWaitingViewsFollowTheClock) {
    auto page = std::make_unique<Page>(manager.get());
    Page& p = *page;
    p.view()->setFrame(QRectF(0, 0, 640, 440));
    p.view()->show();
    // Loaded: the default query runs, its list gives the waiting view room.
    EXPECT_TRUE(p.isStartDefaulQuery());
    EXPECT_FALSE(p.refreshButton()->isEnabled());
    EXPECT_TRUE(p.waitingView(Page::DefaultTab)->isVisible());
    // The tab's full height, against which the list is measured: 36 less while the waiting view
    // shows, and the whole of it again at the end.
    const int listHeight = p.tabView(Page::DefaultTab)->frame().height();
    EXPECT_EQ(p.listView(Page::DefaultTab)->height(), listHeight - 36);
    // The indicator starts exactly 200 ms after the query does: still at 199, turning at 199 + 1.
    // A query that ends sooner does not set it turning.
    clock->advance(std::chrono::milliseconds(199));
    EXPECT_FALSE(p.isIndicatorAnimating(Page::DefaultTab));
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(p.isIndicatorAnimating(Page::DefaultTab));
    ASSERT_TRUE(until([&] { return !p.isStartDefaulQuery(); }));
    EXPECT_TRUE(p.waitingView(Page::DefaultTab)->isHidden());
    EXPECT_FALSE(p.isIndicatorAnimating(Page::DefaultTab));
    // The end of the query does not release the button by itself; that takes another 300 ms on the
    // clock.
    EXPECT_FALSE(p.refreshButton()->isEnabled());
    clock->advance(std::chrono::milliseconds(300));
    EXPECT_TRUE(p.refreshButton()->isEnabled());
    ASSERT_TRUE(until([&] { return p.listView(Page::DefaultTab)->height() == listHeight; }));

    // The all-types tab: its first showing starts its query.
    p.displayContentChange(p.tabButton(Page::AllTypesTab));
    // The flag is up as soon as the tab is switched, and the search field stays visible but
    // disabled while the rows are being gathered.
    EXPECT_TRUE(p.isStartAllQuery());
    EXPECT_FALSE(p.searchField()->isEnabled());
    EXPECT_TRUE(p.searchField()->isVisible());
    // Back and forth while it runs starts nothing more.
    p.displayContentChange(p.tabButton(Page::DefaultTab));
    // The one button serves whichever tab is shown: enabled over the idle default tab, disabled
    // again over the tab whose query is still running.
    EXPECT_TRUE(p.refreshButton()->isEnabled());
    p.displayContentChange(p.tabButton(Page::AllTypesTab));
    EXPECT_FALSE(p.refreshButton()->isEnabled());
    ASSERT_TRUE(until([&] { return !p.isStartAllQuery(); }));
    EXPECT_EQ(p.allRoleHanderArray().size(), 5);
    // Shown again with rows: no query; with the search leaving none: a new one.
    p.displayContentChange(p.tabButton(Page::DefaultTab));
    p.displayContentChange(p.tabButton(Page::AllTypesTab));
    EXPECT_FALSE(p.isStartAllQuery());
    // What counts is the rows shown, not whether a query has ever run. A search that matches
    // nothing leaves the table empty, so the next showing queries again.
    p.searchField()->setText("nothing here");
    p.displayContentChange(p.tabButton(Page::DefaultTab));
    p.displayContentChange(p.tabButton(Page::AllTypesTab));
    EXPECT_TRUE(p.isStartAllQuery());
    ASSERT_TRUE(until([&] { return !p.isStartAllQuery(); }));
}

// Calls progressValue() from threads of its own and joins them before looking at the bar. Nothing
// may change until the main thread handles its events, because widgets belong to that thread.
TEST_F(RoleHandlerPageTest, ProgressFromTheQueryThreadIsShownOnTheMainThread) {
    auto page = loadedPage();
    Page& p = *page;
    QProgressBar* bar = p.progressIndicator(Page::AllTypesTab);
    std::thread worker([&p] { EXPECT_FALSE(p.progressValue(0.25f)); });
    worker.join();
    // The worker has finished, yet its value is still waiting in the main thread's queue.
    EXPECT_EQ(bar->value(), 0);
    QCoreApplication::processEvents();
    // The bar runs from 0 to 1000, so 0.25 becomes 250.
    EXPECT_EQ(bar->value(), 250);
    EXPECT_FALSE(p.isIndicatorAnimating(Page::AllTypesTab));
    // 1.0: the bar turns while the manager builds its lists.
    std::thread last([&p] { p.progressValue(1.0f); });
    last.join();
    QCoreApplication::processEvents();
    // Qt draws a bar whose minimum and maximum are both 0 as busy, without a value.
    EXPECT_EQ(bar->maximum(), 0);
    EXPECT_TRUE(p.isIndicatorAnimating(Page::AllTypesTab));
    // A query starts the bar over, determinate at 0.
    p.displayContentChange(p.tabButton(Page::AllTypesTab));
    // The new query has to undo the busy state left by the 1.0 above; otherwise its progress would
    // have no range to be shown in.
    EXPECT_EQ(bar->maximum(), 1000);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_FALSE(p.isIndicatorAnimating(Page::AllTypesTab));
    ASSERT_TRUE(until([&] { return !p.isStartAllQuery(); }));
}

// --- end to end on the sample system --------------------------------------------------------

// Every file under a folder with its bytes.
QMap<QString, QByteArray> treeOf(const QString& folder) {
    // Hidden and system files are included, so a stray dot file is noticed. Only files are
    // recorded, not empty folders.
    QMap<QString, QByteArray> out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out.insert(path, bytesOf(path));
    }
    return out;
}

// Drives the page inside its real parent controller on a generated system, changes one default in
// each tab, and then compares every file before and after. The handlers file must be the only
// difference.
TEST(RoleHandlerPageSample, DefaultsOfTheSampleSystemChangeOnlyInTheHandlersFile) {
    vb::test::ensureGuiApp();
    vb::ui::look::install();
    vb::setMainBundleIdentifier(kApp);
    // One folder for the Mac system and two that start empty and must stay so; they catch anything
    // written to the host user's home or settings.
    QTemporaryDir dir, home, xdg;
    vb::samplemac::Options options;
    options.root = dir.path();
    ASSERT_TRUE(vb::samplemac::generate(options).ok());
    // From here on, Mac paths lead into the generated system. It has to come before the first
    // hostPath() call below.
    vb::root::ScopedRoot scope(dir.path(), options.login);
    // A second browser beside the sample's own.
    {
        const QString bundle = vb::root::hostPath("/Applications/Other Browser.app");
        ASSERT_TRUE(QDir().mkpath(bundle + "/Contents/MacOS"));
        QVariantMap info = urlSchemes({"http", "https"});
        info.insert({{"CFBundleIdentifier", "org.example.otherbrowser"},
                     {"CFBundleExecutable", "Other Browser"},
                     {"CFBundlePackageType", "APPL"},
                     {"CFBundleShortVersionString", "3.1"}});
        // The two files are closed, and so written out, at the end of this block, ahead of the
        // first snapshot of the tree.
        QFile plist(bundle + "/Contents/Info.plist");
        ASSERT_TRUE(plist.open(QIODevice::WriteOnly));
        plist.write(vb::writePlist(info, vb::PlistFormat::Xml, vb::kOwnPlistBound));
        QFile program(bundle + "/Contents/MacOS/Other Browser");
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        program.write("#!/bin/sh\n");
    }
    // Kept to be put back at the end, since the environment is shared with the tests that run
    // after this one.
    const QByteArray oldHome = qgetenv("HOME"), oldXdg = qgetenv("XDG_CONFIG_HOME"), oldData = qgetenv("XDG_DATA_HOME");
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", xdg.path().toUtf8());
    qputenv("XDG_DATA_HOME", (xdg.path() + "/data").toUtf8());
    auto clock = std::make_shared<vb::ManualClock>();
    vb::ScopedClock useClock(clock);
    const auto until = [&](const std::function<bool()>& done) {
        return stepUntil(*clock, done, std::chrono::seconds(20));
    };
    const QString handlersFile =
        vb::root::hostPath(vb::root::macHome() + "/Library/Preferences/com.apple.LaunchServices.plist");
    // Taken once the second browser is in place and before the manager is made, so the browser's
    // files do not count as changes but the manager's would.
    const QMap<QString, QByteArray> before = treeOf(dir.path());

    QxRoleHandlerManager manager;
    // The file lies in a folder that has to be empty at the end, so the test also shows that using
    // the page stores no preferences.
    vb::UserDefaults defaults(kApp, xdg.path() + "/test-defaults.plist");
    {
        // Lives only in this block. Whatever it might write while being destroyed happens before
        // the second snapshot and is therefore seen.
        QxOptimizerViewController optimizer(nullptr, defaults);
        optimizer.setRoleHandlerManager(&manager);
        optimizer.view()->setFrame(QRectF(0, 0, 760, 560));
        optimizer.view()->show();
        optimizer.showDefaultAppView(nullptr);
        Page& p = *optimizer.roleHandlerPage();
        int actions = 0;
        p.setSendUserAction([&] { ++actions; });
        ASSERT_TRUE(until([&] { return !p.isStartDefaulQuery(); }));
        QAbstractItemModel& m = *p.roleOutlineView()->model();
        ASSERT_EQ(m.rowCount(), 2);
        // Only the first word is compared, which leaves the sample applications' versions free to
        // change.
        EXPECT_EQ(m.index(0, Page::AppNameColumn).data().toString().section(' ', 0, 0), "Safari");
        EXPECT_EQ(m.index(1, Page::AppNameColumn).data().toString().section(' ', 0, 0), "Mail");

        // Another browser through its link.
        const QModelIndex browsers = m.index(0, 0);
        p.roleOutlineView()->setExpanded(browsers, true);
        // The second browser between its two caps; the default itself is on the row above.
        ASSERT_EQ(m.rowCount(browsers), 3);
        const QModelIndex other = m.index(1, Page::ButtonColumn, browsers);
        ASSERT_EQ(p.candidateAt(other)->bundleID(), "org.example.otherbrowser");
        QTest::mouseClick(p.roleOutlineView()->viewport(), Qt::LeftButton, {},
                          p.roleOutlineView()->visualRect(other).center());
        EXPECT_EQ(actions, 1);
        EXPECT_EQ(ls::defaultHandlerForURLScheme("http"), "org.example.otherbrowser");
        EXPECT_EQ(ls::defaultHandlerForURLScheme("https"), "org.example.otherbrowser");

        // A content type through its pop-up: its identifier is written.
        p.displayContentChange(p.tabButton(Page::AllTypesTab));
        ASSERT_TRUE(until([&] { return !p.isStartAllQuery(); }));
        p.searchField()->setText("rtf");
        ASSERT_GE(p.allRoleHanderArray().size(), 1);
        const QxRoleHandlerTypeRef rtf = p.allRoleHanderArray().first();
        // A second candidate is needed, because the test goes on to choose one that is not the
        // current default.
        ASSERT_GE(rtf->allRoleHanlderArray().size(), 2);
        QTableView* table = p.allRoleTableView();
        QTest::mouseClick(
            table->window()->windowHandle(), Qt::LeftButton, {},
            table->viewport()->mapTo(table->window(),
                                     table->visualRect(table->model()->index(0, Page::HandlerColumn)).center()));
        QMenu* menu = vb::cells::PopUpButtonCell::openMenu();
        ASSERT_TRUE(menu);
        const QString current = rtf->curDefaultItem()->bundleID();
        // The loop does not stop at the first match, so the last candidate that differs from the
        // default is taken. Tags below 0, such as the chooser's, are skipped, and value() gives an
        // empty reference for a position outside the list.
        QAction* another = nullptr;
        for (QAction* a : menu->actions())
            if (const vb::cells::MenuItem* item = vb::cells::menuItemOf(a); item && item->tag >= 0) {
                const QxRoleHandlerItemRef candidate = rtf->allRoleHanlderArray().value(item->tag);
                if (candidate && candidate->bundleID() != current) another = a;
            }
        ASSERT_TRUE(another);
        // Read before the trigger, while the tag still refers to the list the menu was built from.
        const QString chosen = rtf->allRoleHanlderArray().value(vb::cells::menuItemOf(another)->tag)->bundleID();
        another->trigger();
        menu->close();
        EXPECT_EQ(actions, 2);
        // The handler is asked for by the type's own identifier, not by the "rtf" typed into the
        // search field.
        EXPECT_EQ(ls::defaultHandlerForContentType(rtf->typeString()), chosen);
    }

    // Nothing but the handlers file changed, under the root or in HOME and XDG.
    const QMap<QString, QByteArray> after = treeOf(dir.path());
    // Collects files that were changed, added or removed. A file missing from the first snapshot
    // is compared with "<new>", so even an empty new file is reported; the second loop finds those
    // that have gone.
    QStringList changed;
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (before.value(it.key(), QByteArray("<new>")) != it.value()) changed << it.key();
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (!after.contains(it.key())) changed << it.key();
    EXPECT_EQ(changed, QStringList{handlersFile});
    EXPECT_TRUE(treeOf(home.path()).isEmpty());
    EXPECT_TRUE(treeOf(xdg.path()).isEmpty()) << treeOf(xdg.path()).keys().join(", ").toStdString();
    qputenv("HOME", oldHome);
    // A variable that was not set comes back as a null array and is removed again; setting it to
    // an empty text would not be the same state.
    oldXdg.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", oldXdg);
    oldData.isNull() ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", oldData);
    vb::setMainBundleIdentifier({});
}

// --- at the size users have ------------------------------------------------------------------

// 5,000 applications, each declaring one extension of a shared pool of 200
// and one of its own (5,200 types): no step of the page (the default tab
// shown, the all-types query's end, a search keystroke, a sort, a page
// scrolled, a tab switched, a default chosen in a pop-up) holds the main
// thread long, in its own processor time while work queued for it waited.
TEST_F(RoleHandlerPageTest, FiveThousandApplicationsHoldTheMainThreadBrieflyInEachStep) {
    for (int i = 0; i < 5000; ++i) {
        vb::test::AppBundleSpec spec;
        spec.identifier = QStringLiteral("org.many.app%1").arg(i);
        // Application 212 gets "pool012", from 212 % 200 padded to three digits, and "own212".
        // Each pool type is thus shared by 5000 / 200 = 25 applications.
        spec.extraInfo = extensions(
            {QStringLiteral("pool%1").arg(i % 200, 3, 10, QLatin1Char('0')), QStringLiteral("own%1").arg(i)});
        root.appBundle(QStringLiteral("/Applications/Many/App %1.app").arg(i), spec);
    }
    // Queries over thousands of applications take longer than the other tests' limit.
    constexpr std::chrono::seconds kLimit(300);
    // The face's files loaded off the main thread, as the application does at start-up.
    std::thread(vb::ui::look::prepareFonts).join();
    // Started only after the bundles are written and the fonts loaded, so neither counts. Each
    // setStep() names the work that follows it, up to the next call.
    vb::test::MainThreadProbe probe;
    probe.setStep(QStringLiteral("default tab shown"));
    // Declared before the window that shows it, so the window is destroyed first.
    Page p(manager.get());
    p.setSendUserAction([this] { ++userActions; });
    p.setHeader(&header);
    PageWindow window(p, QRectF(0, 0, 640, 440));
    ASSERT_TRUE(stepUntil(
        *clock, [&] { return !p.isStartDefaulQuery() && p.refreshButton()->isEnabled(); }, kLimit));
    // Drawing right after each action puts the cost of painting into the same step.
    drawNow(*p.roleOutlineView());
    probe.setStep(QStringLiteral("all types queried"));
    p.displayContentChange(p.tabButton(Page::AllTypesTab));
    ASSERT_TRUE(stepUntil(
        *clock, [&] { return !p.isStartAllQuery(); }, kLimit));
    // At least 5,200, because the fixture's own five types are in the table as well.
    ASSERT_GE(p.allRoleHanderArray().size(), 5200);
    QTableView* table = p.allRoleTableView();
    drawNow(*table);
    probe.setStep(QStringLiteral("search keystrokes"));
    // Typed one growing text at a time, then cleared, so the full list is also filtered back in.
    for (const char* text : {"p", "po", "pool1", "pool12", ""}) {
        p.searchField()->setText(QString::fromLatin1(text));
        drawNow(*table);
    }
    EXPECT_EQ(p.allRoleHanderArray().size(), tableTypes(p).size());
    probe.setStep(QStringLiteral("sorts"));
    // Each column twice: the first click orders by it, the second turns the order round.
    for (int column :
         {int(Page::HandlerColumn), int(Page::HandlerColumn), int(Page::RoleTypeColumn), int(Page::RoleTypeColumn)}) {
        table->horizontalHeader()->sectionClicked(column);
        drawNow(*table);
    }
    probe.setStep(QStringLiteral("scroll"));
    scrollThrough(*table);
    probe.setStep(QStringLiteral("tabs switched"));
    p.displayContentChange(p.tabButton(Page::DefaultTab));
    drawNow(*p.roleOutlineView());
    p.displayContentChange(p.tabButton(Page::AllTypesTab));
    drawNow(*table);
    // A type of the shared pool: 25 candidates in its pop-up.
    probe.setStep(QStringLiteral("default chosen"));
    // Looked up after the sorts and the search are done, since the position is only good for the
    // present order.
    const int pooled = tableRow(p, QStringLiteral("pool012"));
    ASSERT_GE(pooled, 0);
    // The pop-up is opened by a click at the row's place on screen, so among thousands of rows
    // this one has to be brought into view first.
    table->scrollTo(table->model()->index(pooled, 0));
    drawNow(*table);
    QMenu* menu = openPopUp(p, pooled);
    ASSERT_TRUE(menu);
    ASSERT_GE(menu->actions().size(), 25);
    // The first entry is the present default, so the third is a real change and must count as one
    // user action.
    menu->actions().at(2)->trigger();
    menu->close();
    drawNow(*table);
    EXPECT_EQ(userActions, 1);
    vb::test::expectNoStepHeldTheMainThread(probe.finish());
}

// --- pictures ------------------------------------------------------------------------------------

// A page whose all-types query, when asked, never reports its end: the
// progress picture does not depend on how fast the query runs.
class ShotPage : public Page {
public:
    using Page::Page;
    // The end of the default tab's query is still passed on, so the steps that wait for it can
    // finish. Only the all-types tab is held back, and only once the flag is set.
    void queryEnded(int tab) override {
        if (tab != AllTypesTab || !holdAllTypes) Page::queryEnded(tab);
    }
    // Off at first, so the page behaves like any other in the remaining pictures.
    bool holdAllTypes = false;
};

QWidget* roleStage() { return pageStage<ShotPage, QxRoleHandlerManager>(); }
// Finds the page by its object name at any depth below the stage; null if there is none.
Page* pageOf(QWidget* stage) { return stage->findChild<Page*>("page"); }

void registerShots() {
    // Keeps a second call from registering the same pictures again.
    static bool done = false;
    if (done) return;
    done = true;
    // Brings the page to rest on the default tab, with the refresh button enabled again, so that
    // the picture does not catch it in between.
    const auto queried = [](QWidget* w, vb::ManualClock& clock) {
        Page* p = pageOf(w);
        stepUntil(clock, [&] { return !p->isStartDefaulQuery() && p->refreshButton()->isEnabled(); });
    };
    // Holds its own copy of the step before it. The registered steps are kept after this function
    // has returned, so a reference to a local would dangle.
    const auto allTypes = [queried](QWidget* w, vb::ManualClock& clock) {
        queried(w, clock);
        Page* p = pageOf(w);
        p->displayContentChange(p->tabButton(Page::AllTypesTab));
        // Also waits for the refresh button, unlike the fixture's showAllTypes(), because the
        // button is part of the picture.
        stepUntil(clock, [&] { return !p->isStartAllQuery() && p->refreshButton()->isEnabled(); });
    };
    vb::ui::registerShot(
        {"optimizer-defaultapps",
         roleStage,
         {{"waiting", [](QWidget*, vb::ManualClock& clock) { clock.advance(std::chrono::milliseconds(200)); }},
          {"collapsed", queried},
          {"expanded",
           [queried](QWidget* w, vb::ManualClock& clock) {
               queried(w, clock);
               Page* p = pageOf(w);
               const QModelIndex browsers = p->roleOutlineView()->model()->index(0, 0);
               p->roleOutlineView()->setExpanded(browsers, true);
               p->roleOutlineView()->setExpanded(p->roleOutlineView()->model()->index(1, 0), true);
           }},
          {"alltypes-progress",
           [queried](QWidget* w, vb::ManualClock& clock) {
               queried(w, clock);
               Page* p = pageOf(w);
               // Must be set before the tab is switched, because the switch starts the query whose
               // end is to be held back.
               static_cast<ShotPage*>(p)->holdAllTypes = true;
               p->displayContentChange(p->tabButton(Page::AllTypesTab));
               // The query's last progress (1.0) in, then the bar as a query half way shows it.
               stepUntil(clock, [p] { return p->isIndicatorAnimating(Page::AllTypesTab); });
               // The last progress report has left the bar busy with a maximum of 0. Its range is
               // restored first, and then 500 of 1000 gives the same half-filled bar on every run.
               p->progressIndicator(Page::AllTypesTab)->setRange(0, 1000);
               p->progressIndicator(Page::AllTypesTab)->setValue(500);
           }},
          {"alltypes-list", allTypes},
          {"alltypes-popup", [allTypes](QWidget* w, vb::ManualClock& clock) {
               allTypes(w, clock);
               Page* p = pageOf(w);
               QTableView* table = p->allRoleTableView();
               // Found by its shown text, so the picture does not depend on the row's position.
               // The planted applications must include a txt type.
               const int row = int(p->allRoleHanderArray().indexOf(
                   *std::find_if(p->allRoleHanderArray().cbegin(), p->allRoleHanderArray().cend(),
                                 [](const QxRoleHandlerTypeRef& t) { return t->displayTypeString() == "txt"; })));
               QTest::mouseClick(
                   table->window()->windowHandle(), Qt::LeftButton, {},
                   table->viewport()->mapTo(
                       table->window(), table->visualRect(table->model()->index(row, Page::HandlerColumn)).center()));
               // The open menu is the picture's part under its row.
               if (QMenu* menu = vb::cells::PopUpButtonCell::openMenu()) {
                   // The menu is a window of its own and would be absent from a picture of the
                   // stage, so its image is laid over the stage as a label.
                   auto* shot = new QLabel(w);
                   shot->setPixmap(QPixmap::fromImage(vb::ui::renderWidget(menu, 1.0)));
                   const QRect cell = table->visualRect(table->model()->index(row, Page::HandlerColumn));
                   const QPoint at = table->viewport()->mapTo(w, cell.bottomLeft());
                   // The size is asked of the menu while it is still open; it is closed only once
                   // the label is in place.
                   shot->setGeometry(QRect(at, menu->sizeHint()));
                   shot->show();
                   shot->raise();
                   menu->close();
               }
           }}}});
}

TEST_F(RoleHandlerPageTest, PicturesMatchTheirReferences) {
    registerShots();
    // Six pictures: waiting, collapsed, expanded, alltypes-progress, alltypes-list and
    // alltypes-popup. Adding a state above means raising this number.
    expectPicturesMatch(QStringLiteral("optimizer-defaultapps*"), 6, QStringLiteral("optimizer/defaultapps"));
}

}  // namespace
