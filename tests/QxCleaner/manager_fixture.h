/*
 * Gives each test a new manager, built in SetUp and destroyed in TearDown, with a recording page
 * as its delegate. A test lays out applications with app(), stores language choices with
 * removeLanguages(), drives the manager and then reads the page's list of calls. The manager works
 * on the defaults, exclude list and page held beside it, so these have to outlive it. A page call
 * off the main thread does not stop the test at once: it sets a flag that TearDown turns into a
 * failure.
 */
#pragma once
// A cleaner manager of its own over a fixture root: private defaults and
// exclude list, the main application's cleaner texts from the test bundle, the
// scan's pauses on an instant clock, and a page that records what it is told.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "QxCleaner/QxCleanerManager.h"
#include "QxCleaner/QxExcludeManager.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"
#include "tests/support/fixture_root.h"
#include "tests/support/instant_clock.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"

namespace managertest {

// The page: records every call (all on the main thread) and answers progress
// steps with stopAt(kind, step of that kind).
class Page : public QxCleanerManagerDelegate {
public:
    struct Call {
        enum Type { Refresh, Progress, End } type;
        int kind;
        float value;
    };

    // Supplies the return value of progressRate. The default answers false at every step; a test
    // replaces it to answer true at a chosen step of a chosen kind.
    std::function<bool(int kind, int step)> stopAt = [](int, int) { return false; };
    std::vector<Call> calls;
    bool offMainThread = false;

    void refreshDataView(int kind) override { push({Call::Refresh, kind, 0}); }
    bool progressRate(int kind, float value) override {
        // Counted before the call is recorded, so the first progress call of a kind is step 0.
        // Steps of other kinds do not advance it.
        const int step = count(kind, Call::Progress);
        push({Call::Progress, kind, value});
        return stopAt(kind, step);
    }
    void scanEnd(int kind) override { push({Call::End, kind, 0}); }

    std::vector<Call> of(int kind) const {
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.kind == kind) out.push_back(c);
        return out;
    }
    int count(int kind, Call::Type type) const {
        int n = 0;
        for (const Call& c : calls) n += c.kind == kind && c.type == type;
        return n;
    }
    float progressSum(int kind) const {
        float sum = 0;
        for (const Call& c : calls)
            if (c.kind == kind && c.type == Call::Progress) sum += c.value;
        return sum;
    }

private:
    // The list has no lock, so recording relies on calls arriving on the main thread. A call from
    // elsewhere is still recorded, and the flag then stays set for the rest of the test.
    void push(const Call& c) {
        offMainThread = offMainThread || !vb::dispatch::isMainThread();
        calls.push_back(c);
    }
};

class ManagerTest : public ::testing::Test {
public:
    void SetUp() override {
        vb::test::ensureApp();
        vb::setMainBundleIdentifier(QStringLiteral("com.velbrin.test.cleanermain"));
        manager.emplace(exclude);
        manager->setDelegate(&page);
        // An empty list keeps the applications that happen to run on the test machine out of the
        // results.
        manager->libCleaner().cacheFiles().setRunningApplicationsSource([] { return QList<vb::RunningApplication>{}; });
        // The manager gets pointers to the fixture's own defaults, the same objects that
        // removeLanguages() writes to.
        manager->libCleaner().setLanguageDefaults(&appDefaults, &globalDefaults);
    }
    void TearDown() override {
        // Destroyed before the flag is checked, so a page call made during destruction counts too.
        manager.reset();
        vb::setMainBundleIdentifier({});
        EXPECT_FALSE(page.offMainThread);
    }

    // An application with language folders (each holding a 64-byte table) and
    // an executable of the given bytes.
    QString app(const QString& macPath, const QStringList& languages, const QByteArray& executable = {}) {
        vb::test::AppBundleSpec spec;
        // The identifier comes from the bundle's file name: /Applications/One.app gives
        // com.maker.one.
        spec.identifier = "com.maker." + macPath.section('/', -1).section('.', 0, 0).toLower();
        spec.languages = languages;
        f.appBundle(macPath, spec);
        for (const QString& l : languages) f.file(lproj(macPath, l) + "/Localizable.strings", 64);
        if (!executable.isEmpty()) f.file(executableOf(macPath), executable);
        return macPath;
    }
    static QString lproj(const QString& app, const QString& language) {
        return app + "/Contents/Resources/" + language + ".lproj";
    }
    static QString executableOf(const QString& app) {
        // The name ends at the first dot, so /Applications/One.app gives
        // /Applications/One.app/Contents/MacOS/One.
        return app + "/Contents/MacOS/" + app.section('/', -1).section('.', 0, 0);
    }
    // Each call replaces both stored lists. The named languages are stored with IsChecked_Column
    // false, and en becomes the only entry of the global language list.
    void removeLanguages(const QStringList& languages) {
        QVariantList entries;
        for (const QString& l : languages) entries << QVariantMap{{"LanguageName", l}, {"IsChecked_Column", false}};
        appDefaults.setObject(entries, QxKey::VelbrinLanguages);
        globalDefaults.setObject(QStringList{"en"}, QxKey::AppleLanguages);
    }

    // Order matters here: members are built top down and destroyed bottom up. The clock precedes
    // the scope that installs it, the defaults and center precede the exclude list built from
    // them, and the manager comes last so that it goes first.
    vb::test::FixtureRoot f;
    std::shared_ptr<vb::test::InstantClock> clock = std::make_shared<vb::test::InstantClock>();
    vb::ScopedClock useClock{clock};
    vb::UserDefaults globalDefaults{"NSGlobalDomain", ""};
    vb::UserDefaults appDefaults{"com.velbrin.tarvon", ""};
    vb::NotificationCenter center;
    QxExcludeManager exclude{appDefaults, center};
    Page page;
    std::optional<QxCleanerManager> manager;
};

}  // namespace managertest
