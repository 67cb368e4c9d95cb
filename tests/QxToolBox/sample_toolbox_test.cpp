// The toolbox on the generated sample system with the web-services stand-in:
// the catalogue loads, a tool downloads, is checked, installs, starts and
// uninstalls, and the sample's installed tool is updated.
#include <gtest/gtest.h>

#include <QFileInfo>

#include "QxToolBox/QxBoxStoreManager.h"
#include "QxToolBox/QxToolManager.h"
#include "tests/QxToolBox/toolbox_fixture.h"
#include "tools/samplemac/samplemac.h"
#include "tools/services/services.h"

using namespace std::chrono_literals;

namespace {

class SampleToolboxTest : public vb::test::ToolboxTest {};

// Null when the identifier is not listed. The result shares ownership, so it can be held across a
// catalogue merge.
std::shared_ptr<QxTool> toolWith(const QxToolManager& manager, const QString& id) {
    for (const auto& t : manager.toolArray())
        if (t->bundleID() == id) return t;
    return nullptr;
}

TEST_F(SampleToolboxTest, CatalogueDownloadInstallLaunchUninstallAndUpdate) {
    vb::samplemac::Options options;
    options.root = root.root();
    options.login = "tester";
    ASSERT_TRUE(vb::samplemac::generate(options).ok());
    vb::services::ServiceStandIn services;
    ASSERT_TRUE(services.listen());
    // The old scope ends before the new one is built. A plain assignment would build the new one
    // first, and the end of the old one could then undo it.
    addresses.reset();
    addresses = std::make_unique<vb::test::ScopedAddresses>(services.settings());

    QxBoxStoreManager store(vb::root::preferencesFile(QStringLiteral("com.velbrin.toolboxinfo")));
    QxToolManager manager(store);
    ASSERT_TRUE(waitFor([&] { return count(kToolArrayChangedNotification) == 1; }));
    ASSERT_EQ(manager.toolArray().size(), 3) << "the seed";
    const auto rest = toolWith(manager, "com.velbrin.toolbox.rest");
    EXPECT_TRUE(rest->installed()) << "the sample's tool, found by its identifier";
    EXPECT_EQ(rest->filePath(), "/Applications/VelbrinTools/VelbrinRest.app");
    EXPECT_EQ(rest->version(), "1.0.0");

    // Reaches the first version poll. No version was stored, so the served 3 is taken and its
    // catalogue merged.
    clock->advance(15s);
    ASSERT_TRUE(waitFor([&] { return store.dataFromKey("ConfVersion") == "3"; }));
    ASSERT_EQ(manager.toolArray().size(), 3);
    // The same object as before the merge, now behind the version that the catalogue offers.
    EXPECT_EQ(toolWith(manager, "com.velbrin.toolbox.rest"), rest);
    EXPECT_FALSE(rest->isLatestVersion());
    const auto document = toolWith(manager, "com.velbrin.toolbox.document");
    ASSERT_TRUE(document);
    EXPECT_TRUE(QUrl(document->downLink()).host() == "127.0.0.1" || QUrl(document->downLink()).host() == "localhost");
    EXPECT_TRUE(waitFor([&] { return document->icon().size() == QSize(64, 64); })) << "the catalogue's icon";

    manager.startDownloadTool(document);
    // Downloading stays true through the check and the installation, so the tool can be inspected
    // as soon as it turns false.
    ASSERT_TRUE(waitFor([&] { return !document->downloading(); }));
    ASSERT_TRUE(document->installed()) << noteNames().join(", ").toStdString();
    EXPECT_EQ(document->filePath(), "/Applications/VelbrinTools/VelbrinDocument.app");
    EXPECT_EQ(experiences, QList<int>{21});
    EXPECT_EQ(store.dataFromKey("ConfTools").toMap().value("com.velbrin.toolbox.document").toMap().value("filePath"),
              document->filePath());

    manager.launchTool(document);
    EXPECT_EQ(vb::test::usageCounts("com.velbrin.toolbox.document", document->version()).value("launch"), qint64(1));

    manager.deleteTool(document);
    EXPECT_FALSE(document->installed());
    EXPECT_FALSE(QFileInfo::exists(root.host("/Applications/VelbrinTools/VelbrinDocument.app")));

    manager.startDownloadTool(rest);
    ASSERT_TRUE(waitFor([&] { return !rest->downloading(); }));
    EXPECT_EQ(rest->version(), "1.0.3");
    EXPECT_TRUE(rest->isLatestVersion());
    // The whole map is compared: replacing an installed copy counts as one update and as nothing
    // else.
    EXPECT_EQ(vb::test::usageCounts("com.velbrin.toolbox.rest", "1.0.3"), (QVariantMap{{"update", qint64(1)}}));
}

}  // namespace
