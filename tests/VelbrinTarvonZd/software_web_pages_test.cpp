// The software centre's web pages: the discount page with its detail web view
// over a scripted discount manager, and the recommendation page, both on fake
// web panes; with their pictures (tests/references/software/web).

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QUrlQuery>
#include <QWheelEvent>

#include "QxSoftware/QxSoftCenter/Model/QxDiscountManager.h"
#include "QxSoftware/QxSoftCenter/Model/QxIconHelper.h"
#include "QxSoftware/QxSoftCenter/Model/QxWebQuery.h"
#include "VelbrinTarvonZd/QxSoftware/Discount/QxWebView.h"
#include "VelbrinTarvonZd/QxSoftware/Home/QxSoftwareHomeViewController.h"
#include "VelbrinTarvonZd/QxSoftware/QxRecommendViewController.h"
#include "VelbrinTarvonZd/QxSoftware/QxSoftwareDiscountViewController.h"
#include "VelbrinTarvonZd/QxSoftware/QxSoftwareViewController.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxContainerView.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareCells.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareControls.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareWeb.h"
#include "outside/QxGame/QxWebDataCache.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "outside/QxUtility/QxReachabilityManager.h"
#include "platform/bundles/resources.h"
#include "platform/dispatch/clock.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/cells.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/touch.h"
#include "platform/web/fake_web_pane.h"
#include "platform/workspace/workspace.h"
#include "tests/VelbrinTarvonZd/software_home_fixture.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"
#include "tests/support/wait.h"

using namespace std::chrono_literals;

namespace {

using Page = QxSoftwareDiscountViewController;
using vb::web::FakeWebPane;

// Both the expected texts and the pages' own lookups go by this bundle identifier: text() passes
// it directly, and the fixture sets it as the main bundle for the length of each test.
const QString kApp = QStringLiteral("com.velbrin.tarvon");

// Expected labels are looked up by key instead of being spelled out, so a changed wording in the
// string table doesn't break a test, while a page that uses the wrong key still does.
QString text(const char* key) { return vb::localString(QLatin1String(key), kApp); }

// A fake pane that shows the HTML a test gives for each address, so that
// pictures have a page in them.
class PicturePane : public FakeWebPane {
public:
    // The browser starts without a parent and is held by a QPointer. If a view that has taken it
    // in as a child deletes it first, the pointer turns null and the delete in the destructor does
    // nothing.
    PicturePane() : browser_(new QTextBrowser) { browser_->setFrameShape(QFrame::NoFrame); }
    ~PicturePane() override { delete browser_.data(); }
    QWidget* widget() override { return browser_; }
    void load(const QUrl& url, const vb::web::LoadOptions& options = {}) override {
        // The base class records the load first, so the tests' view of loads() is the same for
        // both kinds of pane. The HTML is looked up at this moment, so an entry has to be in
        // `pages` before the load starts; an address without an entry shows an empty page.
        FakeWebPane::load(url, options);
        // The query is cut off because the home address carries a serial number and a random
        // number. With them in the key, no fixed entry could match.
        if (browser_) browser_->setHtml(pages.value(url.toString(QUrl::RemoveQuery), QString()));
    }
    void loadOfflineCopy(const QByteArray& copy) override {
        FakeWebPane::loadOfflineCopy(copy);
        // A saved copy starts with mail-style headers. Only the part from "<html" on goes to the
        // browser, or the headers would show as text in the picture.
        if (browser_) browser_->setHtml(QString::fromUtf8(copy.mid(copy.indexOf("<html"))));
    }
    QHash<QString, QString> pages;  // address without its query -> HTML

private:
    QPointer<QTextBrowser> browser_;
};

// Every pane the pages make, newest last.
struct Panes {
    // The pages own their panes through the unique_ptr the factory returns. The list only watches
    // them, so an entry turns null once its page is gone.
    QList<QPointer<FakeWebPane>> made;
    // Read each time a pane is made, so it must be set before the page that needs a PicturePane is
    // built. Panes made earlier keep their kind.
    bool pictures = false;
    Panes() {
        // The factory is global and captures this object. The destructor puts an empty one in its
        // place so that no page made later calls into a dead Panes.
        qxsoftware::setWebPaneFactory([this]() -> std::unique_ptr<vb::web::WebPane> {
            std::unique_ptr<FakeWebPane> pane =
                pictures ? std::make_unique<PicturePane>() : std::make_unique<FakeWebPane>();
            made << pane.get();
            return pane;
        });
    }
    ~Panes() { qxsoftware::setWebPaneFactory({}); }
    // Null in two cases: no pane was made yet, or the newest one was already destroyed with its
    // page.
    FakeWebPane* last() const { return made.isEmpty() ? nullptr : made.last().data(); }
};

// What the pages report.
struct Usage {
    int viewAppStore = 0;
    int experience = 0;
    QStringList banners;
    // The & and # are deliberate: put into an address unescaped, the first would start a new query
    // item and the second would end the query.
    QString serial = QStringLiteral("C02X1&Y#2");
    Usage() {
        // The callbacks capture this object and read `serial` at each call, so a test can change
        // the number midway and see it in the next home address. The destructor clears them before
        // the captured pointer goes stale.
        qxsoftware::setUsage({.viewAppStore = [this] { ++viewAppStore; },
                              .userActionExperience = [this] { ++experience; },
                              .bannerAdClick = [this](const QString& id) { banners << id; },
                              .serialNumber = [this] { return serial; }});
    }
    ~Usage() { qxsoftware::setUsage({}); }
};

// A discount manager whose queries end when the test answers them.
struct ScriptedDiscounts {
    // Keyed by the query's category name, so it also tells which categories are waiting: a name is
    // in here from the moment the manager asks until the test answers. A repeated query for the
    // same name would replace the handler.
    QHash<QString, QxWebQuery::DiscountHandler> pending;
    std::unique_ptr<QxDiscountManager> manager;
    ScriptedDiscounts() {
        manager =
            std::make_unique<QxDiscountManager>([this](const QString& category, QxWebQuery::DiscountHandler handler) {
                pending.insert(category, std::move(handler));
            });
    }
    void answer(const QString& category, const QxNetworkSoftList& list) {
        // An answer to a category that nobody asked for fails here instead of calling an empty
        // handler. The assertion leaves only this helper; the calling test runs on.
        ASSERT_TRUE(pending.contains(category)) << category.toStdString();
        // take() removes the handler before it runs. A handler that asks the same category again
        // can therefore add its new entry without losing it, and a later contains() speaks of new
        // queries only.
        pending.take(category)(list, true);
    }
};

QImage square(QColor color) {
    QImage icon(32, 32, QImage::Format_ARGB32_Premultiplied);
    icon.fill(color);
    return icon;
}

QxNetworkSoftRef offer(const QString& name, const QString& price, const QString& oldPrice = QStringLiteral("4.99"),
                       double rank = 4, double rankCount = 120) {
    auto soft = std::make_shared<QxNetworkSoft>();
    soft->setAppName(name);
    // Lower case without spaces, so "Offer 07" gives com.maker.offer07. The page address below
    // ends in the same identifier, which makes it differ between offers of different names.
    soft->setBundleID(QStringLiteral("com.maker.") + name.toLower().remove(u' '));
    soft->setVersion(QStringLiteral("1.0"));
    soft->setPrice(price);
    soft->setOldPrice(oldPrice);
    soft->setRank(rank);
    soft->setRankCount(rankCount);
    soft->setBundleSize(3 * 1024 * 1024);
    soft->setWebLink(QStringLiteral("https://offers.example/software/app/") + soft->bundleID());
    // Every offer gets the same number and a plain http address; the name is the part that tells
    // the links apart. Tests that need https or a number of their own set the link again.
    soft->setDownLink(QStringLiteral("http://offers.example/app/%1/id400000001?mt=12").arg(name.toLower()));
    soft->setIcon(square(QColor(80, 150, 210)));
    return soft;
}

QStringList names(const QxNetworkSoftList& list) {
    QStringList out;
    for (const auto& soft : list) out << soft->appName();
    return out;
}

const QxNetworkSoftList& gameOffers() {
    // The three differ in every sort key and are listed out of name order, so that each sorting
    // gives its own result. The records are built once and shared by pointer: a change a test
    // makes to one, such as a new store link, stays for the tests that follow in the same process.
    static const QxNetworkSoftList list = {offer("Chess", "0", "2.99", 4.5, 300),
                                           offer("Bridge", "1.99", "3.99", 3, 40), offer("Arcade", "0.99", "0", 5, 10)};
    return list;
}

class SoftwareWebPagesTest : public ::testing::Test {
protected:
    // GoogleTest builds the fixture object, with the members below, before it calls SetUp. The
    // application therefore has to exist from the suite's set-up on.
    static void SetUpTestSuite() { vb::test::ensureGuiApp(); }
    void SetUp() override {
        vb::test::ensureGuiApp();
        vb::setMainBundleIdentifier(kApp);
    }
    void TearDown() override { vb::setMainBundleIdentifier({}); }

