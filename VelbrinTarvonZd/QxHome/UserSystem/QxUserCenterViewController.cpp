/*
 * Builds the user window once, in the constructor, and later only refills it. reloadViewData picks
 * the user, sends the avatar and texts through setImage, merges the experience entries into
 * listArray_ and rebuilds the model from them. The share column holds no data of its own: its
 * delegate looks up listArray_ by row number and divides by the total in userInfo_ when a cell is
 * shown. Model rows and listArray_ must therefore keep the same order. openWindowWith and close
 * just show and hide the window.
 */
#include "VelbrinTarvonZd/QxHome/UserSystem/QxUserCenterViewController.h"

#include <QApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QStandardItemModel>
#include <QToolTip>
#include <QTreeView>

#include "VelbrinTarvonZd/QxHome/UserSystem/QxAvatarView.h"
#include "VelbrinTarvonZd/QxHome/UserSystem/QxUserCenterCells.h"
#include "outside/QxUtility/QxUserSystemClient.h"
#include "platform/bundles/resources.h"
#include "platform/ui/drawing.h"

namespace {

QImage appImage(const QString& name) { return vb::ui::imageNamed(vb::mainBundleIdentifier(), name, 2.0); }

// The types that classification folds into one row and actionName gives one shared name.
bool isToolType(qint64 type) { return type == 21 || type == 22 || type == 23; }

// The name field: its badges answer tool tips.
class BadgeField : public vb::cells::CellView {
public:
    using vb::cells::CellView::CellView;

protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(e);
            // The cast relies on buildWindow having installed a QxUserSystemBadgeCell. The lookup
            // uses the widget position, while showText needs the global one.
            const QString tip = static_cast<QxUserSystemBadgeCell*>(cell())->toolTipAt(QPointF(help->pos()));
            if (tip.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(help->globalPos(), tip, this);
            // Marks the event as handled, so the base class does not process the tool tip again.
            return true;
        }
        return vb::cells::CellView::event(e);
    }
};

// The window: the user centre's own white panel with a close button.
QLabel* caption(vb::ui::View* parent, const QString& key, const QRectF& frame) {
    auto* label = new QLabel(QXLOCALESTRING(key), parent);
    label->setGeometry(parent->qtRect(frame).toRect());
    label->setStyleSheet(QStringLiteral("color: #666666;"));
    return label;
}

