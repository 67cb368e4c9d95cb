#pragma once
// The folder drop zone of the duplicate finder: the folders to search, each
// shown as its icon (a QxDragItem), with a progress badge (QxProgressLayer).
//
// Max state: the icons lie stacked at the centre at full size, the caption
// names the only folder or counts them, and folders may be dropped on it.
// Min state: the icons shrink to 0.75 and spread into a carousel 120 points
// apart; the current folder (the last of `items`) sits at the centre with a
// close button, and a click or a two-finger swipe brings another one there.
// Every move takes 0.5 s on the kit's clock; clicks and swipes that come
// meanwhile are dropped.
//
// Geometry is the Mac's (origin bottom-left, y up), layers included.

#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

#include "platform/ui/event.h"
#include "platform/ui/layer.h"
#include "platform/ui/view.h"

class QMenu;
class QxDragView;

// A view that draws a tree of layers (its root fills the bounds, y up).
class QxLayerView : public vb::ui::View {
    Q_OBJECT
public:
    explicit QxLayerView(const QRectF& frame, QWidget* parent = nullptr);
    vb::ui::Layer* layer() const { return root_.get(); }

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::unique_ptr<vb::ui::Layer> root_;
};

// One chosen folder.
struct QxDragItem {
    QString path;
    QString name;
    // The icon layer (150 x 150); owned by the zone's layer tree while shown,
    // by `held` otherwise.
    vb::ui::Layer* layer = nullptr;
    std::unique_ptr<vb::ui::Layer> held;

    static std::shared_ptr<QxDragItem> itemWithPath(const QString& path);
};
using QxDragItemPtr = std::shared_ptr<QxDragItem>;

// The percentage badge: "dv_bg_scan" behind the percentage drawn from digit
// images, or "dv_scan_success" from 1 on.
class QxProgressLayer : public vb::ui::Layer {
public:
    // A new badge already set to 0 (showing 0 %).
    static std::unique_ptr<QxProgressLayer> layer();
    QxProgressLayer();
    void setProgress(double progress);
    double progress() const { return progress_; }
    vb::ui::Layer* showLayer() const { return showLayer_; }
    // The text drawn from the images "dv_number_<c>", one per character, left
    // to right on a common baseline; characters without an image are left
    // out; null when none has one.
    static QImage imageWithString(const QString& text);
    // The image names the text is drawn from (those that exist).
    static QStringList glyphNames(const QString& text);

private:
    vb::ui::Layer* showLayer_ = nullptr;
    double progress_ = 0;
    QString shown_;  // what the badge shows: the percentage, or "" for done
    bool drawn_ = false;
};

class QxDragViewDelegate {
public:
    virtual ~QxDragViewDelegate() = default;
    virtual void dragViewFilesChanged(QxDragView* view) = 0;
    // A drag of folders entered the zone; the answer says whether it may drop.
    virtual bool draggingEntered(QxDragView* view) {
        (void)view;
        return true;
    }
    virtual void draggingExited(QxDragView* view) { (void)view; }
    // Whether the dropped paths (Mac paths inside the system root) may be added.
    virtual bool performDragOperation(QxDragView* view, const QStringList& paths) = 0;
};

class QxDragView : public QxLayerView {
    Q_OBJECT
public:
    static constexpr qreal kSpacing = 120;
    static constexpr qreal kMinScale = 0.75;
    static constexpr double kStepSeconds = 0.5;

    explicit QxDragView(const QRectF& frame, QWidget* parent = nullptr);
    ~QxDragView() override;
    // Loads the zone's pictures, draws a folder's icon, the mask of a zone of
    // this size and the picture it is drawn apart in at `ratio` device pixels
    // per point ahead, on any thread: a zone made afterwards takes them ready.
    static void preparePictures(QSizeF zoneSize, qreal ratio);

    void setDelegate(QxDragViewDelegate* delegate) { delegate_ = delegate; }

    void addFilePath(const QString& path);
    void removeAllClick();
    void setCanDrag(bool can);
    bool canDrag() const { return canDrag_; }
    void setMinState(bool min);
    bool minState() const { return minState_; }
    bool animating() const { return animating_; }
    void setProgress(float progress);
    float progress() const { return progress_; }
    const QList<QxDragItemPtr>& items() const { return items_; }
    QStringList paths() const;
    // Whether drops are taken now (registered for file names).
    bool acceptsFileDrops() const { return registered_; }

    // A drop of these Mac paths (the zone's own drop handling calls it with
    // the dropped local files inside the system root); answers the delegate's.
    bool performDrop(const QStringList& paths);

    // The carousel slot of the item at `index` of `count` (Mac coordinates).
    QPointF slotOf(int index, int count) const;
    QPointF centre() const;

    // Parts, for tests and pictures.
    vb::ui::TextLayer* textLayer() const { return textLayer_; }
    vb::ui::TextLayer* numberLayer() const { return numberLayer_; }
    vb::ui::Layer* closeLayer() const { return closeLayer_; }
    vb::ui::Layer* switchLayer() const { return switchLayer_; }
    QxProgressLayer* progressLayer() const { return progressLayer_; }
    QMenu* menu() const { return menu_; }
    // Whether a scroll-wheel event at `windowPoint` of `window` is swallowed.
    bool swallowsScroll(QWidget* window, QPointF windowPoint) const;

    void mouseDown(vb::ui::Event& event) override;
    void rightMouseDown(vb::ui::Event& event) override;
    void touchesBeganWithEvent(vb::ui::TouchEvent& event) override;
    void touchesMovedWithEvent(vb::ui::TouchEvent& event) override;
    void touchesEndedWithEvent(vb::ui::TouchEvent& event) override;
    View* hitTest(QPointF pointInSuperview) override;

    // The animations under way, for tests.
    void moveAnimation();

signals:
    // The menu is about to open at this place of the zone (tests listen).
    void menuRequested(QPointF point);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showLayers();
    void scaleMinAnimation();
    void scaleMaxAnimation();
    void setCaptionFromItems();
    QString countText() const;
    void registerDrops(bool on);
    void appendItem(const QString& path);
    void removeCurrentItem();
    void afterStep(std::function<void()> fn);
    void attachClose(bool attach);

    QList<QxDragItemPtr> items_;
    QList<QVariant> touchIds_;
    QList<double> touchStartX_;
    bool touching_ = false;
    bool minState_ = false;
    bool animating_ = false;
    bool canDrag_ = true;
    bool registered_ = false;
    float progress_ = 0;
    vb::ui::TextLayer* textLayer_ = nullptr;
    vb::ui::TextLayer* numberLayer_ = nullptr;
    vb::ui::Layer* closeLayer_ = nullptr;
    std::unique_ptr<vb::ui::Layer> closeHeld_;
    vb::ui::Layer* switchLayer_ = nullptr;
    QxProgressLayer* progressLayer_ = nullptr;
    QMenu* menu_ = nullptr;
    QxDragViewDelegate* delegate_ = nullptr;
    vb::ui::EventMonitor::Id monitor_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
