// Offscreen pictures of registered subjects in named states.
#include "platform/ui/screenshot.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>
#include <QFileInfo>

namespace {

using namespace vb::ui;

// Registers two subjects, has writeShots render what the "test-*" pattern matches, and reads the
// PNG files back to check size, colour and transparency. A subject pairs a factory that builds its
// widget with a list of named states, and a state may carry a function that changes the widget
// before its picture is taken. The indices into the returned list rely on the swatch's pictures
// coming before the window's, and red before blue.
TEST(Screenshot, WritesOnePictureForEachStateOfEachMatchingSubject) {
    vb::test::ensureGuiApp();
    vb::test::FixtureRoot root;
    registerShot({"test-swatch",
                  [] {
                      auto* v = new View(QRectF(0, 0, 40, 20), nullptr);
                      v->setBackgroundColor(Qt::red);
                      return v;
                  },
                  {{"red", {}}, {"blue", [](QWidget* w, vb::ManualClock&) {
                                     static_cast<View*>(w)->setBackgroundColor(Qt::blue);
                                 }}}});
    registerShot({"test-window",
                  [] {
                      auto* w = new Window(QRectF(0, 0, 30, 30), BorderlessWindowMask);
                      w->setOpaque(false);
                      w->setBackgroundColor(QColor(0, 255, 0, 128));
                      return w;
                  },
                  {}});
    QStringList errors;
    const QString dir = root.folder("/shots");
    const QStringList files = writeShots(dir, "test-*", 2.0, &errors);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(", ").toStdString();
    // Two swatch states plus one for the window, whose empty state list still gives a picture
    // named default. Stopping here keeps files[2] within the list.
    ASSERT_EQ(files.size(), 3);
    EXPECT_TRUE(files[0].endsWith("test-swatch-red.png"));
    EXPECT_TRUE(files[2].endsWith("test-window-default.png"));

    QImage red(files[0]), blue(files[1]), clear(files[2]);
    EXPECT_EQ(red.size(), QSize(80, 40));  // at scale 2
    EXPECT_EQ(red.pixelColor(10, 10), QColor(Qt::red));
    EXPECT_EQ(blue.pixelColor(10, 10), QColor(Qt::blue));
    EXPECT_NEAR(clear.pixelColor(5, 5).alpha(), 128, 2);  // transparency kept

    EXPECT_TRUE(writeShots(dir, "nothing-matches", 1.0, &errors).isEmpty());
}

}  // namespace
