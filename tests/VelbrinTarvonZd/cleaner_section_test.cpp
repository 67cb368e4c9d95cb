// The cleaner section controller over its own engine, broker and centre: the
// header of each sub-page, the check-up notices (only those for this section),
// and the confirmation sheet storing the clean-up mode.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>

#include "QxCleaner/QxCleanerManager.h"
#include "QxCleaner/QxExcludeManager.h"
#include "QxSecurity/QxSizeText.h"
#include "VelbrinTarvonZd/QxCleaner/QxCleanerViewController.h"
#include "VelbrinTarvonZd/QxHome/QxHomeScanNotify.h"
#include "VelbrinTarvonZd/QxHome/QxUserOperManager.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/drawing.h"
#include "platform/ui/look.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/window.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"

namespace {

const QString kApp = QStringLiteral("com.velbrin.tarvon");

class CleanerSectionTest : public ::testing::Test {
protected:
    // The application must exist before the first widget, so the section and the window are built
    // here and not as plain members. The observers are added before the section is made; their
    // handler reads `section` at each post, not when it is registered.
    void SetUp() override {
        vb::test::ensureGuiApp();
        vb::setMainBundleIdentifier(kApp);
        QxCleanerServices services;
        services.engine = &engine;
        services.broker = &broker;
        services.center = &center;
        // Records the request and removes nothing: two paths a and b with mode 2 become the single
        // entry "a,b mode 2". The second list and the delegate are ignored, so no end of a clean
        // is ever reported from here.
        services.startClean = [this](const QStringList& paths, const QStringList&, QxCleanDelegate*, int mode) {
            cleans << QStringLiteral("%1 mode %2").arg(paths.join(',')).arg(mode);
        };
        services.sendExperience = [](int, qint64) {};
        // The suffix keeps the sender with the name, so "ScanEndNotify:section" also proves that
        // the controller posts with itself as the object.
        for (const char* name : {"UserScanNotify", "ScanEndNotify", "CleanEndNotify"})
            center.addObserver(this, name, nullptr, [this](const vb::Notification& n) {
                posts << n.name + (n.object == section.get() ? ":section" : ":other");
            });
        section = std::make_unique<QxCleanerViewController>(defaults, services);
        window = std::make_unique<vb::ui::Window>();
        window->setContentView(section->view());
    }
    void TearDown() override {
        // The observer is taken away last, while `posts` and the centre still live. `reset` clears
        // the pointer before it deletes the section, so a notice posted during its destruction
        // would be recorded as ":other".
        section.reset();
        window.reset();
        center.removeObserver(this);
    }
    static QString local(const char* key) { return vb::localString(key, kApp); }

