// End to end: uninstalling an application of the generated sample system
// finds exactly what the generator planted for it, removes the ticked part,
// and leaves every other file of the tree where it was.
#include "QxSoftware/QxSoftCenter/Model/Uninstall/QxUninstallSoft.h"
#include "platform/files/rootpath.h"
#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"
#include "tools/samplemac/samplemac.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFileInfo>

namespace {

// Every file, folder and link under the root, as Mac paths.
QStringList everything(const QString& root) {
    QStringList out;
    // Hidden and System bring in dot files and broken links. Links to folders are listed but not
    // entered, as FollowSymlinks is not given.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) out << vb::root::macPath(it.next());
    return out;
}

// The snapshot is taken once, after generating and before the first uninstall. `removed` grows
// with each application, so the final comparison covers both uninstalls together.
TEST(SampleUninstall, FindsWhatWasPlantedAndRemovesNothingElse) {
    vb::test::ensureApp();
    vb::test::FixtureRoot root;
    vb::samplemac::Options options{.root = root.root(), .login = "tester"};
    options.leftovers = true;
    const vb::samplemac::Summary planted = vb::samplemac::generate(options);
    ASSERT_TRUE(planted.ok()) << planted.error.toStdString();
    ASSERT_EQ(planted.leftovers.size(), 2);

    const QStringList before = everything(root.root());
    QStringList removed;
    for (auto it = planted.leftovers.cbegin(); it != planted.leftovers.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const auto soft = QxUninstallSoft::softWithBundle(vb::Bundle::fromMacPath(it.key()));
        ASSERT_NE(soft, nullptr);
        soft->setUserActionSender([] {});
        QStringList sure, possible;
        // Ticked items go to `sure`, the rest to `possible`. Only the ticked ones are expected to
        // go when uninstall() runs.
        for (const auto& item : soft->scanSoftFile()) (item->isCheck() ? sure : possible) << item->filePath();
        ASSERT_FALSE(sure.isEmpty());
        // Has to be checked before the lists are sorted, which loses the scan's order.
        EXPECT_EQ(sure.first(), it.key()) << "the bundle first";
        QStringList expectedSure = it->sure, expectedPossible = it->possible;
        for (QStringList* list : {&sure, &possible, &expectedSure, &expectedPossible}) list->sort();
        EXPECT_EQ(sure, expectedSure);
        EXPECT_EQ(possible, expectedPossible);
        soft->uninstall();
        for (const QString& path : it->sure)
            EXPECT_FALSE(QFileInfo::exists(vb::root::hostPath(path))) << path.toStdString();
        // The `possible` paths are not added, so the last check also demands that they survive.
        removed << it->sure;
    }
    QStringList missing;
    // exists() follows links and is false for one whose target is gone. The isSymLink() test keeps
    // such a link from being counted as missing while the link itself is still there.
    for (const QString& path : before)
        if (!QxUninstallSoft::checkContaintPath(path, removed) && !QFileInfo::exists(vb::root::hostPath(path)) &&
            !QFileInfo(vb::root::hostPath(path)).isSymLink())
            missing << path;
    EXPECT_TRUE(missing.isEmpty()) << missing.join("\n").toStdString();
}

}  // namespace
