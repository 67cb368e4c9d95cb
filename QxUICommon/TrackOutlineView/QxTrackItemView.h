#pragma once
// QxTrackItemView: one row of the navigation tree (QxTrackOutlineView).
//
// From left to right a row shows its icon, its title and, at its right end, a
// badge number; a selected row lies on the tree's selection image and uses its
// highlighted icon. A row whose entry has sub-entries shows a disclosure
// triangle left of its title when it has no icon; a top-level row with
// sub-entries shows a small open/close button while the pointer is over it.
// Any row can show a spinning running mark. The tree makes, places and keeps
// the rows; their coordinates are not flipped (y up).
//
//   auto* row = new QxTrackItemView(frame, icon, highIcon, QString("Cleaner"));
//   row->setTrackOutlineView(tree);
//   row->setBadgeCount(3);
//   row->setNeedAnimation(true);

#include "qxuicommon_export.h"

#include "TrackOutlineView/QxTrackGeometry.h"
#include "TrackOutlineView/QxTrackItemControls.h"
#include "platform/ui/drawing.h"
#include "platform/ui/view.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <variant>

class QxTrackOutlineView;

// An entry of the tree: an object of the delegate's, compared by identity.
using QxTrackEntry = std::shared_ptr<const void>;
// A row's title: none, plain, or attributed.
using QxTrackTitle = std::variant<std::monostate, QString, vb::ui::AttributedString>;

class QXUICOMMON_EXPORT QxTrackItemView : public vb::ui::View {
    Q_OBJECT
public:
    // initWithFrame:image:highImage:title: — a plain title goes to title(), an
    // attributed one to titleAttribute(). No button, not highlighted, font
    // size 13, no badge, a hidden running mark at (0, 0, 16, 16).
    QxTrackItemView(const QRectF& frame, const QImage& image, const QImage& highImage, const QxTrackTitle& title,
                    QWidget* parent = nullptr);
    ~QxTrackItemView() override;

    // Rows with displayButton() get their open/close button and a pointer
    // tracking area; others get neither.
    void initParam();

    // Width of the icon in use + 3: the indent base of the row's sub-entries.
    double trackItemOffset() const;

    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return isHighlighted_; }

    bool canExpand() const { return childView_ != nullptr; }
    // The container is open (non-zero height).
    bool isExpandStat() const;
    // Every view from the row's superview up to its tree has a non-zero height.
    bool isVisible() const;

    // The button shows the open (state 0) or closed (state 1) look.
    void setExpandStat();
    void setCollapseStat();

    void setNeedAnimation(bool needAnimation);
    bool needAnimation() const { return needAnimation_; }

    // --- properties ----------------------------------------------------------------
    QImage iconImage() const { return iconImage_; }
    void setIconImage(const QImage& image) {
        iconImage_ = image;
        update();
    }
    QImage highImage() const { return highImage_; }
    void setHighImage(const QImage& image) {
        highImage_ = image;
        update();
    }
    std::optional<QString> title() const { return title_; }
    void setTitle(std::optional<QString> title) {
        title_ = std::move(title);
        update();
    }
    std::optional<vb::ui::AttributedString> titleAttribute() const { return titleAttribute_; }
    void setTitleAttribute(std::optional<vb::ui::AttributedString> title) {
        titleAttribute_ = std::move(title);
        update();
    }
    double xOffset() const { return xOffset_; }
    void setXOffset(double offset);
    double fontSize() const { return fontSize_; }
    void setFontSize(double size) {
        fontSize_ = size;
        update();
    }
    bool displayButton() const { return displayButton_; }
    void setDisplayButton(bool display) { displayButton_ = display; }
    vb::ui::View* childView() const { return childView_; }
    void setChildView(vb::ui::View* view) { childView_ = view; }
    QxTrackEntry obj() const { return obj_; }
    void setObj(QxTrackEntry obj) { obj_ = std::move(obj); }
    QxTrackOutlineView* trackOutlineView() const { return trackOutlineView_; }
    void setTrackOutlineView(QxTrackOutlineView* tree) { trackOutlineView_ = tree; }
    int badgeCount() const { return badgeCount_; }
    void setBadgeCount(int count) {
        badgeCount_ = count;
        update();
    }
    int lastItemStat() const { return lastItemStat_; }
    void setLastItemStat(int stat) { lastItemStat_ = stat; }
    QImage expandImage() const { return expandImage_; }
    void setExpandImage(const QImage& image) { expandImage_ = image; }
    QImage collapseImage() const { return collapseImage_; }
    void setCollapseImage(const QImage& image) { collapseImage_ = image; }
    bool expandAtEnd() const { return expandAtEnd_; }
    void setExpandAtEnd(bool atEnd) { expandAtEnd_ = atEnd; }

    // --- state the tree and tests read ---------------------------------------------
    QxTrackToggleButton* button() const { return button_; }
    QxTrackRunningMark* indicator() const { return indicator_; }
    bool mouseEntered() const { return mouseEntered_; }
    double strXOffset() const { return strXOffset_; }
    bool expandMouseDown() const { return expandMouseDown_; }
    // The badge as drawn now (empty rectangle without a badge), row coordinates.
    QxTrackGeometry::BadgeLayout badgeLayout() const;
    // The height of the part of the row that is not clipped by its ancestors.
    double visibleRectHeight() const;

    // --- events ------------------------------------------------------------------------
    void mouseDown(vb::ui::Event& event) override;
    void mouseUp(vb::ui::Event& event) override;
    void mouseEntered(const vb::ui::Event& event) override;
    void mouseExited(const vb::ui::Event& event) override;
    void updateTrackingAreas() override;
    void buttonAction(QxTrackToggleButton* sender);

    // The open/close button's texts come from the library's own string table.
    static QString openButtonTitle();    // "Left-1-17", shown while open
    static QString closedButtonTitle();  // "Left-1-18", shown while closed

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

private:
    void resetButtonFrame();
    void installTrackingArea();
    QImage iconInUse() const { return isHighlighted_ ? highImage_ : iconImage_; }
    double currentTitleX() const;
    vb::ui::TextAttributes plainTitleAttributes() const;
    bool inContainer() const;

    QPointer<QxTrackToggleButton> button_;
    QxTrackRunningMark* indicator_ = nullptr;
    bool isHighlighted_ = false;
    bool mouseEntered_ = false;
    bool needAnimation_ = false;
    double strXOffset_ = 0;
    bool expandMouseDown_ = false;
    QImage iconImage_, highImage_;
    std::optional<QString> title_;
    std::optional<vb::ui::AttributedString> titleAttribute_;
    double xOffset_ = 0;
    double fontSize_ = 13;
    bool displayButton_ = false;
    QPointer<vb::ui::View> childView_;
    QxTrackEntry obj_;
    QPointer<QxTrackOutlineView> trackOutlineView_;
    int badgeCount_ = 0;
    int lastItemStat_ = 0;
    QImage expandImage_, collapseImage_;
    bool expandAtEnd_ = false;
};
