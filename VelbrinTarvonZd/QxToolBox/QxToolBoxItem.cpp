#include "VelbrinTarvonZd/QxToolBox/QxToolBoxItem.h"

#include <QEvent>
#include <QGraphicsEffect>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QPixmap>

#include "External/QxHeaderView/QxHeaderParts.h"
#include "QxController/QxScoreView.h"
#include "QxToolBox/QxTool.h"
#include "platform/bundles/resources.h"
#include "platform/ui/drawing.h"
#include "platform/ui/look.h"

// --- QxAlphaButton ------------------------------------------------------------------------

QxAlphaButton::QxAlphaButton(const QRectF& frame, QWidget* parent) : vb::cells::Button(frame, parent) {}

void QxAlphaButton::setHidden(bool hidden) {
    hiddenRequested_ = hidden;
    showIfAllowed();
}

void QxAlphaButton::setAlphaValue(qreal alpha) {
    alpha_ = alpha;
    alphaZero_ = alpha == 0;
    showIfAllowed();
}

void QxAlphaButton::showIfAllowed() { QWidget::setVisible(!(hiddenRequested_ || alphaZero_)); }

// --- QxToolBoxItem ------------------------------------------------------------------------

namespace {

QxAlphaButton* tileButton(QxToolBoxItem* tile, const QRectF& frame, void (QxToolBoxItem::*action)(QObject*)) {
    auto* button = new QxAlphaButton(frame, tile);
    button->setBordered(false);
    button->setButtonType(vb::cells::ButtonCell::Toggle);
    button->setImagePosition(vb::cells::ButtonCell::ImageOnly);
    button->setImageScaling(vb::cells::ButtonCell::ScaleProportionallyDown);
    button->setTitle(QString());
    button->setTarget(tile);
    button->setAction([tile, action](QObject* sender) { (tile->*action)(sender); });
    return button;
}

// The tile below full opacity, drawn as the kit's opacity effect draws it (the
// tile with its subviews in one picture, laid over what lies below at that
// opacity) from a picture kept until the tile's look changes. The kit's effect
// paints the tile into a new picture at each paint, and each such paint looks
// over every widget of the window: a page of hundreds of faded tiles took
// milliseconds to draw at each change of its size or of a view over it.
class FadedTileEffect : public QGraphicsEffect {
public:
    FadedTileEffect(qreal opacity, QObject* parent) : QGraphicsEffect(parent), opacity_(opacity) {}
    void forget() { picture_ = QPixmap(); }
    // Whether the kept picture serves a paint at `ratio` of a tile of `size`.
    bool holds(qreal ratio, const QSize& size) const {
        return !picture_.isNull() && picture_.devicePixelRatio() == ratio && picture_.size() == size * ratio;
    }
    // A picture of the tile made outside a paint, as draw() would make it.
    void keep(const QPixmap& picture) {
        picture_ = picture;
        offset_ = QPoint();
    }

protected:
    void draw(QPainter* painter) override {
        const qreal ratio = painter->device()->devicePixelRatio();
        if (!holds(ratio, sourceBoundingRect(Qt::LogicalCoordinates).size().toSize()))
            picture_ = sourcePixmap(Qt::LogicalCoordinates, &offset_, QGraphicsEffect::NoPad);
        if (picture_.isNull()) return;
        painter->save();
        painter->setOpacity(opacity_);
        painter->drawPixmap(offset_, picture_);
        painter->restore();
    }
    void sourceChanged(ChangeFlags flags) override {
        (void)flags;
        forget();
    }

private:
    qreal opacity_;
    QPixmap picture_;
    QPoint offset_;
};

// What changes how a tile's subview looks without the tile's own calls.
bool changesLook(QEvent::Type type) {
    switch (type) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::EnabledChange:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange: return true;
    default: return false;
    }
}

// A borderless button without image or title draws nothing, enabled or not
// (the icon button over the icon, disabled and enabled with every panel).
bool drawsNothing(QObject* part) {
    const auto* button = qobject_cast<vb::cells::Button*>(part);
    return button && button->buttonCell() && !button->buttonCell()->isBordered() && button->image().isNull() &&
           button->title().isEmpty();
}

// Whether nothing of `widget` lies within its ancestors up to its window (a
// tile scrolled out of sight).
bool outOfSight(const QWidget* widget) {
    QRect rect = widget->rect();
    for (const QWidget* w = widget; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        rect = rect.translated(w->pos()) & w->parentWidget()->rect();
        if (rect.isEmpty()) return true;
    }
    return false;
}

}  // namespace

