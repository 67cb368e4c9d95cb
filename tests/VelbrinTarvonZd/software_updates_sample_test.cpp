// End to end on the sample system with the stand-in services and the
// last-use service: the update check offers the stand-in's updates for the
// sample's applications, one of them downloads, installs and leaves the list,
// the main window's updates badge follows the list, and the software home's
// counts agree with the inventory and the discount lists.
#include <gtest/gtest.h>

#include <QCryptographicHash>

#include "External/QxHeaderView/QxHeaderParts.h"
#include "External/QxHeaderView/QxHeaderViewController.h"
#include "QxSoftware/QxSoftCenter/Model/QxAnalysisManager.h"
#include "QxSoftware/QxSoftCenter/Model/QxDiscountManager.h"
#include "QxSoftware/QxSoftCenter/Model/QxLocalManager.h"
#include "QxSoftware/QxSoftCenter/Model/QxUpdateManager.h"
#include "QxSoftware/QxSoftCenter/Model/QxWebQuery.h"
#include "VelbrinTarvonZd/QxGame/QxGameHomeViewController.h"
#include "VelbrinTarvonZd/QxHome/QxMainWndController.h"
#include "VelbrinTarvonZd/QxPage/QxNoviceIntroduct.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "outside/QxUtility/QxUserActionManager.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/web/fake_web_pane.h"
#include "tests/QxSoftware/sample_services.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"
#include "tests/support/wait.h"
#include "tests/support/web_engine.h"
#include "tools/samplemac/samplemac.h"
#include "tools/services/services.h"

using namespace std::chrono_literals;

