// The screenshot tool's subjects in all their states, written as the tool
// writes them ("<subject>-<state>.png" in VELBRIN_SHOTS_DIR, else in
// "screenshots" next to this test program) and compared with the references
// kept under tests/references/screenshot. A drawing change fails here with a
// diff picture beside the written one; after an intended change
// tools/screenshot/update-references.sh rewrites the references.
#include "platform/ui/look.h"
#include "platform/ui/screenshot.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"
#include "tools/screenshot/catalogue.h"

#include <gtest/gtest.h>
#include <QCoreApplication>

namespace {

TEST(ToolPictures, EverySubjectMatchesItsReferencePicture) {
    vb::test::ensureGuiApp();
    vb::ui::look::install();
    vb::tools::registerAllShots();

    const QString dir = vb::test::picturesFolder();
    QStringList errors;
    const QStringList files = vb::ui::writeShots(dir, QString(), 2.0, &errors);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    ASSERT_FALSE(files.isEmpty());
    EXPECT_TRUE(vb::test::matchReferences(files, QStringLiteral("screenshot")));
}

}  // namespace
