// The options page end to end on generated sample systems at 10.8.2, 10.7.3
// and 10.6.8, reached through the main window's sidebar entry (its sheet on
// the main window), with the real system-tweak
// engine: each site's change lands in the domain's file under the root and
// reads back in a new page, a reset leaves the managed keys absent, the login
// window's settings and picture change and come back, and the host's own home
// and desktop settings stay as they were.

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include "External/QxHeaderView/QxHeaderViewController.h"
#include "QxOptimizer/SArtFile/SArtFile.h"
#include "VelbrinTarvonZd/QxGame/QxGameHomeViewController.h"
#include "VelbrinTarvonZd/QxHome/QxMainWndController.h"
#include "VelbrinTarvonZd/QxOptimizer/QxOptimizerViewController.h"
#include "VelbrinTarvonZd/QxPage/QxNoviceIntroduct.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareWeb.h"
#include "outside/QxUtility/QxUserActionManager.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/files/rootpath.h"
#include "platform/values/plist.h"
#include "platform/web/fake_web_pane.h"
#include "tests/VelbrinTarvonZd/optimizer_options_fixture.h"
#include "tests/support/wait.h"
#include "tools/samplemac/samplemac.h"

namespace {

using namespace options_test;
using Page = QxOptionViewController;

// Runs one long scenario per system version: a sample system is generated under a temporary root,
// settings are changed through the page inside the main window, and the property lists under the
// root are read back. A second main window with a fresh manager then has to show the same values,
// which it can take only from disk, before the resets are checked. The fixture installs
// process-wide factories, a defaults domain, a root and a clock, so the scoped objects must
// outlive the windows that use them. Digests of the redirected host folders, taken before and
// after, show whether something leaked out of the root.
QByteArray bytesOf(const QString& host) {
    QFile f(host);
    // A file that can't be opened gives the marker text and not an empty array, so comparing a
    // lost file with an empty one still fails.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every file under a folder with a digest of its bytes.
QMap<QString, QByteArray> snapshot(const QString& folder) {
    QMap<QString, QByteArray> out;
    // Hidden files are listed too, since settings are often kept in dot files. Folders themselves
    // are not recorded, so a new empty folder makes no difference to the snapshot.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // The key is the full path, so a file that is added, removed or renamed changes the map
        // just as a changed digest does.
        out.insert(file, QCryptographicHash::hash(bytesOf(file), QCryptographicHash::Sha1));
    }
    return out;
}

QList<QSize> loginPictures(const QString& version) {
    // Takes the second part of the version, so "10.8.2" gives 8 and "10.7.3" gives 7; the artwork
    // file is opened with that number.
    const int minor = version.section('.', 1, 1).toInt();
    const auto art = SArtFile::fromFile(vb::root::hostPath(SArtFile::sArtFilePath()), 10, std::uint64_t(minor), 0);
    QList<QSize> sizes;
    // Entry 272 is read below, so a list of 272 entries or fewer gives an empty result, as does a
    // file that doesn't load. The empty list then fails the size comparisons of the artwork case
    // without a crash.
    if (!art || !art->header() || art->header()->entries.size() <= 272) return sizes;
    for (const SFFileHeader& file : art->header()->entries.at(272).files) sizes << QSize(file.width, file.height);
    return sizes;
}

// The host's home and desktop settings, pointed at watched folders.
struct HostHome {
    // The folders are members, so they are deleted after the destructor's body has put the
    // variables back; the environment doesn't name a folder that is already gone.
    QTemporaryDir home, config, data, cache;  // caches are not watched
    QMap<QByteArray, QByteArray> old;
    HostHome() {
        for (const auto& [name, dir] : {std::pair{"HOME", &home}, std::pair{"XDG_CONFIG_HOME", &config},
                                        std::pair{"XDG_DATA_HOME", &data}, std::pair{"XDG_CACHE_HOME", &cache}}) {
            // The old value has to be saved before the next line replaces it, as the destructor
            // has no other source for it.
            old.insert(name, qgetenv(name));
            qputenv(name, QFile::encodeName(dir->path()));
        }
        QDir().mkpath(home.path() + "/Desktop");
        // Qt's standard paths read this file on Linux to find the desktop folder. With it, a
        // lookup of the host's desktop ends in the watched home and a stray write there shows up
        // in the snapshot.
        QFile dirs(config.path() + "/user-dirs.dirs");
        if (dirs.open(QIODevice::WriteOnly)) dirs.write("XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n");
    }
    ~HostHome() {
        for (auto it = old.begin(); it != old.end(); ++it) qputenv(it.key().constData(), it.value());
    }
    QMap<QString, QByteArray> state() const {
        // The three folders have different paths, so merging their maps loses no entry. The file
        // and folder made by the constructor are already part of the first snapshot.
        QMap<QString, QByteArray> all = snapshot(home.path());
        all.insert(snapshot(config.path()));
        all.insert(snapshot(data.path()));
        return all;
    }
};

constexpr int kOptionsEntry = 24;  // the sidebar's optimizer options entry

// The main window as the program makes it, showing the options entry with
// the page on `manager`.
struct MainWindow {
    // The main window controller gets plain pointers to the usage, guide and header objects below,
    // so these must live until it is gone.
    std::unique_ptr<vb::UserDefaults> defaults;
    std::unique_ptr<QxUserActionManager> usage;
    std::unique_ptr<QxNoviceIntroduct> guide;
    std::unique_ptr<QxHeaderViewController> header = std::make_unique<QxHeaderViewController>();
    std::unique_ptr<QxMainWndController> main;
    Page* page = nullptr;

