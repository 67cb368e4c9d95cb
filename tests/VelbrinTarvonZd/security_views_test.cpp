// The trojan page's views: the drop view (clicks, the open panel, drops, the
// anchor's bobbing), the list's hover buttons, the centred text cell, and the
// quarantine and trust lists over real stores on a fixture root.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "QxSecurity/QxTorjan/QxQuarantineFileManager.h"
#include "QxSecurity/QxTorjan/QxTrustFileManager.h"
#include "VelbrinTarvonZd/QxSecuirty/QxSecuirtyListKit.h"
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxCenterTextCell.h"
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxQuarantineFileController.h"
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxTrojanDragView.h"
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxTrojanOutlineView.h"
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxTrustFileController.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/files/rootpath.h"
#include "platform/ui/look.h"
#include "platform/ui/window.h"
#include "platform/values/plist.h"
#include "tests/VelbrinTarvonZd/security_logs_fixture.h"
#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"
#include "tests/support/wait.h"

namespace {

const QString kApp = QStringLiteral("com.velbrin.tarvon");
const QString kQuarantine = QStringLiteral("/Users/tester/Library/Application Support/Velbrin/trojan_Quarantine");

QString local(const char* key) { return vb::localString(QString::fromLatin1(key), kApp); }

// The hit is built by hand and nothing here reads the file, so path need not exist. The hash is
// fixed unless a test needs two records of one path to differ.
QxTorjanResultItemsRef hit(const QString& path, const QString& name, const QString& hash = "0123abcd") {
    auto h = std::make_shared<QxTorjanResultItems>();
    h->setTorjanName(name);
    h->setSpec(true);
    h->setHashCode(hash);
    h->setPath(path);
    return h;
}

// Moves the pointer over the list's viewport.
void pointAt(QxTrojanOutlineView* list, QPoint at) {
    QMouseEvent move(QEvent::MouseMove, QPointF(at), list->viewport()->mapToGlobal(QPointF(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &move);
}

// The pointer over a row's middle.
void pointAtRow(QxTrojanOutlineView* list, int row) {
    pointAt(list, list->visualRect(list->model()->index(row, 1)).center());
}

struct Dropped : QxTrojanDragViewDelegate {
    // One entry for each call, so the size counts how often something was handed on and the entry
    // keeps the order of its paths.
    QList<QStringList> drops;
    void fileDragEnd(const QStringList& paths) override { drops.append(paths); }
};

class DropViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        vb::ui::look::install();  // the look of the pictures, before any view is made
        vb::setMainBundleIdentifier(kApp);
        root.file("~/Downloads/b.dmg", QByteArray("b"));
        root.folder("~/Downloads/a folder");
        window = std::make_unique<vb::ui::Window>(QRectF(100, 100, 500, 300));
        // The page and the drop view are made with new and put into the window's view tree, which
        // takes them over; drop is a plain pointer that is valid as long as the window is.
        auto* content = new QxSecuirtyPageView(QRectF(0, 0, 500, 300));
        window->setContentView(content);
        drop = new QxTrojanDragView(QRectF(50, 50, 400, 200));
        content->addSubview(drop);
        drop->setTrojanDragDelegate(&told);
        window->orderFront();
    }
    void TearDown() override {
        // A test can end, or fail, with the panel still open, so it is rejected before its window
        // goes. The window is released here because told, declared after it, would otherwise be
        // destroyed first while the drop view still points to it.
        if (drop->openPanel()) drop->openPanel()->dialog()->reject();
        window.reset();
    }
    // A click at a point of the drop view, as the window receives it.
    void click(QPoint at) {
        // Sent to the window's handle and not to the drop view, so the click passes through the
        // normal delivery to the view under the point. This needs the window on screen, which
        // orderFront() in SetUp sees to.
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, drop->mapTo(window.get(), at));
        QCoreApplication::processEvents();
    }
    // The events keep a bare pointer to the data, so the caller has to hold the result until the
    // last event using it has been sent.
    std::unique_ptr<QMimeData> urls(const QList<QUrl>& list) {
        auto data = std::make_unique<QMimeData>();
        data->setUrls(list);
        return data;
    }

    vb::test::FixtureRoot root;
    std::unique_ptr<vb::ui::Window> window;
    QxTrojanDragView* drop = nullptr;
    Dropped told;
};