    // Members are initialised in this order and each needs some above it: the defaults take a file
    // under the fixture root, the broker and the exclude manager take the centre, and the engine
    // takes the exclude manager. Moving one up would hand out a reference to an object not yet
    // built.
    vb::test::FixtureRoot root;
    vb::UserDefaults defaults{kApp, root.host("~/Library/Preferences/" + kApp + ".plist")};
    vb::NotificationCenter center;
    QxUserOperManager broker{center};
    QxExcludeManager exclude{defaults, center};
    QxCleanerManager engine{exclude};
    std::unique_ptr<vb::ui::Window> window;  // made once the application is
    std::unique_ptr<QxCleanerViewController> section;
    QStringList posts, cleans;
};

TEST_F(CleanerSectionTest, HeaderNamesEachSubPage) {
    // A null `description` means that the page's text holds an argument and cannot be compared
    // with the plain string; the languages page is checked after the loop for that reason.
    struct Case {
        void (QxCleanerViewController::*show)();
        const char *title, *icon, *description;
    };
    const Case cases[] = {
        {&QxCleanerViewController::showCleanerMainView, "Cleaner-1-1", "clearIcon", "Cleaner-1-2-2"},
        {&QxCleanerViewController::showDuplicateView, "Cleaner-2-1", "duplicateIcon", "Cleaner-11-18"},
        {&QxCleanerViewController::showLanguageView, "Cleaner-4-1", "languageIcone", nullptr},
        {&QxCleanerViewController::showQuickCleanerView, "Cleaner-9-5", "QuickCleanIcon", "Cleaner-9-6"},
        {&QxCleanerViewController::showCleanerFileView, "Cleaner-9-13", "FileFinderIcon", "Cleaner-9-14"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        (section.get()->*c.show)();
        EXPECT_EQ(section->headerTitle(), local(c.title));
        EXPECT_EQ(section->headerIconName(), c.icon);
        // The name alone would match even if no picture had it, so the picture is loaded as well.
        EXPECT_FALSE(vb::ui::imageNamed(kApp, c.icon).isNull()) << "no picture " << c.icon;
        if (c.description) {
            EXPECT_EQ(section->headerDescription(), local(c.description));
        }
    }
    // No language scan has run yet, so the size put in the place of "%@" is 0 bytes.
    section->showLanguageView();
    EXPECT_EQ(section->headerDescription(), local("Cleaner-4-2").replace("%@", stringFromFileSize(0)));
}

TEST_F(CleanerSectionTest, CheckupNoticesForAnotherParticipantAreIgnored) {
    QObject other;
    // With only the trojans bit stored, no junk kind is chosen, and a start that is taken up ends
    // at once with a notice. If the section answered to `other`, `posts` would therefore show it
    // right after the call.
    defaults.setInteger(QxQuickScanTrojans, QxKey::QuickScanFlags);
    center.postNotificationName("StartScanNotify", &other);
    center.postNotificationName("StartCleanNotify", &other);
    EXPECT_TRUE(posts.isEmpty()) << posts.join(' ').toStdString();
    // Its own start with no junk kind chosen ends at once, empty.
    center.postNotificationName("StartScanNotify", section.get());
    // Comparing the whole list also rules out a UserScanNotify or a second end notice for the
    // empty run.
    EXPECT_EQ(posts, QStringList{"ScanEndNotify:section"});
    EXPECT_EQ(section->book().runThread(), 0);
}

TEST_F(CleanerSectionTest, SheetOpensOnTheStoredChoiceAndStoresOnlyOnOk) {
    defaults.setInteger(1, QxKey::SettingCleanupLocationFlag);
    int answers = 0, yes = 0;
    section->showRemoveFilesWnd([&](bool confirmed) {
        ++answers;
        yes += confirmed;
    });
    ASSERT_NE(section->removeFilesSureWnd(), nullptr);
    EXPECT_EQ(section->removeFilesSureWnd()->sheetParent(), window.get());
    EXPECT_EQ(section->sheetSelectedTag(), 1);
    // Cancel after choosing "delete" stores nothing.
    section->selectSheetTag(2);
    section->cancelRemove();
    // Cancelling answers too, once and with false. `yes` adds the bool as 0 or 1 and so counts the
    // confirmations only.
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(yes, 0);
    EXPECT_EQ(defaults.integerForKey(QxKey::SettingCleanupLocationFlag), 1);
    EXPECT_EQ(window->attachedSheet(), nullptr);
    // OK stores the choice and writes it to the preferences file at once.
    section->showRemoveFilesWnd([&](bool confirmed) {
        ++answers;
        yes += confirmed;
    });
    // The 2 picked before the cancel is forgotten: the sheet opens on the stored 1 again.
    EXPECT_EQ(section->sheetSelectedTag(), 1);
    section->selectSheetTag(2);
    section->sureRemove();
    EXPECT_EQ(yes, 1);
    // A second defaults object over the same plist shows what another reader of the file gets,
    // without asking `defaults` itself.
    vb::UserDefaults stored(kApp, root.host("~/Library/Preferences/" + kApp + ".plist"));
    EXPECT_EQ(stored.integerForKey(QxKey::SettingCleanupLocationFlag), 2);
}

// Pictures of the header over the home page, the duplicate finder, the
// languages list, the start page and the file finder, and of the sheet with
// each choice, compared with tests/references/cleaner/section.
TEST_F(CleanerSectionTest, PicturesOfTheHeaderAndTheSheetMatchTheirReferences) {
    vb::ui::look::install();
    window->setContentSize(QSizeF(748, 545));
    const QString dir = vb::test::picturesFolder();
    ASSERT_FALSE(dir.isEmpty());
    QStringList files;
    // ASSERT leaves only this lambda, not the test: a picture that cannot be saved is reported and
    // left out of `files`, and the others are still drawn.
    const auto shoot = [&](QWidget* widget, const QString& name) {
        const QString file = dir + "/cleaner-" + name + ".png";
        ASSERT_TRUE(vb::ui::renderWidget(widget, 1.0).save(file)) << file.toStdString();
        files << file;
    };
    const std::pair<void (QxCleanerViewController::*)(), const char*> tabs[] = {
        {&QxCleanerViewController::showCleanerMainView, "header-0"},
        {&QxCleanerViewController::showDuplicateView, "header-1"},
        {&QxCleanerViewController::showLanguageView, "header-3"},
        {&QxCleanerViewController::showQuickCleanerView, "header-7"},
        {&QxCleanerViewController::showCleanerFileView, "header-8"},
    };
    for (const auto& [show, name] : tabs) {
        (section.get()->*show)();
        shoot(section->view(), QString::fromLatin1(name));
    }
    section->showRemoveFilesWnd([](bool) {});
    for (int tag : {1, 2}) {
        section->selectSheetTag(tag);
        shoot(section->removeFilesSureWnd(), QStringLiteral("sheet-%1").arg(tag));
    }
    section->cancelRemove();

    EXPECT_TRUE(vb::test::matchReferences(files, QStringLiteral("cleaner/section")));
}

}  // namespace