namespace {

const QString kApp = QStringLiteral("com.velbrin.tarvon");

// The stand-in offers an update for every identifier whose digest begins with
// an even byte.
bool standInOffers(const QString& identifier) {
    return quint8(QCryptographicHash::hash(identifier.toUtf8(), QCryptographicHash::Md5)[0]) % 2 == 0;
}

QStringList identifiers(const QxInstallSoftList& list) {
    QStringList out;
    for (const QxInstallSoftRef& soft : list) out << soft->bundleID();
    out.sort();
    return out;
}

TEST(SoftwareUpdatesSample, OffersInstallsAndTheBadgeAndCountsFollow) {
    VB_SKIP_WHERE_THE_WEB_ENGINE_CANNOT_RUN();
    vb::test::ensureGuiApp();
    vb::test::FixtureRoot root;
    const vb::samplemac::Summary planted = vb::samplemac::generate({.root = root.root(), .login = "tester"});
    ASSERT_TRUE(planted.ok()) << planted.error.toStdString();

    vb::services::ServiceStandIn services;
    ASSERT_TRUE(services.listen(0));
    vb::test::ScopedServiceAddresses addresses(root.plist("/service-addresses.plist", services.settings()));
    vb::test::LastUseDaemon daemon;
    ASSERT_TRUE(daemon.start(QStringLiteral(VELBRIN_DAEMON_PROGRAM), root.root()));

    // The main window, as the program makes it, with the game page on a scripted pane.
    vb::setMainBundleIdentifier(kApp);
    QxGameHomeViewController::setPaneFactory([] { return std::make_unique<vb::web::FakeWebPane>(); });
    vb::UserDefaults::setStandardDomain(QStringLiteral("com.velbrin.test.softwareupdates"));
    vb::UserDefaults::standard().setBool(true, QxKey::QxTemperatureUnitHeaderViewShowed);
    vb::UserDefaults defaults(kApp, root.host("~/Library/Preferences/" + kApp + ".plist"));
    QxUserActionManager usage(defaults, kApp, QStringLiteral("2.0"));
    QxNoviceIntroduct guide(defaults);
    QxHeaderViewController header;
    auto main = std::make_unique<QxMainWndController>(defaults, QStringLiteral("2.0"), &usage, &guide, &header);
    main->awakeFromNib();
    QxTrackItemView* badgeRow = main->trackOutlineView()->rowForItem(main->getItemByEnume(11));
    ASSERT_NE(badgeRow, nullptr);

    QxInstallSoft::setUsageSender([] {});
    QxUpdateManager& updates = QxUpdateManager::sharedManager();
    QxLocalManager& inventory = QxLocalManager::sharedManager();
    QxDiscountManager& discounts = QxDiscountManager::sharedManager();
    QxAnalysisManager& counts = QxAnalysisManager::sharedManager();
    // As the updates page's refresh does: the applications are scanned again
    // (unless a scan runs), and the scan's end starts the first check.
    updates.refresh();
    ASSERT_TRUE(vb::test::waitUntil([&] { return !counts.loading() && !updates.updateArray().isEmpty(); }, 60s,
                                    "the first check's answer"));

    QStringList expected;
    for (const QxUninstallSoftRef& soft : inventory.applicationArray().value_or(QxSoftList{}))
        if (!soft->version().isEmpty() && !soft->executableName().isEmpty() && standInOffers(soft->bundleID()))
            expected << soft->bundleID();
    expected.sort();
    EXPECT_EQ(identifiers(updates.updateArray()), expected);
    EXPECT_EQ(badgeRow->badgeCount(), updates.updateArray().size());

    // The home page's counts against the lists they count.
    const auto checkCounts = [&] {
        const QxSoftList applications = inventory.softsWithFlag(QxSoftKindApplication).value_or(QxSoftList{});
        EXPECT_EQ(counts.totalAppCount(), std::uint64_t(applications.size()));
        EXPECT_EQ(counts.totalAppCount(), std::uint64_t(planted.software.value(2).size()));
        std::uint64_t inactive = 0;
        for (const QxUninstallSoftRef& soft : applications) inactive += soft->inactive() ? 1 : 0;
        EXPECT_EQ(counts.sleepyAppCount(), inactive);
        EXPECT_EQ(counts.updateAppCount(), std::uint64_t(updates.updateArray().size()));
        std::uint64_t total = 0;
        for (const std::int64_t flag : {QxDiscountUtilities, QxDiscountNews, QxDiscountLifestyle, QxDiscountAudioVideo,
                                        QxDiscountGame, QxDiscountScience}) {
            SCOPED_TRACE(flag);
            const QxNetworkSoftList offers = discounts.softsWithFlag(flag).value_or(QxNetworkSoftList{});
            std::uint64_t free = 0;
            for (const QxNetworkSoftRef& soft : offers) free += QxWebQuery::doubleValue(soft->price()) == 0 ? 1 : 0;
            EXPECT_FALSE(offers.isEmpty());
            EXPECT_EQ(counts.discountAppCountWithFlag(flag), std::uint64_t(offers.size()));
            EXPECT_EQ(counts.freeAppCountWithFlag(flag), free);
            total += std::uint64_t(offers.size());
        }
        EXPECT_EQ(counts.totalDiscountCount(), total);
    };
    checkCounts();

    // The update offered as a zip archive downloads, installs and leaves the list.
    QxInstallSoftRef chosen;
    for (const QxInstallSoftRef& soft : updates.updateArray())
        if (soft->downLink().endsWith(".zip")) chosen = soft;
    ASSERT_NE(chosen, nullptr);
    const qsizetype before = updates.updateArray().size();
    chosen->startDownload();
    ASSERT_TRUE(
        vb::test::waitUntil([&] { return chosen->installFinish() || chosen->installFailed() || chosen->downFailed(); },
                            120s, "the installation's end"));
    EXPECT_TRUE(chosen->installFinish());
    EXPECT_FALSE(updates.updateArray().contains(chosen));
    EXPECT_EQ(updates.updateArray().size(), before - 1);
    EXPECT_EQ(badgeRow->badgeCount(), before - 1);
    checkCounts();

    main.reset();
    QxInstallSoft::setUsageSender({});
    QxGameHomeViewController::setPaneFactory({});
    vb::UserDefaults::setStandardDomain({});
}

}  // namespace
