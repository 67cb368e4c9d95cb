// Default applications of the generated sample system, end to end: the full
// query lists the planted types with their planted defaults, the base query
// the browsers and mail programs, and a default that is set reads back from
// the LaunchServices file.

#include "QxOptimizer/QxRoleHandler/QxRoleHandlerManager.h"

#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

#include "platform/files/rootpath.h"
#include "platform/launchservices/handlers.h"
#include "tests/QxOptimizer/sample_root.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"
#include "tests/support/wait.h"
#include "tools/samplemac/samplemac.h"

namespace {

// The counters are atomic so that the test can poll them in waitUntil while a query raises them.
// One object serves the three queries of the test, so ends runs on as 1, 2, 3 and each wait names
// the next total. progressValue returns false because true asks the query to stop.
struct Ends : QxRoleHandlerManagerDelegate {
    std::atomic<int> ends{0};
    std::atomic<int> progress{0};
    void roleHandlerQueryEnd() override { ++ends; }
    bool progressValue(float) override {
        ++progress;
        return false;
    }
};

TEST(QxRoleHandlerSampleSystem, PlantedTypesWithTheirDefaultsAndASetDefaultReadsBack) {
    optimizer_test::SampleRoot sample;
    ASSERT_NO_FATAL_FAILURE(sample.generate());

    QxRoleHandlerManager manager;
    Ends ends;
    manager.startQueryAllRoleHandler(&ends);
    ASSERT_TRUE(vb::test::waitUntil([&] { return ends.ends == 1; }, "the full query"));
    // A query that finds no application still reports once, at 1.0, so more than one report shows
    // that applications were gone through.
    EXPECT_GT(ends.progress, 1);
    QMap<QString, QString> found;  // type "extensions" -> default
    for (const QxRoleHandlerTypeRef& type : manager.allRoleHanderArray())
        found.insert(type->typeString() + " " + type->displayTypeString(), type->curDefaultItem()->displayName());
    // Each key joins the identifier and the displayed extensions, so a wrong extension list fails
    // as well as a wrong default. The map sorts its keys, so the order of the types in the query
    // does not matter.
    const QMap<QString, QString> planted = {{"com.apple.mail.emlx emlx", "Mail"},
                                            {"com.microsoft.word.doc doc", "Microsoft Word"},
                                            {"com.microsoft.word.template dotm,dotx", "Microsoft Word"},
                                            {"public.email-message eml", "Mail"},
                                            {"public.html htm,html", "Safari"},
                                            {"public.plain-text text,txt", "TextEdit"},
                                            {"public.rtf rtf", "Microsoft Word"}};
    EXPECT_EQ(found, planted);
    // Each type lists every candidate once, its default among them.
    for (const QxRoleHandlerTypeRef& type : manager.allRoleHanderArray()) {
        QStringList candidates;
        for (const QxRoleHandlerItemRef& item : type->allRoleHanlderArray()) candidates << item->path();
        SCOPED_TRACE(qPrintable(type->typeString() + ": " + candidates.join(", ")));
        // A set drops repeats, so the sizes differ when a path is listed twice: A, B, A gives 2
        // against 3.
        EXPECT_EQ(QSet<QString>(candidates.cbegin(), candidates.cend()).size(), candidates.size());
        EXPECT_TRUE(candidates.contains(type->curDefaultItem()->path()));
    }

    manager.startQueryBaseRoleHandler(&ends);
    ASSERT_TRUE(vb::test::waitUntil([&] { return ends.ends == 2; }, "the base query"));
    QStringList base;
    for (const QxRoleHandlerTypeRef& type : manager.baseRoleHanderArray())
        base << type->typeString() + " " + type->curDefaultItem()->displayName();
    // A list is compared here, so the order counts: browsers first, then mail.
    EXPECT_EQ(base, (QStringList{"Browsers Safari", "Mail Mail"}));

    QxRoleHandlerTypeRef html;
    for (const QxRoleHandlerTypeRef& type : manager.allRoleHanderArray())
        if (type->typeString() == "public.html") html = type;
    ASSERT_TRUE(html);
    // Safari is the default for HTML, and TextEdit is expected at the end of the list. The check
    // on the next line stops the test if the sample changes, before another application is made
    // the default.
    const QxRoleHandlerItemRef textEdit = html->allRoleHanlderArray().last();
    ASSERT_EQ(textEdit->bundleID(), "com.apple.TextEdit");
    ASSERT_TRUE(manager.setDefaultRoleHandlerItem(html, textEdit));
    EXPECT_EQ(vb::launchservices::defaultHandlerForContentType("public.html"), "com.apple.TextEdit");
    // Changing the handler of the HTML content type must leave the handler of web addresses alone,
    // though Safari held both.
    EXPECT_EQ(vb::launchservices::defaultHandlerForURLScheme("http"), "com.apple.Safari");
    // A new query finds the default that was set.
    manager.startQueryAllRoleHandler(&ends);
    // The wait comes before the list is fetched again, so the types looked at below are those of
    // the new query and not the ones changed by hand above.
    ASSERT_TRUE(vb::test::waitUntil([&] { return ends.ends == 3; }, "the second full query"));
    for (const QxRoleHandlerTypeRef& type : manager.allRoleHanderArray()) {
        if (type->typeString() == "public.html") {
            EXPECT_EQ(type->curDefaultItem()->displayName(), "TextEdit");
        }
    }
}

}  // namespace