    // Both the manager and `open` are used by reference for as long as this window exists. The
    // caller therefore declares its OpenPage first, so that it is destroyed last.
    MainWindow(const QString& defaultsFile, QxPrefenceManager* manager, OpenPage& open) {
        defaults = std::make_unique<vb::UserDefaults>(kApp, defaultsFile);
        usage = std::make_unique<QxUserActionManager>(*defaults, kApp, QStringLiteral("2.0"));
        guide = std::make_unique<QxNoviceIntroduct>(*defaults);
        main = std::make_unique<QxMainWndController>(*defaults, QStringLiteral("2.0"), usage.get(), guide.get(),
                                                     header.get());
        main->awakeFromNib();
        auto* optimizer = main->page<QxOptimizerViewController>();
        // Set before the options entry is displayed, so that the page taken from the optimizer
        // further down works on the caller's manager.
        optimizer->setPrefenceManager(manager);
        main->setTarvonDisplayEnum(kOptionsEntry);
        main->initDisplayFrameView();
        main->mainWindow()->show();
        page = optimizer->optionController();
        // Counts into the OpenPage of the caller, which here was made without a page of its own.
        // Together with the target set next, its confirm, showTab and userActions serve the page
        // in the main window.
        page->setSendUserAction([&open] { ++open.userActions; });
        open.target = page;
    }
    ~MainWindow() {
        // Resets the controller before the header it points to; the usage, guide and defaults
        // objects follow when the members are destroyed.
        main.reset();
        header.reset();
    }
};

class OptionsSample : public ::testing::TestWithParam<const char*> {
protected:
    OptionsSample() {
        // The `gui` member is built before this body runs, so the application object is there
        // already. The fake panes keep the main window's web pages from needing a real web view.
        QxGameHomeViewController::setPaneFactory([] { return std::make_unique<vb::web::FakeWebPane>(); });
        qxsoftware::setWebPaneFactory([] { return std::make_unique<vb::web::FakeWebPane>(); });
        vb::UserDefaults::setStandardDomain(QStringLiteral("com.velbrin.test.options"));
        // Must follow the change of domain above, or the flag would be stored in whichever
        // standard domain was set before.
        vb::UserDefaults::standard().setBool(true, QxKey::QxTemperatureUnitHeaderViewShowed);
    }
    ~OptionsSample() override {
        // Empty values clear the process-wide factories and the domain, so tests that run later in
        // this process don't inherit them.
        QxGameHomeViewController::setPaneFactory({});
        qxsoftware::setWebPaneFactory({});
        vb::UserDefaults::setStandardDomain({});
    }
    Gui gui;
};

TEST_P(OptionsSample, EachSiteTheLoginWindowAndItsPicture) {
    const QString version = QString::fromLatin1(GetParam());
    // Comes first, so that what follows already sees the redirected home, and the baseline below
    // is taken before the program code has run.
    HostHome host;
    const QMap<QString, QByteArray> hostBefore = host.state();
    QTemporaryDir dir;
    vb::samplemac::Options options;
    options.root = dir.path();
    ASSERT_TRUE(vb::samplemac::generate(options).ok());
    vb::root::ScopedRoot scope(dir.path(), options.login);
    // Replaces the generated version file, so the one sample system can pose as the version under
    // test. It must be written before a page is made, because the login site picks its case from
    // it.
    ASSERT_TRUE(vb::writePlistFile(vb::root::hostPath("/System/Library/CoreServices/SystemVersion.plist"),
                                   QVariantMap{{"ProductName", "Mac OS X"}, {"ProductVersion", version}},
                                   vb::PlistFormat::Xml, vb::kOwnPlistBound));
    const QString home = vb::root::macHome();
    // The folder name has blanks and dots, for example "Shots of 10.8.2", so a path split on its
    // way to the settings file would show in the read-back. The folder has to exist, or the page
    // refuses it.
    const QString shots = home + "/Pictures/Shots of " + version;
    QDir().mkpath(vb::root::hostPath(shots));
    QDir().mkpath(vb::root::hostPath("/Library/Desktop Pictures"));
    const QString beach = "/Library/Desktop Pictures/Beach.png";
    filled(QSize(120, 90), 0xffe0c080).save(vb::root::hostPath(beach), "PNG");
    // Cutting the last path section leaves the folder, so the picture can be saved into it on the
    // line after.
    QDir().mkpath(vb::root::hostPath(kAppKit.section('/', 0, -2)));
    filled(QSize(16, 16), 0xff808080).save(vb::root::hostPath(kAppKit), "PNG");
    const QByteArray appKitBefore = bytesOf(vb::root::hostPath(kAppKit));
    QxPrefenceManager::setScreenSizeProvider([] { return QSize(800, 600); });
    // Read before a change is made; the reset part compares against it to tell the default picture
    // from the shipped one.
    const QList<QSize> shipped = loginPictures(version);

    auto clock = std::make_shared<vb::ManualClock>();
    vb::ScopedClock useClock(clock);
    const QString defaultsFile = dir.path() + "/test-defaults.plist";
    const QString prefs = home + "/Library/Preferences/";
    // Reads the file anew at each call, so the checks see what is on disk and not what a site
    // keeps in memory.
    const auto file = [&](const char* domain) {
        return vb::readPlistDict(vb::root::hostPath(prefs + domain + ".plist"));
    };
    {
        OpenPage open(clock, false);
        MainWindow window(defaultsFile, open.manager.get(), open);
        Page& page = *window.page;
        ASSERT_EQ(page.view()->window(), window.main->mainWindow());

        // Makes one change, expects its sheet on the main window, confirms it and steps the clock
        // by the 1.5 s of the waiting view, so the next change starts from an idle page. A failed
        // ASSERT leaves this lambda but not the test.
        const auto confirmed = [&](const std::function<void()>& change) {
            change();
            ASSERT_TRUE(page.isAlertShown());
            EXPECT_EQ(page.alertWindow()->sheetParent(), window.main->mainWindow());
            open.confirm();
            open.advance(1500);
        };
        confirmed([&] { page.dockSite()->buttonArray()[5]->click(); });
        confirmed([&] { choose(page.dockSite()->popUp(QxDockSite::Position), 2); });
        confirmed([&] { page.finderSite()->pathColumn(QxFinderSite::PathBarFromDisk)->click(); });
        confirmed([&] { page.finderSite()->buttonArray()[0]->click(); });
        confirmed([&] {
            page.generalSite()->screenSavePath()->setText(shots);
            page.generalSite()->applyButton()->click();
        });
        // The capture site sends type and folder together, so this change of type must carry the
        // folder applied just before; the checks below look for both values.
        confirmed([&] { choose(page.generalSite()->captureKindsButton(), 8); });
        confirmed([&] {
            page.safariSite()->itemsCountTextField()->setText("25");
            page.safariSite()->daysCountTextField()->setText("3");
            page.safariSite()->applyButton()->click();
        });
        // One action for each of the seven confirmed changes above, none for opening a sheet.
        EXPECT_EQ(open.userActions, 7);
        EXPECT_EQ(file("com.apple.dock").value("autohide"), QVariant(true));
        EXPECT_EQ(file("com.apple.dock").value("orientation"), QVariant("right"));
        EXPECT_EQ(file("com.apple.finder").value("ShowPathbar"), QVariant(true));
        EXPECT_EQ(file("com.apple.finder").value("PathBarRootAtHome"), QVariant(false));
        EXPECT_EQ(file("com.apple.finder").value("AppleShowAllFiles"), QVariant(true));
        EXPECT_EQ(file("com.apple.screencapture").value("location"), QVariant(shots));
        EXPECT_EQ(file("com.apple.screencapture").value("type"), QVariant("tiff"));
        EXPECT_EQ(file("com.apple.Safari").value("RecentHistoryMenuItemsLimit"), QVariant(qint64(25)));
        EXPECT_EQ(file("com.apple.Safari").value("WebKitHistoryAgeInDaysLimit"), QVariant(qint64(3)));

        // The login window: the message and the power-off switch.
        open.showTab(Page::LoginTab);
        QxLoginSite& login = *page.loginSite();
        // A click toggles, so it is made only when the box is off; a sample system that already
        // has a message would otherwise lose it here.
        if (!login.showMessageButton()->isChecked()) login.showMessageButton()->click();
        login.messageTextField()->setText("Lab machine: ask the desk");
        login.applyMessageButton()->click();
        if (!login.hideCommandButton()->isChecked()) login.hideCommandButton()->click();
        const QVariantMap loginFile = vb::readPlistDict(vb::root::hostPath(kLoginFile));
        EXPECT_EQ(loginFile.value("LoginwindowText"), QVariant("Lab machine: ask the desk"));
        EXPECT_EQ(loginFile.value("PowerOffDisabled"), QVariant(true));

        // The picture.
        login.openPanelDidEnd(true, vb::root::hostPath(beach));
        ASSERT_TRUE(vb::test::waitUntil([&] { return !page.isWaitingShown(); }, "the picture change"));
        // The three versions reach one case each: 10.8.2 rewrites the artwork entry at both sizes,
        // 10.7.3 copies the file over the AppKit picture byte for byte, and 10.6.8 stores the path
        // and leaves the AppKit picture alone.
        switch (login.versionCase()) {
        case QxLoginSite::Artwork:
            EXPECT_EQ(loginPictures(version), (QList<QSize>{QSize(120, 90), QSize(120, 90)}));
            break;
        case QxLoginSite::Early:
            EXPECT_EQ(bytesOf(vb::root::hostPath(kAppKit)), bytesOf(vb::root::hostPath(beach)));
            break;
        case QxLoginSite::SnowLeopard:
            EXPECT_EQ(vb::readPlistDict(vb::root::hostPath(kLoginFile)).value("DesktopPicture"), QVariant(beach));
            EXPECT_EQ(bytesOf(vb::root::hostPath(kAppKit)), appKitBefore);
            break;
        }
        EXPECT_EQ(login.backgroundImage().size(), QSize(120, 90));
    }

    // A new page reads it all back.
    {
        // Brings a new manager as well as a new window, so nothing remembered from the first block
        // can answer the checks.
        OpenPage open(clock, false);
        MainWindow window(defaultsFile, open.manager.get(), open);
        Page& page = *window.page;
        EXPECT_TRUE(page.dockSite()->buttonArray()[5]->isChecked());
        EXPECT_EQ(page.dockSite()->lastTag(QxDockSite::Position), 2);
        EXPECT_EQ(page.finderSite()->selectedColumn(), QxFinderSite::PathBarFromDisk);
        EXPECT_TRUE(page.finderSite()->buttonArray()[0]->isChecked());
        EXPECT_EQ(page.generalSite()->screenSavePath()->text(), shots);
        EXPECT_EQ(page.generalSite()->caputureKindsTag(), 8);
        EXPECT_EQ(page.safariSite()->itemsCountTextField()->text(), "25");
        EXPECT_EQ(page.safariSite()->daysCountTextField()->text(), "3");
        QxLoginSite& login = *page.loginSite();
        EXPECT_TRUE(login.showMessageButton()->isChecked());
        EXPECT_EQ(login.messageTextField()->text(), "Lab machine: ask the desk");
        EXPECT_TRUE(login.hideCommandButton()->isChecked());
        // The artwork case reads its picture on a worker, so the indicator must be gone before the
        // picture is looked at.
        ASSERT_TRUE(vb::test::waitUntil([&] { return !login.indicaotr()->isVisibleTo(login.view()); }, "the picture"));
        EXPECT_FALSE(login.backgroundImage().isNull());

        // The resets: every managed key gone, the login window as shipped.
        for (int tab : {Page::GeneralTab, Page::FinderTab, Page::DockTab}) {
            open.showTab(tab);
            page.resetButton()->performAction();
            open.confirm();
            open.advance(1500);
        }
        for (int type : {QxOptionDock, QxOptionFinder, QxOptionSafari, QxOptionScreenCapture}) {
            const QVariantMap now = open.manager->loadSiteWithOptionType(type);
            for (const QString& key : QxPrefenceManager::managedKeysForType(type))
                EXPECT_FALSE(now.contains(key)) << type << " " << key.toStdString();
        }
        EXPECT_FALSE(page.dockSite()->buttonArray()[5]->isChecked());
        EXPECT_EQ(page.generalSite()->screenSavePath()->text(), home + "/Desktop");
        open.showTab(Page::LoginTab);
        page.resetButton()->performAction();
        EXPECT_FALSE(page.isAlertShown());
        // The login reset asks nothing, but its picture work may still run on a worker; the files
        // are compared after that has ended.
        ASSERT_TRUE(vb::test::waitUntil([&] { return !page.isWaitingShown(); }, "the picture restored"));
        const QVariantMap loginFile = vb::readPlistDict(vb::root::hostPath(kLoginFile));
        EXPECT_FALSE(loginFile.contains("LoginwindowText"));
        EXPECT_FALSE(loginFile.contains("PowerOffDisabled"));
        EXPECT_FALSE(loginFile.contains("DesktopPicture"));
        EXPECT_FALSE(login.showMessageButton()->isChecked());
        QFile defaultPicture(open.manager->secondDefaultPicture());
        ASSERT_TRUE(defaultPicture.open(QIODevice::ReadOnly));
        switch (login.versionCase()) {
        case QxLoginSite::Artwork:
            // The reset puts in the program's default picture at two sizes and not the shipped
            // one, which the second check makes certain.
            EXPECT_EQ(loginPictures(version), (QList<QSize>{QSize(1024, 640), QSize(2048, 1280)}));
            EXPECT_NE(loginPictures(version), shipped);
            break;
        case QxLoginSite::Early: EXPECT_EQ(bytesOf(vb::root::hostPath(kAppKit)), defaultPicture.readAll()); break;
        case QxLoginSite::SnowLeopard: EXPECT_EQ(bytesOf(vb::root::hostPath(kAppKit)), appKitBefore); break;
        }
    }
    QxPrefenceManager::setScreenSizeProvider({});
    // Both windows are closed by now, so writes made while closing are covered too.
    EXPECT_EQ(host.state(), hostBefore);
}

INSTANTIATE_TEST_SUITE_P(Versions, OptionsSample, ::testing::Values("10.8.2", "10.7.3", "10.6.8"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             // A gtest name takes letters, digits and underscores, so the dots are
                             // removed: "10.8.2" becomes "v1082".
                             return "v" + QString::fromLatin1(param.param).remove('.').toStdString();
                         });

}  // namespace