    // A page over the scripted manager, the game category answered first.
    std::unique_ptr<Page> discountPage(bool answerGame = true) {
        // The manager asks for the game category as soon as it is built, so the answer can come
        // before the page exists. Each query can be answered once: a test that has already
        // answered it, or wants another list, passes false.
        if (answerGame) discounts.answer("game", gameOffers());
        auto page = std::make_unique<Page>(discounts.manager.get());
        page->view()->resize(760, 456);
        return page;
    }

    // Members are destroyed in reverse order, so the pane factory outlives the rest of the
    // fixture. Pages are locals of the tests and go before any of these.
    Panes panes;
    Usage usage;
    ScriptedDiscounts discounts;
    // The offers' icons: a helper of the test's own (its cache in a folder of
    // its own, the network reachable), installed as the shared one.
    QTemporaryDir iconFolder;
    QxReachabilityManager reachability{std::make_unique<FakeReachabilitySource>(true)};
    // Built from the reachability manager and the folder's path, so both must stay declared above
    // it.
    QxIconHelper icons{reachability, QxWebDataCache(iconFolder.path()), true};
};

bool enabled(vb::cells::Button* b) { return b->isEnabled(); }

// --- the discount page's list ------------------------------------------------------------------------

TEST_F(SoftwareWebPagesTest, CategoriesSelectTheirListOnce) {
    auto page = discountPage();
    struct Row {
        int flag;
        const char* image;
        const char* tip;
    };
    const Row table[] = {{QxDiscountGame, "game", "Software-4-1-9"},
                         {QxDiscountUtilities, "utilities", "Software-4-1-10"},
                         {QxDiscountLifestyle, "lifestyle", "Software-4-1-11"},
                         {QxDiscountAudioVideo, "audio2Video", "Software-4-1-12"},
                         {QxDiscountNews, "news", "Software-4-1-13"},
                         {QxDiscountScience, "science", "Software-4-1-14"}};
    // The mapping is checked in both directions, from flag to button and back. The game category
    // is the one selected at the start, so its image alone carries "_enter".
    for (const Row& row : table) {
        vb::cells::Button* button = page->categoryButton(row.flag);
        ASSERT_NE(button, nullptr) << row.flag;
        EXPECT_EQ(page->revertButtonFlag(button), row.flag);
        EXPECT_EQ(button->toolTip(), text(row.tip));
        const QString normal = QLatin1String(row.image);
        EXPECT_EQ(page->categoryButtonImageName(button), row.flag == QxDiscountGame ? normal + "_enter" : normal);
    }
    EXPECT_EQ(page->currentDiscountFlag(), 32);
    // The answer came as Chess, Bridge, Arcade; the page shows it by name, the default sorting.
    EXPECT_EQ(names(page->listArray()), QStringList({"Arcade", "Bridge", "Chess"}));
    // Right after set-up the switch and refresh wait for the next change notice.
    for (auto* b : {page->discountedButton(), page->freeButton(), page->refreshButton()}) EXPECT_FALSE(enabled(b));
    // The news category isn't the one shown. Its notice is still enough to enable the three
    // buttons, because the game list they act on is already there.
    discounts.answer("news", {offer("Daily", "0")});
    for (auto* b : {page->discountedButton(), page->freeButton(), page->refreshButton()}) EXPECT_TRUE(enabled(b));
    {
        // Queries that all ended before the page was set up: no notice follows,
        // and the page enables them itself once the main queue turns.
        auto late = discountPage(false);  // the game category answered already
        for (auto* b : {late->discountedButton(), late->freeButton(), late->refreshButton()}) EXPECT_FALSE(enabled(b));
        // The page has put the enabling on the event queue, so it happens here and not in the
        // constructor. This is why the checks before and after this line expect opposite states.
        QCoreApplication::processEvents();
        for (auto* b : {late->discountedButton(), late->freeButton(), late->refreshButton()}) EXPECT_TRUE(enabled(b));
    }

    // A category still loading: disabled, the spinner turns, until its notice.
    page->buttonClicked(page->categoryButton(QxDiscountScience));
    EXPECT_TRUE(page->listArray().isEmpty());
    EXPECT_TRUE(page->searchLoadingView()->isAnimating());
    for (auto* b : {page->discountedButton(), page->freeButton(), page->refreshButton()}) EXPECT_FALSE(enabled(b));
    discounts.answer("science", {offer("Atlas", "2.99"), offer("Orbit", "0")});
    EXPECT_EQ(names(page->listArray()), QStringList({"Atlas", "Orbit"}));
    EXPECT_FALSE(page->searchLoadingView()->isAnimating());
    EXPECT_TRUE(page->searchLoadingView()->isHidden());
    for (auto* b : {page->discountedButton(), page->freeButton(), page->refreshButton()}) EXPECT_TRUE(enabled(b));
    EXPECT_EQ(page->categoryButtonImageName(page->categoryButton(QxDiscountScience)), "science_enter");
    EXPECT_EQ(page->categoryButtonImageName(page->categoryButton(QxDiscountGame)), "game");

    // The selected button again: no reload, no scroll.
    discounts.manager->refreshWithFlag(4);
    discounts.answer("news", {});  // another category's notice: the shown list stays
    EXPECT_EQ(names(page->listArray()), QStringList({"Atlas", "Orbit"}));
    QxNetworkSoftList many;
    // The number is padded to two digits, Offer 00 to Offer 39, so that name order equals number
    // order. Forty rows are more than the list can show at once, which gives it something to
    // scroll.
    for (int i = 0; i < 40; ++i) many << offer(QStringLiteral("Offer %1").arg(i, 2, 10, QChar(u'0')), "1");
    page->buttonClicked(page->categoryButton(QxDiscountUtilities));
    // The query calls this category "utility", while its button image is called "utilities".
    discounts.answer("utility", many);
    QScrollBar* bar = page->listView()->verticalScrollBar();
    bar->setValue(bar->maximum());
    const int scrolled = bar->value();
    // If the list fitted without scrolling, the later comparison of positions would be 0 against 0
    // and prove nothing.
    ASSERT_GT(scrolled, 0);
    page->listView()->selectionModel()->select(page->listModel()->index(5, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Only the ten names from Offer 10 to Offer 19 contain this text. A count that is still 40
    // after the click therefore shows that the list wasn't built again.
    discounts.manager->setFilterString("Offer 1");  // would shrink the list on a reload
    page->buttonClicked(page->categoryButton(QxDiscountUtilities));
    EXPECT_EQ(page->listArray().size(), 40);
    EXPECT_EQ(bar->value(), scrolled);
    EXPECT_TRUE(page->listView()->selectionModel()->isRowSelected(5, {}));
    // The filter belongs to the manager, not to a category. Left in place, it would also empty the
    // game list below.
    discounts.manager->setFilterString({});
    // Another category starts at the top with nothing selected.
    page->buttonClicked(page->categoryButton(QxDiscountGame));
    EXPECT_EQ(page->listView()->verticalScrollBar()->value(), 0);
    EXPECT_FALSE(page->listView()->selectionModel()->hasSelection());

    // An object that is no category button: flag 0, an empty list.
    QObject stranger;
    EXPECT_EQ(page->revertButtonFlag(&stranger), 0);
    EXPECT_EQ(page->revertButtonFlag(nullptr), 0);
    page->buttonClicked(&stranger);
    EXPECT_EQ(page->currentDiscountFlag(), 0);
    EXPECT_TRUE(page->listArray().isEmpty());
}

TEST_F(SoftwareWebPagesTest, FilterSortSearchAndTheHomePagesRequest) {
    auto page = discountPage();
    // The four prices cover a paid one, a zero, an empty text and an unreadable text. This list
    // isn't shown yet; it is what the home page's request finds further down.
    discounts.answer("news", {offer("Paper", "2.99", "4.99", 2, 900), offer("Journal", "0", "1.99", 4, 30),
                              offer("Digest", "", "1.99", 3, 60), offer("Gazette", "n/a", "0.99", 5, 5)});
    // Free only: a price of 0, and one missing or unreadable (the engine counts them free).
    page->specialClicked(page->freeButton());
    EXPECT_EQ(discounts.manager->filterFlag(), 1);
    EXPECT_EQ(page->freeButton()->state(), vb::cells::OnState);
    EXPECT_EQ(page->discountedButton()->state(), vb::cells::OffState);
    // Arcade has an old price of 0 but costs 0.99 now, so it stays out: the current price alone
    // decides.
    EXPECT_EQ(names(page->listArray()), QStringList({"Chess"}));
    page->specialClicked(page->discountedButton());
    EXPECT_EQ(discounts.manager->filterFlag(), 0);
    EXPECT_EQ(page->listArray().size(), 3);

    struct Sort {
        vb::cells::Button* button;
        int flag;
        QStringList order;
    };
    // Ratings go by the number of votes, 300, 40 and 10. Rank goes by the score, 5, 4.5 and 3.
    // Both put the highest first, while the default goes by name. The default comes last so that
    // the checks after the loop start from name order.
    const Sort sorts[] = {{page->sortRatings(), 1, {"Chess", "Bridge", "Arcade"}},
                          {page->sortRank(), 2, {"Arcade", "Chess", "Bridge"}},
                          {page->sortDefault(), 0, {"Arcade", "Bridge", "Chess"}}};
    for (const Sort& sort : sorts) {
        page->sortAction(sort.button);
        EXPECT_EQ(discounts.manager->sortFlag(), sort.flag);
        EXPECT_EQ(names(page->listArray()), sort.order) << sort.flag;
        // The button of the sorting in use is disabled and the other two are enabled, which makes
        // the three work as one choice.
        for (auto* b : {page->sortDefault(), page->sortRatings(), page->sortRank()})
            EXPECT_EQ(enabled(b), b != sort.button) << sort.flag;
    }

    // The search, typed one key at a time.
    for (const QString& typed : {QStringLiteral("c"), QStringLiteral("ch"), QStringLiteral("che")}) {
        page->searchField()->setText(typed);
        EXPECT_EQ(discounts.manager->filterString(), typed);
    }
    EXPECT_EQ(names(page->listArray()), QStringList({"Chess"}));
    // Clearing the field has to clear the manager's filter too, or "che" would go on hiding Arcade
    // and Bridge.
    page->searchField()->clear();
    EXPECT_EQ(page->listArray().size(), 3);

    // The home page's request {news, free}: the free switch on, then the news category.
    vb::NotificationCenter::defaultCenter().postNotificationName(
        QString::fromLatin1(kHomeClickDiscountNotification), nullptr,
        {{kHomeClickDiscountFlag, QxDiscountNews}, {kHomeClickIsFree, true}});
    EXPECT_EQ(page->freeButton()->state(), vb::cells::OnState);
    EXPECT_EQ(page->currentDiscountFlag(), 4);
    EXPECT_EQ(page->categoryButtonImageName(page->categoryButton(QxDiscountNews)), "news_enter");
    // Paper costs 2.99 and falls out. The other three are free by their zero, empty and unreadable
    // prices, and they come in name order.
    EXPECT_EQ(names(page->listArray()), QStringList({"Digest", "Gazette", "Journal"}));
    // An unknown flag changes the switch only.
    vb::NotificationCenter::defaultCenter().postNotificationName(
        QString::fromLatin1(kHomeClickDiscountNotification), nullptr,
        {{kHomeClickDiscountFlag, 3}, {kHomeClickIsFree, false}});
    EXPECT_EQ(page->discountedButton()->state(), vb::cells::OnState);
    EXPECT_EQ(page->currentDiscountFlag(), 4);

    // Refresh asks the shown category again (once while it runs).
    page->refreshAction();
    page->refreshAction();
    EXPECT_TRUE(discounts.pending.contains("news"));
    EXPECT_FALSE(enabled(page->refreshButton()));
}

TEST_F(SoftwareWebPagesTest, RowsShowPricesVersionsSizesAndRatings) {
    // Each value exercises one rounding or cleaning rule: a score of 3.5 out of 5 fills 0.7 of the
    // stars, 1234.4 votes are shown as 1234, and the spaces inside the version go, giving
    // 2.1beta3.
    auto plain = offer("Editor", "2.99", "5.99", 3.5, 1234.4);
    plain->setVersion(QStringLiteral("2.1 beta 3"));
    // 300 KB are 0.29 of a megabyte, so the size is 5.29 MB and is shown as 5.3 MB.
    plain->setBundleSize(5 * 1024 * 1024 + 300 * 1024);
    auto free = offer("Notes", "0", "0.00", 0, 0);
    free->setBundleSize(512);
    auto bare = std::make_shared<QxNetworkSoft>();  // no icon, version, price or size
    bare->setAppName(QStringLiteral("Bare"));
    // Both prices are unreadable and count as free. The score of 9 is above the scale of 5, and
    // the share is passed on as 9 / 5 = 1.8, without a limit.
    auto odd = offer("Odd", "free!", "-", 9, 3);
    // The game query is answered with this test's own list, so the page is made without the usual
    // answer.
    discounts.answer("game", {plain, free, bare, odd});
    auto page = discountPage(false);
    const QString coin = text("Coin"), freeText = text("Software-1-8"), ratings = text("Software-4-1-15");

    struct Row {
        QxNetworkSoftRef soft;
        QString detail, size, ratings, price, oldPrice;
        double share;
    };
    // Without a version the detail is empty, with no lone prefix in front. An old price stands in
    // brackets when it is a sum; the word for free takes its place without brackets.
    const Row rows[] = {
        {plain, text("Software-2-1-7") + "2.1beta3", "5.3 MB", "1234 " + ratings, coin + "2.99", "(" + coin + "5.99)",
         0.7},
        {free, text("Software-2-1-7") + "1.0", "512 Byte", "0 " + ratings, freeText, freeText, 0},
        {bare, QString(), "0 Byte", "0 " + ratings, freeText, freeText, 0},
        {odd, text("Software-2-1-7") + "1.0", "3.0 MB", "3 " + ratings, freeText, freeText, 1.8},
    };
    for (const Row& row : rows) {
        const Page::RowTexts texts = page->rowTexts(*row.soft);
        const std::string name = row.soft->appName().toStdString();
        EXPECT_EQ(texts.title, row.soft->appName()) << name;
        EXPECT_EQ(texts.detail, row.detail) << name;
        EXPECT_EQ(texts.size, row.size) << name;
        EXPECT_EQ(texts.ratings, row.ratings) << name;
        EXPECT_EQ(texts.price, row.price) << name;
        EXPECT_EQ(texts.oldPrice, row.oldPrice) << name;
        EXPECT_DOUBLE_EQ(texts.rankShare, row.share) << name;
    }

    // The cells of a row as the list draws them.
    const int bareRow = int(page->listArray().indexOf(bare));
    ASSERT_GE(bareRow, 0);
    auto name = page->listView()->preparedCell(Page::NameColumn, bareRow);
    // The cast is to a reference: a cell of another class throws std::bad_cast and ends the test.
    // The reference is valid as long as `name` owns the cell.
    auto& nameCell = dynamic_cast<QxDisplayImageTextCell&>(*name);
    EXPECT_EQ(nameCell.icon(), QxIconHelper::placeholder()) << "an offer without icon shows the placeholder";
    EXPECT_EQ(nameCell.dataValue(), QString());
    EXPECT_EQ(nameCell.delegate(), page.get());
    const int plainRow = int(page->listArray().indexOf(plain));
    auto price = page->listView()->preparedCell(Page::PriceColumn, plainRow);
    auto& priceCell = dynamic_cast<QxScoreTextCell&>(*price);
    EXPECT_FALSE(priceCell.isDrawImage());
    EXPECT_TRUE(priceCell.isDrawTitleStrikethrough());
    EXPECT_EQ(priceCell.titleValue(), coin + "2.99");
    EXPECT_EQ(priceCell.dataValue(), "(" + coin + "5.99)");
    auto rank = page->listView()->preparedCell(Page::RankColumn, plainRow);
    auto& rankCell = dynamic_cast<QxScoreTextCell&>(*rank);
    EXPECT_TRUE(rankCell.isDrawImage());
    EXPECT_DOUBLE_EQ(rankCell.fillWidthPercent(), 0.7);
    // Only the store button's column has a tooltip. The other column checked must give an invalid
    // value, not merely an empty text.
    EXPECT_EQ(page->listModel()->index(0, Page::ButtonColumn).data(Qt::ToolTipRole).toString(), text("Software-50-1"));
    EXPECT_FALSE(page->listModel()->index(0, Page::NameColumn).data(Qt::ToolTipRole).isValid());

    // An icon arriving redraws the offer's row only.
    QSignalSpy changed(page->listModel(), &QAbstractItemModel::dataChanged);
    bare->setIcon(square(Qt::red));
    // The new icon is announced by the record's own notification. Exactly one dataChanged must
    // follow, and the cell prepared afterwards reads the icon from the record.
    bare->postNotification(QString::fromLatin1(QxSoftChangedNotification));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), bareRow);
    EXPECT_EQ(dynamic_cast<QxDisplayImageTextCell&>(*page->listView()->preparedCell(Page::NameColumn, bareRow)).icon(),
              square(Qt::red));
    // This offer isn't in the list. Its notice must not cause a redraw, so the count stays at 1.
    offer("Elsewhere", "1")->postNotification(QString::fromLatin1(QxSoftChangedNotification));
    EXPECT_EQ(changed.size(), 1);
}

TEST_F(SoftwareWebPagesTest, StoreLinksFromTheRowTheMenuAndTheOffersPage) {
    vb::OpenRecorder opened;
    auto page = discountPage();
    const QxNetworkSoftList& rows = page->listArray();  // Arcade, Bridge, Chess
    // An https link, in contrast to the plain http ones offer() gives: https turns into
    // macappstores and http into macappstore.
    rows[2]->setDownLink("https://offers.example/app/chess/id400000003?mt=12");
    // The clicked row's button, while another row is selected.
    page->listView()->selectionModel()->select(page->listModel()->index(0, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The row comes from the click and not from the selection: row 0 is selected, yet the address
    // opened is that of Chess in row 2.
    page->buttonCellClicked(2);
    const QString store = "macappstores://offers.example/app/chess/id400000003?mt=12";
    ASSERT_EQ(opened.openedUrls(), QList<QUrl>({QUrl(store)}));
    EXPECT_EQ(rows[2]->downLink(), store) << "the record keeps the store address";
    // The record now holds an address with the store's own scheme. The conversion has to accept it
    // unchanged, or the button would work only once.
    page->buttonCellClicked(2);
    EXPECT_EQ(opened.openedUrls().value(1), QUrl(store)) << "a second click opens the same address";
    EXPECT_EQ(usage.viewAppStore, 2);
    EXPECT_EQ(usage.experience, 2);
    // No store address forms: nothing opens, the visit still counts.
    rows[1]->setDownLink("javascript:alert(1)");
    page->buttonCellClicked(1);
    EXPECT_EQ(opened.openedUrls().size(), 2);
    EXPECT_EQ(usage.viewAppStore, 3);
    EXPECT_EQ(usage.experience, 3);

    // The menu on no row does nothing; on a row opens it without counting.
    page->setClickedRow(-1);
    page->menuViewAppStore();
    EXPECT_EQ(opened.openedUrls().size(), 2);
    page->setClickedRow(0);
    page->menuViewAppStore();
    EXPECT_EQ(opened.openedUrls().value(2), QUrl("macappstore://offers.example/app/arcade/id400000001?mt=12"));
    EXPECT_EQ(usage.viewAppStore, 3);

    // A link of the offer's page that asks for a new window: web addresses only.
    page->openDetail(1);
    FakeWebPane* pane = panes.last();
    ASSERT_NE(pane, nullptr);
    struct Link {
        const char* address;
        const char* opens;
    };
    // A null second field means the link must open nothing. The store's own scheme is refused here
    // although a record may hold it: this address comes from the web page, and only http and https
    // are converted.
    const Link links[] = {{"http://offers.example/app/bridge/id400000002?mt=12",
                           "macappstore://offers.example/app/bridge/id400000002?mt=12"},
                          {"file:///etc/passwd", nullptr},
                          {"macappstore://offers.example/app/x/id1", nullptr},
                          {"javascript:open()", nullptr}};
    for (const Link& link : links) {
        opened.clear();
        // Taken afresh for each link, because the first one rewrites Bridge's address. A refused
        // link must leave the record as the link before it did.
        const QString before = rows[1]->downLink();
        pane->requestNewWindow(QUrl(QString::fromLatin1(link.address)));
        if (link.opens) {
            EXPECT_EQ(opened.openedUrls(), QList<QUrl>({QUrl(QString::fromLatin1(link.opens))})) << link.address;
            EXPECT_EQ(rows[1]->downLink(), QString::fromLatin1(link.opens));
        } else {
            EXPECT_TRUE(opened.openedUrls().isEmpty()) << link.address;
            EXPECT_EQ(rows[1]->downLink(), before) << link.address;
        }
    }
    EXPECT_EQ(usage.viewAppStore, 3) << "only the button counts the visit";
}

// Two fingers swipe right over the view (a swipe back); `moving` runs before
// the fingers lift.
void swipeBack(QxTouchView* touch, vb::ManualClock& clock, const std::function<void()>& moving = {}) {
    vb::ui::TouchPad pad(touch);
    // Both fingers start at the same x and are 0.3 apart in height. The same distance is kept in
    // each move, so the gesture is a pure sideways shift.
    const QList<QVariant> fingers = pad.begin({{0.3, 0.35}, {0.3, 0.65}});
    // The wheel update that accompanies the fingers has a sideways part only, with nothing up or
    // down.
    QWheelEvent wheel(QPointF(5, 5), touch->mapToGlobal(QPointF(5, 5)), QPoint(-4, 0), QPoint(-120, 0), Qt::NoButton,
                      Qt::NoModifier, Qt::ScrollUpdate, false);
    QApplication::sendEvent(touch, &wheel);
    // The fingers go from 0.3 to 0.7 of the pad's width in two steps of 0.05 seconds each. Time
    // comes from the manual clock, so distance and speed are the same on every machine.
    for (double x : {0.45, 0.7}) {
        clock.advanceSeconds(0.05);
        pad.move({{fingers[0], {x, 0.35}}, {fingers[1], {x, 0.65}}});
    }
    if (moving) moving();
    pad.end({fingers[0], fingers[1]});
    // After the fingers lift, one second of test time lets the slide run to its end.
    clock.advanceSeconds(1);
}

TEST_F(SoftwareWebPagesTest, DetailModeAndTheSwipeBack) {
    auto clock = std::make_shared<vb::ManualClock>();
    // In place before the page is made, so that the page and its animations run on the test's time
    // from the start.
    vb::ScopedClock useClock(clock);
    auto page = discountPage();
    page->view()->show();
    // List mode: nothing to swipe to; the web view (and its browser pane) is
    // made with the first offer opened, not for the list.
    EXPECT_EQ(page->preItem(page->touchView()), nullptr);
    swipeBack(page->touchView(), *clock);
    EXPECT_FALSE(page->isWebRefresh());
    EXPECT_TRUE(panes.made.isEmpty());
    // Asking for the web view creates it. The pane exists from here on but has loaded nothing, as
    // the empty list of loads below shows.
    QxWebView* web = page->webView();
    FakeWebPane* pane = panes.last();
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->loads().isEmpty());

    page->outlineViewDoubleClick(2);  // Chess
    // These belong to the list and must go and come back together. The refresh button isn't among
    // them, because both modes use it. isHidden() is asked because it tells about the widget
    // itself, whatever its parents' state.
    const QList<QWidget*> listed = {page->filterControlView(), page->discountedButton(),
                                    page->freeButton(),        page->sortControlView(),
                                    page->shadowMageView(),    static_cast<QWidget*>(page->listView()),
                                    page->searchField()};
    for (QWidget* w : listed) EXPECT_TRUE(w->isHidden()) << w->metaObject()->className();
    EXPECT_FALSE(page->refreshButton()->isHidden());
    EXPECT_TRUE(page->isWebRefresh());
    EXPECT_EQ(web->superview(), page->diplayView());
    EXPECT_EQ(web->frame(), page->diplayView()->bounds());
    EXPECT_FALSE(web->isHidden());
    EXPECT_TRUE(web->isShow());
    EXPECT_EQ(web->state(), 1);
    EXPECT_EQ(web->soft(), page->listArray()[2]);
    ASSERT_FALSE(pane->loads().isEmpty());
    EXPECT_EQ(pane->loads().last().url, QUrl(page->listArray()[2]->webLink()));
    EXPECT_EQ(pane->loads().last().options.timeout, 15s);
    // The list's picture is taken as the detail opens, because the list itself is hidden
    // afterwards and the swipe has to slide in something. It carries no record, while the other
    // snapshot holds the address of the offer shown.
    EXPECT_FALSE(page->mainSnapShot()->snapshotImage().isNull());
    EXPECT_FALSE(page->mainSnapShot()->info().isValid());
    EXPECT_EQ(page->subSnapShot()->info().value<void*>(), page->listArray()[2].get());
    pane->finish();
    EXPECT_FALSE(web->backButtonIsHidden());
    EXPECT_EQ(page->preItem(page->touchView()), page->mainSnapShot());
    EXPECT_EQ(page->nextItem(page->touchView()), nullptr);

    // Refresh in detail mode refreshes the page, not the category.
    const int reloads = pane->reloads();
    page->refreshAction();
    EXPECT_EQ(pane->reloads(), reloads + 1);
    // The game query was answered and taken at the start, so finding it here would mean that the
    // list had been refreshed.
    EXPECT_FALSE(discounts.pending.contains("game"));
    pane->finish();

    // The swipe back slides the list in, then shows the list.
    const QImage listPicture = page->mainSnapShot()->snapshotImage();
    // These checks run while the fingers are still down. At that point the page is moving but
    // hasn't left detail mode: the change comes only once the swipe ends.
    swipeBack(page->touchView(), *clock, [&] {
        EXPECT_TRUE(page->touchView()->isMoving());
        ASSERT_NE(page->touchView()->preItem(), nullptr);
        EXPECT_EQ(page->touchView()->preItem()->snapshotImage(), listPicture) << "the list as it was slides in";
        EXPECT_TRUE(page->isWebRefresh());
        EXPECT_TRUE(page->layerBacked());
    });
    // Whatever the end of the swipe left on the event queue runs here, before the list mode is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(page->isWebRefresh());
    EXPECT_EQ(web->superview(), nullptr);
    for (QWidget* w : listed) EXPECT_FALSE(w->isHidden()) << w->metaObject()->className();
    EXPECT_FALSE(page->layerBacked()) << "the layer goes when the swipe ends";

    // The back button does the same.
    page->mouseDownOfView(0);
    EXPECT_TRUE(page->isWebRefresh());
    // Sent as the button's own signal, so the connection from button to page is tested too. There
    // is no slide on this way back: the list is there when the call returns.
    emit web->homeButton()->clicked(web->homeButton());
    EXPECT_FALSE(page->isWebRefresh());
    EXPECT_EQ(web->superview(), nullptr);
    // The menu on no row opens nothing.
    page->setClickedRow(-1);
    page->menuViewDetail();
    EXPECT_FALSE(page->isWebRefresh());
}

TEST_F(SoftwareWebPagesTest, WebViewLoadsRefreshesAndGoesBackByState) {
    auto owned = std::make_unique<FakeWebPane>();
    // The pointer is taken before the pane is moved into the view, which owns it from then on. It
    // stays valid for as long as `web` lives.
    FakeWebPane* pane = owned.get();
    QxWebView web(QRectF(0, 0, 600, 400), nullptr, std::move(owned));
    // State 0 (browsing): the back button only with somewhere to go back to.
    web.loadUrl(QUrl("https://offers.example/one"));
    EXPECT_TRUE(web.isLoading());
    EXPECT_TRUE(web.backButtonIsHidden());
    EXPECT_TRUE(web.loadingAnimationView()->isAnimating());
    pane->finish();
    EXPECT_FALSE(web.isLoading());
    EXPECT_FALSE(web.isLoadFaild());
    EXPECT_TRUE(web.backButtonIsHidden());
    // Given to the pane directly and not through loadUrl(), so it adds to the history instead of
    // starting it anew. That makes a page to go back to.
    pane->load(QUrl("https://offers.example/two"));  // a link in the page
    pane->finish();
    EXPECT_FALSE(web.backButtonIsHidden());
    web.homeClick();
    EXPECT_EQ(pane->url(), QUrl("https://offers.example/one"));
    pane->finish();

    // The same address again: nothing. A new one: the history goes first.
    const qsizetype loads = pane->loads().size();
    web.loadUrl(QUrl("https://offers.example/one"));
    EXPECT_EQ(pane->loads().size(), loads);
    web.loadUrl(QUrl("https://offers.example/three"));
    EXPECT_EQ(pane->loads().last().url, QUrl("https://offers.example/three"));
    EXPECT_EQ(pane->loads().last().options.timeout, 15s);

    // Refresh: ignored while loading; after a failure the address afresh; else a reload.
    web.refresh();
    // Address three is still loading, so the refresh must add neither a reload nor a load: the
    // count is one above the start, for three itself.
    EXPECT_EQ(pane->reloads(), 0);
    EXPECT_EQ(pane->loads().size(), loads + 1);
    pane->fail();
    EXPECT_FALSE(pane->canGoBack()) << "a new address starts the history afresh";
    EXPECT_TRUE(web.isLoadFaild());
    EXPECT_FALSE(web.isShowingPage());
    EXPECT_FALSE(web.loadingOrWarningView()->isHidden());
    // A failed page has nothing to reload, so the address is loaded again as a new load: loads
    // goes to two above the start and reloads stays at 0. After the success that follows, the same
    // call makes the first reload.
    web.refresh();
    EXPECT_EQ(pane->loads().last().url, QUrl("https://offers.example/three"));
    EXPECT_EQ(pane->loads().size(), loads + 2);
    EXPECT_TRUE(web.isShowingPage());
    pane->finish();
    web.refresh();
    EXPECT_EQ(pane->reloads(), 1);
    pane->finish();

    // State 1 (record detail): the back button after every load; it tells the delegate.
    struct Delegate : QxWebViewDelegate {
        int backs = 0;
        void backClick(QxWebView*) override { ++backs; }
        void downClick(QxWebView*, const QxSoftRef&) override {}
    } delegate;
    web.setDelegate(&delegate);
    web.setState(1);
    web.loadSoft(offer("Chess", "0"));
    // Checked before the load ends: with a record the button doesn't depend on the history, so the
    // user can leave a page that is slow to load.
    EXPECT_FALSE(web.backButtonIsHidden());
    pane->finish();
    EXPECT_FALSE(web.backButtonIsHidden());
    int homeClicks = 0;
    // The callback captures a local by reference, so the observer has to be removed before this
    // test ends. A null object stands for any sender.
    vb::NotificationCenter::defaultCenter().addObserver(&delegate, QStringLiteral("QxWebViewHomeClick"), nullptr,
                                                        [&](const vb::Notification&) { ++homeClicks; });
    // In state 1 the click doesn't go back in the pane's history. It tells the delegate once and
    // posts the notification once.
    web.homeClick();
    EXPECT_EQ(delegate.backs, 1);
    EXPECT_EQ(homeClicks, 1);
    vb::NotificationCenter::defaultCenter().removeObserver(&delegate);
    web.setState(0);
    EXPECT_EQ(web.soft(), nullptr) << "state 0 drops the record";

    // An offer's page address from the server: http and https only.
    struct Scheme {
        const char* address;
        bool loads;
    };
    // QUrl lowers the scheme's letters, so HTTPS in capitals is accepted. The last address has an
    // accepted scheme but no host, and is refused like the empty one.
    const Scheme schemes[] = {{"http://offers.example/a", true}, {"HTTPS://offers.example/b", true},
                              {"file:///etc/passwd", false},     {"javascript:alert(1)", false},
                              {"ftp://offers.example/c", false}, {"", false},
                              {"http:///no-host", false}};
    for (const Scheme& scheme : schemes) {
        auto soft = offer("Any", "1");
        soft->setWebLink(QString::fromLatin1(scheme.address));
        const qsizetype before = pane->loads().size();
        web.loadSoft(soft);
        const bool loaded = pane->loads().size() > before;
        // Two things are checked for a refused address: the pane gets no load, and the view stops
        // showing the page of the address before.
        EXPECT_EQ(loaded, scheme.loads) << scheme.address;
        EXPECT_EQ(web.isShowingPage(), scheme.loads) << scheme.address;
        // Each accepted load is ended, so that the next address doesn't meet a view that is still
        // busy.
        if (scheme.loads) pane->finish();
    }
}

// --- the recommendation page ------------------------------------------------------------------------

TEST(RecommendAddressTest, HomeAddressAndBannerCounts) {
    const QString home = QStringLiteral("https://velbrin.example/software/recommend/?client=tarvon");
    struct Address {
        QString serial;
        qint32 random;
        const char* query;
    };
    const Address addresses[] = {
        {QStringLiteral("C02X1&Y#2"), 42, "client=tarvon&serialNumber=C02X1%26Y%232&r=42"},
        {QString(), 7, "client=tarvon&serialNumber=&r=7"},
        {QStringLiteral("W8 1"), -2147483647 - 1, "client=tarvon&serialNumber=W8%201&r=-2147483648"},
    };
    for (const Address& a : addresses) {
        const QUrl url = QxRecommendViewController::homeAddress(home, a.serial, a.random);
        // Compared in encoded form: & must be %26, # must be %23 and a space %20. Decoded, a
        // serial number that had split the query could look right.
        EXPECT_EQ(url.query(QUrl::FullyEncoded), QLatin1String(a.query)) << a.query;
        EXPECT_EQ(url.path(), "/software/recommend/");
        const QUrlQuery items(url);
        EXPECT_EQ(items.queryItemValue("serialNumber", QUrl::FullyDecoded), a.serial) << "one item, whatever it holds";
    }
    // Without a home address there is nothing to append to: the result is empty, not an address
    // made of a query alone.
    EXPECT_TRUE(QxRecommendViewController::homeAddress(QString(), "X", 1).isEmpty());
    // An address without a query gets one.
    EXPECT_EQ(QxRecommendViewController::homeAddress("https://velbrin.example/recommend/", "X", 1),
              QUrl("https://velbrin.example/recommend/?serialNumber=X&r=1"));

    struct Banner {
        const char* address;
        QStringList ids;
    };
    // An item counts when it is named exactly "id" and has a single equals sign. So a bare "id"
    // and "id=1=2" are passed over and "uid" isn't taken for it, while "id=" counts with an empty
    // value. Repeats are all kept, in their order.
    const Banner banners[] = {{"https://s.example/p?a=1&id=42&id", {"42"}},
                              {"https://s.example/p?id=1&x=2&id=7", {"1", "7"}},
                              {"https://s.example/p", {}},
                              {"https://s.example/p?id=1=2&uid=3&id=", {""}}};
    for (const Banner& b : banners)
        EXPECT_EQ(QxRecommendViewController::bannerIds(QUrl(QString::fromLatin1(b.address))), b.ids) << b.address;
}

class RecommendPageTest : public SoftwareWebPagesTest {
protected:
    void SetUp() override {
        SoftwareWebPagesTest::SetUp();
        // Whether a copy was stored is remembered for the whole process. Without this reset, a
        // test that ran earlier would keep the next one from storing its copy.
        QxRecommendViewController::forgetStoredCopyOfThisRun();
    }
    // A page as the container makes it; its view loads the home page.
    std::unique_ptr<QxRecommendViewController> open() {
        auto page = std::make_unique<QxRecommendViewController>();
        // The first call of view() builds the page and starts the home load, so the pane has its
        // first load when open() returns.
        page->view()->setFrame(QRectF(0, 0, 700, 440));
        return page;
    }
    // The address without serial and random number. It also serves as the offline copy's key,
    // since the full address differs from load to load.
    QString homePrefix() const { return QxGlobalManager::sharedManager()->urlSoftwareHome(); }
    static QByteArray archive(const char* body) {
        return QByteArray("From: <saved>\r\nMIME-Version: 1.0\r\nContent-Type: text/html\r\n\r\n<html><body>") + body +
               "</body></html>";
    }
    vb::test::FixtureRoot root;  // the web data cache lies under it
};

TEST_F(RecommendPageTest, LoadsTheHomePageWithBusyButtonsAndCountsBanners) {
    vb::OpenRecorder opened;
    auto page = open();
    FakeWebPane* pane = panes.last();
    ASSERT_EQ(pane->loads().size(), 1);
    const QUrl home = pane->loads().first().url;
    EXPECT_EQ(home.path(), QUrl(homePrefix()).path());
    EXPECT_EQ(QUrlQuery(home).queryItemValue("serialNumber", QUrl::FullyDecoded), "C02X1&Y#2");
    // Busy: only refresh, now a stop button.
    for (auto* b : {page->homeButton(), page->backButton(), page->forwardButton()}) EXPECT_FALSE(enabled(b));
    // The same button stops a running load and refreshes otherwise. It has to stay enabled while
    // the others are off, and its image name tells which of the two it does.
    EXPECT_TRUE(enabled(page->refreshButton()));
    EXPECT_EQ(page->refreshImageName(), "webStop");
    EXPECT_TRUE(page->loadingView()->isAnimating());
    pane->finish();
    EXPECT_TRUE(enabled(page->homeButton()));
    EXPECT_FALSE(enabled(page->backButton()));
    EXPECT_FALSE(enabled(page->forwardButton()));
    EXPECT_EQ(page->refreshImageName(), "webRefresh");
    EXPECT_FALSE(page->loadingView()->isAnimating());
    EXPECT_TRUE(page->loadingView()->isHidden());
    EXPECT_TRUE(usage.banners.isEmpty());

    // A banner of the page: counted once as the page goes there.
    pane->load(QUrl("https://velbrin.example/banner?a=1&id=42&id"));
    pane->finish();
    EXPECT_EQ(usage.banners, QStringList({"42"}));
    EXPECT_TRUE(enabled(page->backButton()));
    page->backClick();
    pane->finish();
    EXPECT_TRUE(enabled(page->forwardButton()));
    page->forwardClick();
    pane->finish();
    // Going back to the home page counts nothing, as its address has no id. Going forward visits
    // the banner again, and that visit counts anew.
    EXPECT_EQ(usage.banners, QStringList({"42", "42"}));
    // Home: a fresh random number each time.
    page->homeClick();
    pane->finish();
    page->homeClick();
    pane->finish();
    const QList<FakeWebPane::Load>& loads = pane->loads();
    EXPECT_NE(loads[loads.size() - 1].url, loads[loads.size() - 2].url);

    // New-window links go to the browser (web addresses only); the page stays.
    const QUrl shown = pane->url();
    pane->requestNewWindow(QUrl("https://store.example/app/x?id=7"));
    pane->requestNewWindow(QUrl("file:///etc/passwd"));
    pane->requestNewWindow(QUrl("javascript:alert(1)"));
    EXPECT_EQ(opened.openedUrls(), QList<QUrl>({QUrl("https://store.example/app/x?id=7")}));
    EXPECT_EQ(pane->url(), shown);
    // The store link never loads in the pane, yet its id counts as a banner click, just as a visit
    // within the page does.
    EXPECT_EQ(usage.banners.last(), "7");

    // Unknown serial number: an empty value.
    usage.serial = QString();
    // The serial number is asked for again with each home address, so the change takes effect
    // without a new page.
    page->homeClick();
    EXPECT_TRUE(pane->url().toString().contains("serialNumber=&r=")) << pane->url().toString().toStdString();
}

TEST_F(RecommendPageTest, RefreshStopsALoadWithoutAFailureAndReloadsOtherwise) {
    auto page = open();
    FakeWebPane* pane = panes.last();
    // The first load is still running, so this click stops it. A stop by the user must leave the
    // page ready for use, not in the failure state.
    page->refreshClick();
    EXPECT_EQ(pane->stops(), 1);
    EXPECT_FALSE(pane->isLoading());
    EXPECT_FALSE(page->isShowingFailure());
    EXPECT_EQ(page->refreshImageName(), "webRefresh");
    EXPECT_TRUE(enabled(page->homeButton()));
    // The pane is listened to again afterwards.
    page->refreshClick();
    EXPECT_EQ(pane->reloads(), 1);
    EXPECT_EQ(page->refreshImageName(), "webStop");
    // The failure panel appearing here shows that the page hears the pane again after the stop.
    pane->fail();
    EXPECT_TRUE(page->isShowingFailure());
}

TEST_F(RecommendPageTest, OfflineCopyKeptOncePerRunAndShownOnAFailure) {
    {
        // No copy yet: the failure panel, 40 points short of the top.
        auto page = open();
        FakeWebPane* pane = panes.last();
        pane->fail();
        // The failure is dealt with on the next turn of the event queue, so each fail() in this
        // test is followed by one before the result is checked.
        QCoreApplication::processEvents();
        ASSERT_TRUE(page->isShowingFailure());
        // The view is 440 points high, so the panel gets 440 - 40 = 400.
        EXPECT_EQ(page->loadFaildView()->frame(), QRectF(0, 0, 700, 400));
        EXPECT_TRUE(page->webHostView()->isHidden());
        EXPECT_TRUE(pane->offlineCopiesLoaded().isEmpty());
        // The next load start takes it away.
        page->homeClick();
        EXPECT_FALSE(page->isShowingFailure());
        EXPECT_FALSE(page->webHostView()->isHidden());
        // The home page loads: kept once in this run.
        pane->setOfflineCopy(archive("first"));
        pane->finish();
        pane->setOfflineCopy(archive("second"));
        page->homeClick();
        pane->finish();
        EXPECT_EQ(QxWebDataCache().dataFromKey(page->homeUrlString()), archive("first"));
    }
    {
        // A later run without network: the copy in place of the home page.
        QxRecommendViewController::forgetStoredCopyOfThisRun();
        auto page = open();
        FakeWebPane* pane = panes.last();
        pane->fail();
        QCoreApplication::processEvents();
        EXPECT_FALSE(page->isShowingFailure());
        EXPECT_EQ(pane->offlineCopiesLoaded(), QList<QByteArray>({archive("first")}));
        pane->finish();  // the copy shown is not kept again
        EXPECT_EQ(QxWebDataCache().dataFromKey(page->homeUrlString()), archive("first"));
        // Another page failing shows the failure panel.
        pane->load(QUrl("https://elsewhere.example/page"));
        pane->fail();
        QCoreApplication::processEvents();
        EXPECT_TRUE(page->isShowingFailure());
        // Still one: the stored copy stands in for the home page only, never for another address
        // that fails.
        EXPECT_EQ(pane->offlineCopiesLoaded().size(), 1);
    }
    {
        // Data that is no page archive is not shown.
        ASSERT_TRUE(QxWebDataCache().storeData("not an archive", homePrefix()));
        auto page = open();
        panes.last()->fail();
        QCoreApplication::processEvents();
        EXPECT_TRUE(page->isShowingFailure());
        EXPECT_TRUE(panes.last()->offlineCopiesLoaded().isEmpty());
    }
}

// --- pictures ---------------------------------------------------------------------------------------

const char* const kOfferHtml =
    "<h2>Chess</h2><p>Version 1.0, on offer this week: the classic game against the computer or a friend.</p>"
    "<p><a href=\"http://offers.example/app/chess/id400000003?mt=12\">View in the store</a></p>";
const char* const kHomeHtml =
    "<h2>Recommended for your Mac</h2><p>Hand-picked applications, updated weekly.</p>"
    "<ul><li><a href=\"?id=42\">Application of the week</a></li><li>Open in the store</li></ul>";

// What a picture's page lives on.
struct ShotHolder : QWidget {
    // The discount manager is declared above the page and the counts above the home page that use
    // them, so when the holder is deleted, the pages go first.
    std::unique_ptr<ScriptedDiscounts> discounts = std::make_unique<ScriptedDiscounts>();
    std::unique_ptr<Page> page;
    std::unique_ptr<QxRecommendViewController> recommend;
    std::unique_ptr<ScriptedCounts> counts = std::make_unique<ScriptedCounts>();
    std::unique_ptr<QxSoftwareHomeViewController> home;
    std::unique_ptr<vb::test::FixtureRoot> root;
    void place(vb::ui::View* view) {
        // Qt hides a widget when its parent changes, so show() has to come after setParent().
        view->setParent(this);
        view->setFrame(QRectF(QPointF(0, 0), QSizeF(size())));
        view->show();
    }
};

QWidget* holder() {
    auto* h = new ShotHolder;
    // The same size as the one discountPage() gives. The references are pictures of this size, so
    // a change here calls for new ones.
    h->resize(760, 456);
    return h;
}

// Valid because each shot is registered with holder() as its maker.
ShotHolder* held(QWidget* w) { return static_cast<ShotHolder*>(w); }

// An unchecked cast: it holds only for panes made while Panes::pictures was true.
PicturePane* picturePane(vb::web::WebPane* pane) { return static_cast<PicturePane*>(pane); }

void discountWith(QWidget* w, bool answered, bool free) {
    ShotHolder* h = held(w);
    if (answered) {
        // A copy of the shared list, so that the extra offer doesn't turn up in the other tests.
        // It has no icon, version or size, which puts the placeholder and the empty texts into the
        // picture.
        QxNetworkSoftList offers = gameOffers();
        auto bare = std::make_shared<QxNetworkSoft>();
        bare->setAppName(QStringLiteral("Puzzle Box"));
        bare->setPrice(QStringLiteral("0"));
        offers << bare;
        h->discounts->answer("game", offers);
    }
    h->page = std::make_unique<Page>(h->discounts->manager.get());
    h->place(h->page->view());
    // With the free switch on, Chess and Puzzle Box are left.
    if (free) h->page->specialClicked(h->page->freeButton());
}

void detailWith(QWidget* w, bool fails) {
    discountWith(w, true, false);
    Page* page = held(w)->page.get();
    // The HTML is registered before openDetail(), because the pane looks it up when the load
    // starts. Row 2 is Chess: the four offers are sorted by name as Arcade, Bridge, Chess, Puzzle
    // Box.
    picturePane(page->webView()->webView())->pages.insert(QUrl(page->listArray()[2]->webLink()).toString(), kOfferHtml);
    page->openDetail(2);
    auto* pane = static_cast<FakeWebPane*>(page->webView()->webView());
    if (fails)
        pane->fail();
    else
        pane->finish();
}

void recommendWith(QWidget* w, const char* state) {
    ShotHolder* h = held(w);
    const QString state_ = QLatin1String(state);
    if (state_ == "offline") {
        // The copy is stored before the page is made, in a root that the holder keeps for as long
        // as the picture needs it. Its extra last line tells this picture from the loaded one.
        h->root = std::make_unique<vb::test::FixtureRoot>();
        ASSERT_TRUE(QxWebDataCache().storeData(QByteArray("MIME-Version: 1.0\r\n\r\n<html><body>") + kHomeHtml +
                                                   "<p><i>Shown while offline.</i></p></body></html>",
                                               QxGlobalManager::sharedManager()->urlSoftwareHome()));
    }
    h->recommend = std::make_unique<QxRecommendViewController>();
    // Between making the controller and asking for its view: the pane exists already, but the home
    // load hasn't started and can still find the HTML added here.
    auto* pane = picturePane(h->recommend->webView());
    pane->pages.insert(QUrl(QxGlobalManager::sharedManager()->urlSoftwareHome()).toString(QUrl::RemoveQuery),
                       kHomeHtml);
    h->recommend->view();
    h->place(h->recommend->view());
    if (state_ == "loaded") {
        pane->load(QUrl(QxGlobalManager::sharedManager()->urlSoftwareHome()));
        pane->finish();
    } else {
        // The failure is handled when the queue turns. In the offline case the page then loads the
        // stored copy, and the finish() below ends that second load, so the picture shows a page
        // at rest.
        pane->fail();
        QCoreApplication::processEvents();
        pane->finish();
    }
}

void homeWith(QWidget* w, std::uint64_t total, std::uint64_t updates, bool hover) {
    ShotHolder* h = held(w);
    // The figures are set before the controller is built on them. A total of 40 gives 10 in
    // `sleepy`; a total of 0 also drops the offers, so the empty picture has nothing left to show.
    h->counts->total = total;
    h->counts->updates = updates;
    h->counts->sleepy = total / 4;
    if (total == 0) h->counts->offers.clear(), h->counts->free.clear();
    h->home = std::make_unique<QxSoftwareHomeViewController>(h->counts.get());
    h->place(h->home->view());
    if (!hover) return;
    QxContainerView* tile = h->home->tile(QxDiscountNews);
    // The middle of the free field within the tile, so the picture shows the pointer on that field
    // and not just somewhere over the tile.
    const QPointF free = tile->freeField()->frame().center();
    // The handler is called directly, with no real pointer involved. The event takes window
    // coordinates, hence the conversion to a null view.
    tile->mouseMoved(vb::ui::Event(vb::ui::MouseMoved, nullptr, tile->convertPointToView(free, nullptr)));
    QxRingChartView* ring = h->home->upgradesView();
    ring->mouseMoved(vb::ui::Event(vb::ui::MouseMoved, nullptr, ring->convertPointToView(ring->center(), nullptr)));
}

void registerShots() {
    // The registry outlives the test, so a repeated run in the same process must not register the
    // shots a second time.
    static bool done = false;
    if (done) return;
    done = true;
    vb::ui::registerShot({"software-discount",
                          holder,
                          {{"loading", [](QWidget* w, vb::ManualClock&) { discountWith(w, false, false); }},
                           {"loaded", [](QWidget* w, vb::ManualClock&) { discountWith(w, true, false); }},
                           {"free", [](QWidget* w, vb::ManualClock&) { discountWith(w, true, true); }}}});
    vb::ui::registerShot({"software-detail",
                          holder,
                          {{"offer", [](QWidget* w, vb::ManualClock&) { detailWith(w, false); }},
                           {"failure", [](QWidget* w, vb::ManualClock&) { detailWith(w, true); }}}});
    vb::ui::registerShot({"software-recommend",
                          holder,
                          {{"loaded", [](QWidget* w, vb::ManualClock&) { recommendWith(w, "loaded"); }},
                           {"failure", [](QWidget* w, vb::ManualClock&) { recommendWith(w, "failure"); }},
                           {"offline", [](QWidget* w, vb::ManualClock&) { recommendWith(w, "offline"); }}}});
    vb::ui::registerShot({"software-home",
                          holder,
                          {{"empty", [](QWidget* w, vb::ManualClock&) { homeWith(w, 0, 0, false); }},
                           {"updates", [](QWidget* w, vb::ManualClock&) { homeWith(w, 40, 10, false); }},
                           {"hovered", [](QWidget* w, vb::ManualClock&) { homeWith(w, 40, 10, true); }}}});
}

TEST_F(SoftwareWebPagesTest, PicturesMatchTheirReferences) {
    // Set before the first shot is made, because the helpers cast each pane to PicturePane.
    panes.pictures = true;
    QxRecommendViewController::forgetStoredCopyOfThisRun();
    vb::test::FixtureRoot root;  // no offline copy but the one a picture keeps
    registerShots();
    const QString dir = vb::test::picturesFolder();
    QStringList errors, files;
    for (const char* subject : {"software-discount", "software-detail", "software-recommend", "software-home"})
        files += vb::ui::writeShots(dir, QLatin1String(subject), 1.0, &errors);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(", ").toStdString();
    // Three states for the discount page, two for the detail, three for the recommendation and
    // three for the home page make 11. A new state has to be added to this count.
    EXPECT_EQ(files.size(), 11);
    EXPECT_TRUE(vb::test::matchReferences(files, QStringLiteral("software/web")));
}

}  // namespace