TEST_F(DropViewTest, AClickNearAnEdgeOpensNothingInsideItOpensThePanelForOneItem) {
    ASSERT_FALSE(drop->anchorImageView()->image().isNull()) << "no customAnchor picture";
    // 30 points of the left and right edges, 15 of the top and bottom, are dead.
    for (QPoint at : {QPoint(29, 100), QPoint(371, 100), QPoint(200, 14), QPoint(200, 186)}) {
        // In the view of 400 by 200 the live part runs from 30 to 370 and from 15 to 185: 29 and
        // 371 miss it across, 14 and 186 down.
        click(at);
        EXPECT_EQ(drop->openPanel(), nullptr) << at.x() << "," << at.y();
    }
    // One point inside both limits at the left and top corner, so the limits are not wider than
    // stated.
    click(QPoint(31, 16));
    vb::ui::OpenPanel* panel = drop->openPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(window->attachedSheet(), panel);
    EXPECT_EQ(panel->prompt(), local("Security-50-12"));
    EXPECT_TRUE(panel->canChooseFiles());
    EXPECT_TRUE(panel->canChooseDirectories());
    EXPECT_FALSE(panel->allowsMultipleSelection());
    EXPECT_FALSE(panel->canCreateDirectories());

    // Cancel: nothing handed on, the anchor stays.
    panel->dialog()->reject();
    EXPECT_TRUE(told.drops.isEmpty());
    EXPECT_TRUE(drop->anchorImageView()->isVisible());

    // OK with one item: exactly that path, and the anchor hides.
    click(QPoint(200, 100));
    panel = drop->openPanel();
    ASSERT_NE(panel, nullptr);
    // These are the object names of the widgets in Qt's own file dialog, so this way of filling it
    // in works with that dialog and not with a native one.
    auto* name = panel->dialog()->findChild<QLineEdit*>("fileNameEdit");
    auto* box = panel->dialog()->findChild<QDialogButtonBox*>("buttonBox");
    ASSERT_TRUE(name && box);
    // The dialog works on the host's disk and takes the host path; the delegate gets the path as
    // the sample Mac sees it, /Users/tester/Downloads/b.dmg.
    name->setText(root.host("~/Downloads/b.dmg"));
    box->button(QDialogButtonBox::Open)->click();
    ASSERT_EQ(told.drops.size(), 1);
    EXPECT_EQ(told.drops.first(), QStringList{"/Users/tester/Downloads/b.dmg"});
    EXPECT_FALSE(drop->anchorImageView()->isVisible());
}