QImage QxToolBoxItem::image(const QString& name) {
    static QMutex mutex;
    static QHash<QString, QImage> images;
    QMutexLocker lock(&mutex);
    auto found = images.constFind(name);
    if (found == images.cend()) found = images.insert(name, vb::ui::imageNamed(vb::mainBundleIdentifier(), name, 2.0));
    return *found;
}

QxToolBoxItem::QxToolBoxItem(std::shared_ptr<QxTool> tool, QWidget* parent)
    : vb::ui::View(QRectF(0, 0, kSize, kSize), parent), tool_(std::move(tool)) {
    iconView_ = new QxHeaderImageView(QRectF(10, 20, 80, 80), this);
    iconView_->setScaling(QxHeaderImageView::ProportionallyUpOrDown);

    nameField_ = new QxHeaderTextField(QRectF(0, 0, 100, 20), this);
    nameField_->setFont(vb::ui::look::font(10));
    nameField_->setAlignment(vb::ui::AttributedString::Center);
    nameField_->setTruncatesLastVisibleLine(true);
    nameField_->setTextColor(QColor(60, 60, 60));

    downloadProgressView_ = new QxScoreView(QRectF(0, 20, 100, 20), this);
    downloadProgressView_->setBgImg(image(QStringLiteral("downloadProgressBG")));
    downloadProgressView_->setShowImg(image(QStringLiteral("downloadProgressShow")));
    downloadProgressView_->setAcceptsTouchEvents(false);

    suspendButton_ = tileButton(this, QRectF(7, 0, 86, 20), &QxToolBoxItem::suspendButtonClick);
    suspendButton_->setImage(image(QStringLiteral("suspend")));
    suspendButton_->setHidden(true);
    iconButton_ = tileButton(this, iconView_->frame(), &QxToolBoxItem::iconButtonClick);
    actionButton_ = tileButton(this, QRectF(76, 76, 24, 24), &QxToolBoxItem::actionButtonClick);
    actionButton_->setHidden(true);
    infoButton_ = tileButton(this, QRectF(0, 76, 24, 24), &QxToolBoxItem::infoButtonClick);
    infoButton_->setHidden(true);

    for (QWidget* part : std::initializer_list<QWidget*>{iconView_, nameField_, downloadProgressView_, suspendButton_,
                                                         iconButton_, actionButton_, infoButton_})
        part->installEventFilter(this);
    bindUI();
    addTrackingArea();
    updateViewState();
}

QxToolBoxItem::~QxToolBoxItem() = default;

void QxToolBoxItem::setTool(std::shared_ptr<QxTool> tool) {
    // The same tool is shown already: its changes reach the tile as they come.
    const bool same = tool == tool_;
    if (tool_ && !same) disconnect(tool_.get(), nullptr, this, nullptr);
    tool_ = std::move(tool);
    actionImageName_.clear();
    setButtonImage(actionButton_, QImage());
    suspendButton_->setHidden(true);
    actionButton_->setHidden(true);
    infoButton_->setHidden(true);
    unsetCursor();
    if (!same) {
        bindUI();
        contentChanged();
    }
    setActivated(true);
}

void QxToolBoxItem::setButtonImage(QxAlphaButton* button, const QImage& image) {
    if (button->image().cacheKey() == image.cacheKey()) return;
    button->setImage(image);
    contentChanged();
}

void QxToolBoxItem::bindUI() {
    if (!tool_) return;
    iconView_->setImage(tool_->icon());
    nameField_->setStringValue(tool_->name());
    downloadProgressView_->setProgress(tool_->downProgress());
    connect(tool_.get(), &QxTool::propertyChanged, this, [this](const QString& key) {
        if (key == QLatin1String("icon"))
            iconView_->setImage(tool_->icon());
        else if (key == QLatin1String("name"))
            nameField_->setStringValue(tool_->name());
        else if (key == QLatin1String("downProgress"))
            downloadProgressView_->setProgress(tool_->downProgress());
        else if (key == QLatin1String("downloading") || key == QLatin1String("installed"))
            updateViewState();
        contentChanged();
    });
}

bool QxToolBoxItem::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::UpdateLater && outOfSight(this)) return true;
    if (changesLook(event->type()) && !(event->type() == QEvent::EnabledChange && drawsNothing(watched)))
        contentChanged();
    return vb::ui::View::eventFilter(watched, event);
}

bool QxToolBoxItem::event(QEvent* event) {
    // A view shown asks to be drawn on the next turn. Out of sight there is
    // nothing to draw (scrolling the tile into sight draws it), and each such
    // request costs the window's next paint a walk over the tile's siblings,
    // hundreds in a full grid.
    if (event->type() == QEvent::UpdateLater && outOfSight(this)) return true;
    return vb::ui::View::event(event);
}

void QxToolBoxItem::contentChanged() {
    if (auto* faded = dynamic_cast<FadedTileEffect*>(graphicsEffect())) faded->forget();
}

