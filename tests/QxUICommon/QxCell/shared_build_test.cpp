// The classes the monitor builds from the same sources link on their own: this
// program takes them from the shared object library only, as the monitor does.
#include <gtest/gtest.h>

#include "Common/QxClickTextFiled.h"
#include "QxCell/QxImageTextCell.h"
#include "QxController/QxAlertWindow.h"
#include "QxController/QxBackgroundView.h"
#include "QxController/QxColorAnimationView.h"
#include "QxController/QxFlyWindow.h"
#include "QxController/QxHandButton.h"
#include "QxController/QxPopButtonView.h"
#include "QxController/QxProgressBar.h"
#include "QxController/QxScoreView.h"
#include "QxController/QxStateButton.h"
#include "tests/support/qt_app.h"

TEST(SharedBuildTest, TwelveClassesStandWithoutTheLibrary) {
    vb::test::ensureGuiApp();
    vb::ui::View host(QRectF(0, 0, 200, 200), nullptr);
    QxImageTextCell cell(QStringLiteral("x"));
    EXPECT_NE(cell.copy(), nullptr);
    new QxScoreView(QRectF(0, 0, 90, 18), &host);
    new QxProgressBar(QRectF(0, 0, 90, 8), &host);
    new QxBackgroundView(QRectF(0, 0, 90, 20), &host);
    new QxStateButton(QRectF(0, 0, 80, 24), &host);
    new QxHandButton(QRectF(0, 0, 80, 24), &host);
    new QxClickTextFiled(QRectF(0, 0, 80, 24), &host);
    new QxColorAnimationView(QRectF(0, 0, 40, 40), &host);
    auto* pop = new QxPopButtonView(QRectF(0, 0, 60, 100), &host);
    pop->refreshWithItems({QxPopButtonItem::itemWithImage(QImage(10, 10, QImage::Format_ARGB32), nullptr, {})});
    QxFlyWindow fly;
    QxAlertWindow alert;
    EXPECT_EQ(host.subviews().size(), 8);
}