TEST_F(DropViewTest, ADropHandsEveryLocalPathInsideTheRootInDropOrder) {
    QTemporaryDir outside;
    // The file really exists, so it is left out for lying outside the root and not for being
    // absent.
    QFile(outside.filePath("elsewhere")).open(QIODevice::WriteOnly);
    // Four URLs go in: a file in the root, a web address, a file outside the root and a folder in
    // the root. The first and the last come out, so a folder counts as much as a file and the
    // skipped ones leave no gap.
    const auto data = urls({QUrl::fromLocalFile(root.host("~/Downloads/b.dmg")), QUrl("https://example.org/x.dmg"),
                            QUrl::fromLocalFile(outside.filePath("elsewhere")),
                            QUrl::fromLocalFile(root.host("~/Downloads/a folder"))});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    // The drag has to enter before it drops: entering accepts it and starts the anchor moving, and
    // the drop then has a movement to stop.
    QCoreApplication::sendEvent(drop, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(drop->isAnimatingAnchor());
    QDropEvent dropped(QPointF(100, 100), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(drop, &dropped);
    ASSERT_EQ(told.drops.size(), 1);
    EXPECT_EQ(told.drops.first(), (QStringList{"/Users/tester/Downloads/b.dmg", "/Users/tester/Downloads/a folder"}));
    EXPECT_FALSE(drop->isAnimatingAnchor());
    EXPECT_FALSE(drop->anchorImageView()->isVisible());

    // Nothing usable: nothing handed on, the anchor stays; showing the view again shows it.
    drop->setHidden(true);
    drop->setHidden(false);
    EXPECT_TRUE(drop->anchorImageView()->isVisible());
    const auto foreign = urls({QUrl::fromLocalFile(outside.filePath("elsewhere"))});
    QDropEvent refused(QPointF(100, 100), Qt::CopyAction, foreign.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(drop, &refused);
    // Still the one entry of the first drop: a refused drop makes no call at all, not a call with
    // an empty list.
    EXPECT_EQ(told.drops.size(), 1);
    EXPECT_TRUE(drop->anchorImageView()->isVisible());
}

TEST_F(DropViewTest, TheAnchorBobsFivePointsWhileADragHoversAndRestsWhenItLeaves) {
    // The clock is put in place before the drag enters, so the animation runs on it and moves just
    // when the test advances it. scoped has to stay alive to the end.
    auto clock = std::make_shared<vb::ManualClock>();
    vb::ScopedClock scoped(clock);
    const QPointF rest = drop->anchorOrigin();
    EXPECT_EQ(drop->anchorImageView()->frame().topLeft(), rest);
    const QSizeF anchor = drop->anchorImageView()->frame().size();
    EXPECT_DOUBLE_EQ(rest.x(), (400 - anchor.width()) / 2);

    const auto data = urls({QUrl::fromLocalFile(root.host("~/Downloads/b.dmg"))});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(drop, &enter);
    qreal low = rest.y(), high = rest.y();
    // 40 steps of 0.05 cover 2 seconds, sampled finely enough to meet both the highest and the
    // lowest point; x is compared at each step because the movement is upright.
    for (int step = 0; step < 40; ++step) {
        clock->advanceSeconds(0.05);
        const QPointF at = drop->anchorImageView()->frame().topLeft();
        EXPECT_DOUBLE_EQ(at.x(), rest.x());
        low = std::min(low, at.y());
        high = std::max(high, at.y());
    }
    EXPECT_NEAR(low, rest.y() - 5, 0.01);
    EXPECT_NEAR(high, rest.y() + 5, 0.01);

    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(drop, &leave);
    EXPECT_FALSE(drop->isAnimatingAnchor());
    // The flag falls as soon as the drag leaves, while the position is checked after 0.3 seconds
    // more on the clock, the time given to the anchor to return to its rest.
    clock->advanceSeconds(0.3);
    EXPECT_EQ(drop->anchorImageView()->frame().topLeft(), rest);
    EXPECT_TRUE(drop->anchorImageView()->isVisible());
}

TEST_F(DropViewTest, PicturesAtRestAndHoveredMatchTheirReferences) {
    vb::ui::look::install();
    auto clock = std::make_shared<vb::ManualClock>();
    vb::ScopedClock scoped(clock);
    QStringList files{writeSecurityShot(window->contentView(), "drop-rest")};
    const auto data = urls({QUrl::fromLocalFile(root.host("~/Downloads/b.dmg"))});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(drop, &enter);
    clock->advanceSeconds(1.0);  // the anchor at its lowest
    files << writeSecurityShot(window->contentView(), "drop-hovered");
    EXPECT_TRUE(vb::test::matchReferences(files, "security/drop"));
}

// --- the list's hover buttons ---------------------------------------------------------------------

TEST(TrojanOutlineView, HoverButtonsFollowTheRowUnderThePointerAndHideAfterAReload) {
    vb::test::ensureGuiApp();
    // The model's row function captures rows by reference, so assigning to it later changes the
    // list's length at the next reload.
    int rows = 3;
    QxTrojanOutlineView list;
    list.resize(300, 200);
    QxFlatListModel model(
        {"", "Name"}, [&] { return rows; },
        [](int row, int, int role) { return role == Qt::DisplayRole ? QVariant(row) : QVariant(); });
    list.setModel(&model);
    auto* first = new vb::cells::Button(QRectF(0, 0, 16, 16));
    auto* second = new vb::cells::Button(QRectF(0, 0, 16, 16));
    list.setMoveButton(first);
    list.setMoveButton2(second);
    list.awakeFromNib();
    list.show();
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(first->tag(), -1);

    pointAtRow(&list, 1);
    const QRect row = list.visualRect(model.index(1, 0));
    EXPECT_TRUE(first->isVisible() && second->isVisible());
    // The first button stands 2 points from the left edge and the second after it with a gap of 2:
    // 2 + 16 + 2 = 20. Both are centred in the row, so a row 20 high would put them 2 below its
    // top.
    EXPECT_EQ(first->geometry().topLeft(), QPoint(2, row.y() + (row.height() - 16) / 2));
    EXPECT_EQ(second->geometry().topLeft(), QPoint(20, row.y() + (row.height() - 16) / 2));
    EXPECT_EQ(first->tag(), 1);
    EXPECT_EQ(second->tag(), 1);

    // Below the rows: hidden, tag -1.
    pointAt(&list, QPoint(50, list.viewport()->height() - 2));
    EXPECT_FALSE(first->isVisible() || second->isVisible());
    EXPECT_EQ(first->tag(), -1);
    EXPECT_EQ(second->tag(), -1);

    // A reload hides them even when the row they stood on still exists, and
    // when the rows shrank under them.
    for (int left : {3, 1}) {
        // The expression gives row 2 in the first pass, where three rows stay, and row 0 in the
        // second, where the list shrinks to one.
        pointAtRow(&list, 2 * (left == 3));
        ASSERT_TRUE(first->isVisible());
        rows = left;
        model.reload();
        list.reloadData();
        EXPECT_FALSE(first->isVisible() || second->isVisible()) << left;
        EXPECT_EQ(first->tag(), -1);
    }
}

TEST(CenterTextCell, TitleStandsLeftCentredAtItsOwnSizeAndIsNotClipped) {
    vb::test::ensureGuiApp();
    QxCenterTextCell cell("A long title that does not fit");
    cell.setFont(vb::ui::look::font(13));
    const QSizeF title = cell.attributedSize();
    const QRectF frame(10, 20, 40, 8);  // narrower and lower than the title
    const QRectF r = cell.titleRectForBounds(frame);
    // The size is the title's own and the left edge the frame's. Half of the height difference
    // moves it: a title 16 high in the frame 8 high starts at 20 + (8 - 16) / 2 = 16, above the
    // frame.
    EXPECT_EQ(r, QRectF(10, 20 + (8 - title.height()) / 2, title.width(), title.height()));

    QImage image(200, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        // The painter lives in a block of its own so that it has finished with the image before
        // the pixels are read.
        QPainter p(&image);
        cell.drawWithFrame(p, frame, nullptr);
    }
    // Looks for a pixel darker than mid grey from x0 to the right edge. The frame ends at 50 and
    // the search starts at 54, so ink found there was drawn beyond the frame.
    auto inkRightOf = [&](int x0) {
        for (int x = x0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (qGray(image.pixel(x, y)) < 128) return true;
        return false;
    };
    EXPECT_TRUE(inkRightOf(int(frame.right()) + 4)) << "the title was clipped to the frame";
}

// --- the quarantine list --------------------------------------------------------------------------

class QuarantineListTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        vb::ui::look::install();  // the look of the pictures, before any view is made
        vb::setMainBundleIdentifier(kApp);
        root.folder("~/Library/Application Support/Velbrin");
        manager = std::make_unique<QxQuarantineFileManager>(kQuarantine, [] { return QStringLiteral("10.15.30"); });
        // The sizes and folders make the columns sort differently: by name a, b, c; by size a
        // (100), c (200), b (300); by path Desktop, Documents, Downloads, which is c, a, b.
        struct Planted {
            const char* path;
            int size;
            const char* name;
        } planted[] = {{"~/Downloads/b.dmg", 300, "Mac.B"},
                       {"~/Documents/a.pkg", 100, "Mac.A"},
                       {"~/Desktop/Stuff/c.zip", 200, "Mac.C"}};
        for (const Planted& p : planted) {
            root.file(p.path, QByteArray(p.size, 'x'));
            ASSERT_TRUE(manager->addQuarantineItem(*hit(vb::root::macPath(root.host(p.path)), p.name)));
        }
        list = std::make_unique<QxQuarantineFileController>(manager.get());
        list->reloadDataView();
    }
    // The file names as the rows show them.
    QStringList names() {
        QStringList out;
        QAbstractItemModel* model = list->outlineView()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            out << model->index(row, QxQuarantineFileController::FileNameColumn).data().toString();
        return out;
    }
    QString count(int n) { return local("Security-1-12-1").replace("%d", QString::number(n)); }
    // The hover button `which` of `row`, pressed.
    void press(int row, int which) {
        pointAtRow(list->outlineView(), row);
        vb::cells::Button* b = which == 0 ? list->outlineView()->moveButton() : list->outlineView()->moveButton2();
        // A button acts on the row in its tag, so the hover is checked before the press. A failed
        // check leaves this helper but not the test that called it.
        ASSERT_EQ(b->tag(), row);
        b->performAction();
    }
    // Reads info.list from the disk, in the order of its records, so it shows what was saved and
    // not what the manager holds.
    QStringList recordedNames() {
        QStringList out;
        for (const QVariant& r : vb::readPlistFile(root.host(kQuarantine + "/info.list")).value.toList())
            out << QFileInfo(r.toMap().value("originalPath").toString()).fileName();
        return out;
    }

    vb::test::FixtureRoot root;
    std::unique_ptr<QxQuarantineFileManager> manager;
    std::unique_ptr<QxQuarantineFileController> list;
};

TEST_F(QuarantineListTest, OpensByNameAscendingAndEachHeaderClickFlipsWithItsIndicator) {
    QxTrojanOutlineView* outline = list->outlineView();
    EXPECT_EQ(names(), (QStringList{"a.pkg", "b.dmg", "c.zip"}));
    EXPECT_EQ(list->countText(), count(3));
    // The list opens sorted, yet no header shows an indicator until one is clicked; the trust list
    // differs in this.
    for (int c = 0; c < 5; ++c) EXPECT_EQ(outline->sortIndicator(c), "") << c;
    const QModelIndex first = outline->model()->index(0, QxQuarantineFileController::FilePathColumn);
    EXPECT_EQ(first.data().toString(), "/Users/tester/Documents/a.pkg");
    EXPECT_EQ(outline->model()->index(0, QxQuarantineFileController::FileSizeColumn).data().toString(), "100 Byte");
    EXPECT_EQ(outline->model()->index(0, QxQuarantineFileController::TorjanNameColumn).data().toString(), "Mac.A");

    // One direction is shared by all columns and flips at each click, whichever column is clicked.
    // It opens ascending, so the five steps go descending, ascending, descending, ascending,
    // descending: the first click on size gives 300, 200, 100 and the click on path starts with
    // Downloads.
    struct Step {
        int column;
        QStringList rows;
        const char* indicator;
    } steps[] = {
        {QxQuarantineFileController::FileSizeColumn, {"b.dmg", "c.zip", "a.pkg"}, kDescendingSortIndicator},
        {QxQuarantineFileController::FileSizeColumn, {"a.pkg", "c.zip", "b.dmg"}, kAscendingSortIndicator},
        {QxQuarantineFileController::FilePathColumn, {"b.dmg", "a.pkg", "c.zip"}, kDescendingSortIndicator},
        {QxQuarantineFileController::FileNameColumn, {"a.pkg", "b.dmg", "c.zip"}, kAscendingSortIndicator},
        {QxQuarantineFileController::TorjanNameColumn, {"c.zip", "b.dmg", "a.pkg"}, kDescendingSortIndicator},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.column);
        list->outlineViewDidClickTableColumn(s.column);
        EXPECT_EQ(names(), s.rows);
        for (int c = 0; c < 5; ++c) EXPECT_EQ(outline->sortIndicator(c), c == s.column ? s.indicator : "") << c;
    }
    // The manager's own list holds the order shown, and so does the saved list.
    ASSERT_TRUE(manager->saveQuarantineInfoList());
    EXPECT_EQ(recordedNames(), (QStringList{"c.zip", "b.dmg", "a.pkg"}));
}

TEST_F(QuarantineListTest, RestorePutsTheFileBackOnlyWhereItsFolderStillIs) {
    // c.zip's folder is gone: the restore fails, row and count stay.
    ASSERT_TRUE(QDir(root.host("~/Desktop/Stuff")).removeRecursively());
    // Row 2 is c.zip and button 0 restores.
    press(2, 0);
    EXPECT_EQ(names(), (QStringList{"a.pkg", "b.dmg", "c.zip"}));
    EXPECT_EQ(list->countText(), count(3));

    press(1, 0);
    EXPECT_EQ(names(), (QStringList{"a.pkg", "c.zip"}));
    EXPECT_EQ(list->countText(), count(2));
    QFile back(root.host("~/Downloads/b.dmg"));
    EXPECT_TRUE(back.exists());
    EXPECT_EQ(back.size(), 300);
    EXPECT_FALSE(QFile::exists(root.host(kQuarantine + "/b.dmg")));
    EXPECT_EQ(recordedNames(), (QStringList{"a.pkg", "c.zip"}));
}

TEST_F(QuarantineListTest, DeleteRemovesTheFileAndItsRecord) {
    ASSERT_TRUE(QFile::exists(root.host(kQuarantine + "/a.pkg")));
    // Row 0 is a.pkg and button 1 deletes.
    press(0, 1);
    EXPECT_EQ(names(), (QStringList{"b.dmg", "c.zip"}));
    EXPECT_EQ(list->countText(), count(2));
    EXPECT_FALSE(QFile::exists(root.host(kQuarantine + "/a.pkg")));
    // The file does not come back to its folder either, which tells the delete from a restore.
    EXPECT_FALSE(QFile::exists(root.host("~/Documents/a.pkg")));
    EXPECT_EQ(recordedNames(), (QStringList{"b.dmg", "c.zip"}));

    // A sender without a row does nothing.
    list->removeItem(nullptr);
    EXPECT_EQ(names().size(), 2);
}

TEST_F(QuarantineListTest, PicturesOfThreeRowsAndAHoveredRowMatchTheirReferences) {
    vb::ui::look::install();
    vb::ui::Window window(QRectF(100, 100, 600, 440));
    window.setContentView(list->view());
    window.orderFront();
    QStringList files{writeSecurityShot(list->view(), "quarantine-three")};
    pointAtRow(list->outlineView(), 1);
    files << writeSecurityShot(list->view(), "quarantine-hovered");
    EXPECT_TRUE(vb::test::matchReferences(files, "security/quarantine"));
}

TEST_F(QuarantineListTest, ClosingTakesTheViewAwayAndTellsThePage) {
    struct Page : QxTrojanCommonDelegate {
        int told = 0;
        void disApperaView() override { ++told; }
    } page;
    QxSecuirtyPageView host(QRectF(0, 0, 600, 440));
    host.addSubview(list->view());
    list->setCommonDelegate(&page);
    list->completeButton()->performAction();
    // Taken out of its parent, the view is no longer deleted together with host when the test
    // ends.
    EXPECT_EQ(list->view()->parent(), nullptr);
    EXPECT_EQ(page.told, 1);
}

// --- the trust list -------------------------------------------------------------------------------

class TrustListTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        vb::ui::look::install();  // the look of the pictures, before any view is made
        vb::setMainBundleIdentifier(kApp);
        // Stored in the order b, c, a, with sizes 300, 100, 200, so the stored order differs from
        // the order by name and by size. The test creates no such files: a trust record needs just
        // the hit's data.
        for (const auto& [path, size, name, digest] : {std::tuple{"/Users/tester/b.app", 300, "Mac.B", "1111"},
                                                       std::tuple{"/Users/tester/c.dmg", 100, "Mac.A", "2222"},
                                                       std::tuple{"/Users/tester/a.pkg", 200, "Mac.C", "3333"}}) {
            auto h = hit(path, name, digest);
            h->setFileSize(quint64(size));
            ASSERT_TRUE(trust.addTrustFile(*h));
        }
        list = std::make_unique<QxTrustFileController>(&trust);
        list->reloadDataView();
    }
    QStringList names() {
        QStringList out;
        QAbstractItemModel* model = list->outlineView()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            out << model->index(row, QxTrustFileController::FileNameColumn).data().toString();
        return out;
    }
    QString count(int n) { return local("Security-1-13-1").replace("%d", QString::number(n)); }
    void takeOff(int row) {
        pointAtRow(list->outlineView(), row);
        ASSERT_EQ(list->outlineView()->moveButton()->tag(), row);
        list->outlineView()->moveButton()->performAction();
    }

    vb::UserDefaults defaults{kApp, ""};
    // The manager is built on defaults and the controller on the manager, so the members stand in
    // this order and are destroyed the other way round.
    QxTrustFileManager trust{defaults};
    std::unique_ptr<QxTrustFileController> list;
};