QLabel* value(vb::ui::View* parent, const QRectF& frame) {
    auto* label = new QLabel(parent);
    label->setGeometry(parent->qtRect(frame).toRect());
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

class Panel : public vb::ui::View {
public:
    using vb::ui::View::View;

protected:
    void drawRect(QPainter& painter, const QRectF&) override {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(190, 205, 215), 1));
        painter.setBrush(Qt::white);
        // The half-unit inset keeps the 1 wide outline wholly inside the bounds.
        painter.drawRoundedRect(qtRect(bounds()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
};

enum Column { ActionColumn = 0, ShareColumn = 1, PointsColumn = 2 };

}  // namespace

// The client is borrowed and never deleted here. The window is built straight away because the
// other methods use its fields without null checks.
QxUserCenterViewController::QxUserCenterViewController(QxUserSystemClient* client)
    : client_(client ? client : QxUserSystemClient::sharedManager()) {
    buildWindow();
}

QxUserCenterViewController::~QxUserCenterViewController() { delete displayWin_; }

void QxUserCenterViewController::setDisplayWin(QxWindow* window) {
    // Setting the same window again must stop here, or the delete below would destroy the window
    // being kept. The controller owns whatever is passed in.
    if (window == displayWin_) return;
    delete displayWin_;
    displayWin_ = window;
}

QxUserSystemBadgeCell* QxUserCenterViewController::nameCell() const {
    return static_cast<QxUserSystemBadgeCell*>(nameTextField_->cell());
}

// Positions are given with y growing upwards, so h - 30 is near the top and qtRect converts where
// plain Qt widgets are placed. Views get the panel as parent and are kept as plain pointers.
void QxUserCenterViewController::buildWindow() {
    const qreal w = kWindowSize.width(), h = kWindowSize.height();
    displayWin_ = new QxWindow(QRectF(QPointF(), kWindowSize));
    vb::ui::View* content = displayWin_->contentView();
    content->setFrameSize(kWindowSize);
    auto* panel = new Panel(content->bounds(), content);

    auto* closeButton = new vb::cells::Button(QRectF(w - 30, h - 30, 20, 20), panel);
    closeButton->buttonCell()->setTitle(QStringLiteral("\u00d7"));
    closeButton->buttonCell()->setBordered(false);
    closeButton->setAction([this](QObject*) { close(); });

    avatarView_ = new QxAvatarView(panel);
    avatarView_->setFrame({24, h - 24 - 88, 88, 88});
    avatarView_->setIsZoomFlag(true);

    nameTextField_ = new BadgeField(QRectF(128, h - 48, w - 160, 22), panel);
    auto name = std::make_unique<QxUserSystemBadgeCell>();
    QFont nameFont = QApplication::font();
    nameFont.setPointSizeF(15);
    nameFont.setBold(true);
    name->setFont(nameFont);
    // The cell is moved into the field, so name is empty from here on and later access goes
    // through nameCell().
    nameTextField_->setCell(std::move(name));

    // Two columns of caption and value below the name.
    const qreal top = h - 80;
    // With h = 400 the first row sits at y 320, under the name at 352, and the second row at 296;
    // the list's upper edge is at 264.
    caption(panel, QStringLiteral("UserCenter-Level"), {128, top, 90, 18});
    gradeTextField_ = value(panel, {218, top, 60, 18});
    caption(panel, QStringLiteral("UserCenter-Upgrade"), {290, top, 150, 18});
    upgradeTextField_ = value(panel, {440, top, 60, 18});
    caption(panel, QStringLiteral("UserCenter-Experience"), {128, top - 24, 90, 18});
    integrationTextField_ = value(panel, {218, top - 24, 60, 18});
    caption(panel, QStringLiteral("UserCenter-Ranking"), {290, top - 24, 150, 18});
    rangkingTextField_ = value(panel, {440, top - 24, 60, 18});

    listView_ = new QTreeView(panel);
    listView_->setGeometry(panel->qtRect({24, 24, w - 48, h - 160}).toRect());
    listView_->setRootIsDecorated(false);
    listView_->setItemsExpandable(false);
    listView_->setSelectionMode(QAbstractItemView::NoSelection);
    listView_->setFocusPolicy(Qt::NoFocus);
    listView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    model_ = new QStandardItemModel(0, 3, listView_);
    listView_->setModel(model_);

    auto* header = new vb::cells::CellHeaderView(Qt::Horizontal, listView_);
    header->setSectionsMovable(false);  // the columns keep their order
    header->setFixedHeight(25);
    header->setStretchLastSection(false);
    // Attached after setModel, so the header already has its three sections when resizeSection is
    // called; a section that does not exist would be ignored.
    listView_->setHeader(header);
    const char* titles[] = {"UserCenter-Action", "UserCenter-Share", "UserCenter-Points"};
    for (int c = 0; c < 3; ++c)
        header->setHeaderCell(c, std::make_unique<QxTableHeaderCell>(QXLOCALESTRING(QString::fromLatin1(titles[c]))));
    const int listWidth = listView_->width() - 2;
    header->resizeSection(ActionColumn, listWidth * 2 / 5);
    header->resizeSection(ShareColumn, listWidth * 2 / 5);
    // The last column takes the remainder, so rounding leaves no gap: 470 splits into 188, 188 and
    // 94.
    header->resizeSection(PointsColumn, listWidth - listWidth * 4 / 5);

    auto* shares = new vb::cells::CellDelegate(std::make_unique<QxUserSystenProgressCell>(), listView_);
    shares->setRowHeight(24);
    // The callback reads the current user and list at display time, so a reload needs no new
    // delegate.
    shares->setWillDisplayCell([this](vb::cells::Cell& cell, const QModelIndex& index) {
        const qint64 total = userInfo_ ? userInfo_->experience : 0;
        const int row = index.row();
        // The range check matters during a reload, when listArray_ is replaced before the old
        // model rows are removed and may be shorter than they are.
        const quint64 points = row < listArray_.size() ? listArray_[row]->experience : 0;
        static_cast<QxUserSystenProgressCell&>(cell).setPercentage(percentage(points, total));
    });
    listView_->setItemDelegateForColumn(ShareColumn, shares);

    // The corner beside the header keeps the header's background.
    auto* corner = new QLabel(listView_);
    corner->setPixmap(QPixmap::fromImage(appImage(QStringLiteral("view_bg"))));
    corner->setScaledContents(true);
    listView_->setCornerWidget(corner);
}

QString QxUserCenterViewController::actionName(qint64 type) {
    const char* key = nullptr;
    switch (type) {
    case 10: key = "UserSystem-6-8"; break;
    case 14: key = "UserSystem-6-12"; break;
    case 21:
    case 22:
    case 23: key = "UserSystem-6-13"; break;
    case 30: key = "UserSystem-6-14"; break;
    case 31: key = "UserSystem-6-15"; break;
    // Unknown types leave before the lookup, so key is never null when it is used.
    default: return {};
    }
    return QXLOCALESTRING(QString::fromLatin1(key));
}

double QxUserCenterViewController::percentage(quint64 points, qint64 total) {
    // Both values become double before dividing, as integer division would give 0 for any part
    // below the total: 30 of 200 gives 0.15, shown as "15.0%".
    return total <= 0 ? 0.0 : double(points) / double(total);
}

// Types 10, 21, 30 and 23 with 50, 20, 10 and 5 points become rows 10, 30 and 21 with 50, 10 and
// 25 points: the merged row keeps the first tool type met. Null entries are dropped, and the other
// rows share the user's own objects.
QList<std::shared_ptr<QxExperienceInfo>> QxUserCenterViewController::classification(
    const QList<std::shared_ptr<QxExperienceInfo>>& entries) {
    QList<std::shared_ptr<QxExperienceInfo>> rows;
    std::shared_ptr<QxExperienceInfo> tools;
    for (const auto& entry : entries) {
        if (!entry) continue;
        if (!isToolType(entry->type)) {
            rows.append(entry);
        } else if (!tools) {
            // A row of its own, so that the user's record is left as it is.
            tools = QxExperienceInfo::experienceWithType(entry->type, entry->count, entry->experience);
        } else {
            tools->experience += entry->experience;
            tools->count += entry->count;
        }
    }
    if (tools) rows.append(tools);
    return rows;
}

void QxUserCenterViewController::reloadViewData(const std::shared_ptr<QxUserInfo>& user) {
    userInfo_ = user ? user : (client_ ? client_->currentUserInfo() : nullptr);
    // Without a user the method stops here, and the texts and rows already shown stay.
    if (!userInfo_) return;
    QImage avatar;
    // Type 1 names a picture in the application's resources; for other types the image bytes are
    // decoded, and absent or undecodable bytes lead to the default picture.
    if (userInfo_->avatarType == 1)
        avatar = appImage(userInfo_->avatarName);
    else if (!userInfo_->avatarImg.isEmpty())
        avatar = QImage::fromData(userInfo_->avatarImg);
    if (avatar.isNull() && userInfo_->avatarType != 1) avatar = appImage(QStringLiteral("avatarDefault"));
    // userInfo_ must be set by now, because setImage takes the badge list from it rather than from
    // an argument. QString::number never returns a null string, so the four number labels are
    // replaced on every reload.
    setImage(avatar, userInfo_->nickName, QString::number(userInfo_->level), QString::number(userInfo_->upgradeEx),
             QString::number(userInfo_->experience), QString::number(userInfo_->ranking));
    listArray_ = classification(userInfo_->experienceInfoList);
    reloadList();
}

void QxUserCenterViewController::reloadList() {
    // Removing rows keeps the three columns, whereas clear() would drop them too.
    model_->removeRows(0, model_->rowCount());
    for (const auto& entry : listArray_) {
        // The share item stays blank since the delegate paints that column. appendRow hands the
        // items to the model, which deletes them when the rows are removed.
        QList<QStandardItem*> row{new QStandardItem(actionName(entry->type)), new QStandardItem(),
                                  new QStandardItem(QString::number(entry->experience))};
        row[PointsColumn]->setTextAlignment(Qt::AlignCenter);
        for (auto* item : row) item->setEditable(false);
        model_->appendRow(row);
    }
}

void QxUserCenterViewController::setImage(const QImage& image, const QString& name, const QString& grade,
                                          const QString& upgrade, const QString& integration, const QString& rangking) {
    if (!image.isNull()) {
        avatarView_->setIsZoomFlag(true);
        // A deep copy, so the view does not depend on pixel memory held by the caller.
        avatarView_->setImage(image.copy());
    }
    // The test is for null, not empty: an empty but non-null text does clear its field.
    if (!name.isNull()) {
        QxUserSystemBadgeCell* cell = nameCell();
        // The text goes in before the badges, whose positions are measured from its width.
        cell->setStringValue(name);
        const QStringList badges = userInfo_ ? userInfo_->badgeList : QStringList();
        // An empty list has to switch the flag off, because setBadgeImageArray ignores it and
        // would leave the previous user's badges on show.
        cell->setIsDrawBadgeFlag(!badges.isEmpty());
        cell->setBadgeImageArray(badges);
        // Needed for a user without badges too, as setBadgeImageArray then returns before asking
        // for an update.
        nameTextField_->setNeedsDisplay();
    }
    if (!grade.isNull()) gradeTextField_->setText(grade);
    if (!upgrade.isNull()) upgradeTextField_->setText(upgrade);
    if (!integration.isNull()) integrationTextField_->setText(integration);
    if (!rangking.isNull()) rangkingTextField_->setText(rangking);
}

void QxUserCenterViewController::openWindowWith(vb::ui::Window* over) {
    if (!over) return;
    // superWindow_ turns null if that window is destroyed, so the next call takes its level from
    // the new one. While it lives, a different window passed in affects the position only.
    if (!superWindow_) {
        superWindow_ = over;
        displayWin_->setLevel(over->level() + 1);
    }
    const QRectF frame = over->frame();
    const QRectF mine = displayWin_->frame();
    // Recentred on every call: over a 1000 by 700 window at (100, 100), the 520 by 400 window goes
    // to (340, 250).
    displayWin_->setFrameOrigin(
        QPointF(frame.x() + (frame.width() - mine.width()) / 2, frame.y() + (frame.height() - mine.height()) / 2));
    displayWin_->makeKeyAndOrderFront();
}

// The window is ordered out, not deleted, so openWindowWith can show it again with its contents.
void QxUserCenterViewController::close() { displayWin_->orderOut(); }