bool QxToolBoxItem::drawFadedPictureAhead() {
    auto* faded = dynamic_cast<FadedTileEffect*>(graphicsEffect());
    const qreal ratio = devicePixelRatioF();
    if (!faded || faded->holds(ratio, size())) return false;
    // Drawn as the effect's own source is: the tile and its subviews on a
    // clear picture, without the effect (off while it draws).
    QPixmap picture(size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    faded->setEnabled(false);
    render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    faded->setEnabled(true);
    faded->keep(picture);
    return true;
}

void QxToolBoxItem::showAlpha(qreal alpha) {
    if (alpha == alphaValue()) return;
    vb::ui::View::setAlphaValue(alpha);  // kept; below 1 it sets the kit's effect, replaced here
    if (alpha < 1) setGraphicsEffect(new FadedTileEffect(alpha, this));
}

void QxToolBoxItem::setActionImage(const QString& name) {
    actionImageName_ = name;
    setButtonImage(actionButton_, image(name));
}

void QxToolBoxItem::updateViewState() {
    if (!tool_) return;
    setButtonImage(infoButton_, image(QStringLiteral("stateInfo")));
    actionButton_->setAlphaValue(0);
    infoButton_->setAlphaValue(0);
    qreal alpha = 1;
    if (tool_->downloading()) {
        downloadProgressView_->setHidden(false);
        nameField_->setHidden(true);
        suspendButton_->setHidden(false);
        setActionImage(QStringLiteral("stateClean"));
        actionButton_->setAlphaValue(1);
    } else {
        downloadProgressView_->setHidden(true);
        nameField_->setHidden(false);
        suspendButton_->setHidden(true);
        if (tool_->installed()) {
            infoButton_->setAlphaValue(1);
            if (!tool_->isLatestVersion()) {
                setActionImage(QStringLiteral("stateUpdate"));
                actionButton_->setAlphaValue(1);
                if (activated_) actionButton_->setHidden(false);
            }
        } else {
            alpha = 0.5;
        }
    }
    showAlpha(alpha);
}

void QxToolBoxItem::setActivated(bool activated) {
    activated_ = activated;
    if (activated) {
        addTrackingArea();
        iconButton_->setEnabled(true);
        updateViewState();
    } else {
        iconButton_->setEnabled(false);
        actionButton_->setHidden(true);
        infoButton_->setHidden(true);
        removeAllTrackingAreas();
    }
}

void QxToolBoxItem::addTrackingArea() {
    removeAllTrackingAreas();
    if (!activated_) return;
    addTrackingArea(bounds(),
                    vb::ui::TrackingMouseEnteredAndExited | vb::ui::TrackingMouseMoved | vb::ui::TrackingActiveAlways,
                    this);
}

void QxToolBoxItem::updateTrackingAreas() { addTrackingArea(); }

void QxToolBoxItem::showHoverButtons() {
    actionButton_->setHidden(false);
    infoButton_->setHidden(false);
}

void QxToolBoxItem::mouseEntered(const vb::ui::Event& event) {
    (void)event;
    showHoverButtons();
}

void QxToolBoxItem::mouseMoved(const vb::ui::Event& event) {
    const QPointF point = convertPointFromWindow(event.locationInWindow());
    if (!bounds().contains(point)) return;
    showHoverButtons();
    const auto over = [&](const QxAlphaButton* button) {
        return button->frame().contains(point) && button->isVisibleTo(this);
    };
    const bool hand = iconButton_->frame().contains(point) || over(actionButton_) || over(infoButton_);
    setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void QxToolBoxItem::mouseExited(const vb::ui::Event& event) {
    (void)event;
    if (tool_ && (tool_->isLatestVersion() || tool_->downloading())) actionButton_->setHidden(true);
    infoButton_->setHidden(true);
    setCursor(Qt::ArrowCursor);
}

void QxToolBoxItem::suspendButtonClick(QObject* sender) {
    (void)sender;
    if (tool_) tool_->stopDownload();
}

void QxToolBoxItem::iconButtonClick(QObject* sender) {
    (void)sender;
    if (delegate_) delegate_->toolIconClick(this);
}

void QxToolBoxItem::actionButtonClick(QObject* sender) {
    const auto* button = qobject_cast<QxAlphaButton*>(sender);
    if (button && button->alphaValue() == 0) return;
    if (delegate_) delegate_->toolActionClick(this);
}

void QxToolBoxItem::infoButtonClick(QObject* sender) {
    const auto* button = qobject_cast<QxAlphaButton*>(sender);
    if (button && button->alphaValue() == 0) return;
    if (delegate_) delegate_->toolInfoClick(this);
}