TEST_F(TrustListTest, OpensByNameAscendingAndTheCheckColumnFallsBackToTheStoredOrder) {
    QxTrojanOutlineView* outline = list->outlineView();
    EXPECT_EQ(names(), (QStringList{"a.pkg", "b.app", "c.dmg"}));
    EXPECT_EQ(outline->sortIndicator(QxTrustFileController::FileNameColumn), kAscendingSortIndicator);
    EXPECT_EQ(list->countText(), count(3));
    EXPECT_EQ(outline->model()->index(0, QxTrustFileController::FileSizeColumn).data().toString(), "200 Byte");
    EXPECT_EQ(outline->model()->index(0, QxTrustFileController::TorjanNameColumn).data().toString(), "Mac.C");

    list->outlineViewDidClickTableColumn(QxTrustFileController::FileNameColumn);
    EXPECT_EQ(names(), (QStringList{"c.dmg", "b.app", "a.pkg"}));
    EXPECT_EQ(outline->sortIndicator(QxTrustFileController::FileNameColumn), kDescendingSortIndicator);
    // The direction flips from descending to ascending with the click on another column: 100 (c),
    // 200 (a), 300 (b).
    list->outlineViewDidClickTableColumn(QxTrustFileController::FileSizeColumn);
    EXPECT_EQ(names(), (QStringList{"c.dmg", "a.pkg", "b.app"}));
    EXPECT_EQ(outline->sortIndicator(QxTrustFileController::FileSizeColumn), kAscendingSortIndicator);
    EXPECT_EQ(outline->sortIndicator(QxTrustFileController::FileNameColumn), "");

    // The check column: no indicator changes, no re-sort now, the stored order
    // at the next reload.
    list->outlineViewDidClickTableColumn(QxTrustFileController::CheckColumn);
    EXPECT_EQ(list->trustResultOrder(), QxTrustFileController::NoKey);
    EXPECT_EQ(outline->sortIndicator(QxTrustFileController::FileSizeColumn), kAscendingSortIndicator);
    EXPECT_EQ(names(), (QStringList{"c.dmg", "a.pkg", "b.app"}));
    list->reloadDataView();
    // With no sort key the rows come in the order the records were added: b, c, a.
    EXPECT_EQ(names(), (QStringList{"b.app", "c.dmg", "a.pkg"}));
}

TEST_F(TrustListTest, PicturesOfThreeRowsAndAHoveredRowMatchTheirReferences) {
    vb::ui::look::install();
    vb::ui::Window window(QRectF(100, 100, 600, 440));
    window.setContentView(list->view());
    window.orderFront();
    QStringList files{writeSecurityShot(list->view(), "trust-three")};
    pointAtRow(list->outlineView(), 2);
    files << writeSecurityShot(list->view(), "trust-hovered");
    EXPECT_TRUE(vb::test::matchReferences(files, "security/trust"));
}

TEST_F(TrustListTest, TakingOneOfTwoRecordsOfAFileOffLeavesTheOtherAndTheCountFollows) {
    // The path is already on the list with the digest 1111; with 4444 it becomes a second record
    // and not a replacement.
    ASSERT_TRUE(trust.addTrustFile(*hit("/Users/tester/b.app", "Mac.B", "4444")));
    list->reloadDataView();
    EXPECT_EQ(names(), (QStringList{"a.pkg", "b.app", "b.app", "c.dmg"}));
    EXPECT_EQ(list->countText(), count(4));
    // Rows 1 and 2 both read b.app; taking off row 1 has to remove one record, so a removal by
    // path alone would fail here.
    takeOff(1);
    EXPECT_EQ(names(), (QStringList{"a.pkg", "b.app", "c.dmg"}));
    EXPECT_EQ(list->countText(), count(3));
    EXPECT_EQ(trust.allTrustItems().size(), 3);
    takeOff(0);
    EXPECT_EQ(names(), (QStringList{"b.app", "c.dmg"}));
    EXPECT_EQ(list->countText(), count(2));
}

TEST_F(TrustListTest, ARecordWhosePathDoesNotDecipherCannotBeTakenOff) {
    QVariantList records = defaults.objectForKey("TrustFileKey").toList();
    // Written straight to the defaults, past the manager, because the manager would store a path
    // that can be deciphered.
    records.prepend(QVariantMap{{"TrustFilePath", "not a cipher text"}, {"TrustFileSize", 5}});
    defaults.setObject(records, "TrustFileKey");
    list->reloadDataView();
    ASSERT_EQ(names().size(), 4);
    // A path that does not decipher shows as an empty name, so the row is found by looking for
    // one; indexOf gives -1 when there is none.
    const int row = int(names().indexOf(QString()));
    ASSERT_GE(row, 0);
    takeOff(row);
    // Three records from SetUp and the added one: the refusal changes neither the stored list nor
    // the rows.
    EXPECT_EQ(defaults.objectForKey("TrustFileKey").toList().size(), 4);
    EXPECT_EQ(names().size(), 4);
}

}  // namespace
