/*
 * Paints the cells of the update and download lists and turns presses on their painted buttons
 * into delegate calls. The same rectangle functions serve drawing and hit testing, so moving a
 * button there moves both. A press runs through hitTestForEvent, beginTracking, continueTracking
 * and endTracking in the shared base, which asks the concrete cell for buttonAt and finishes with
 * sendClick. In the state cell, state_ decides what is painted and which buttons answer, so it has
 * to be set before drawing or tracking.
 */
#include "VelbrinTarvonZd/QxSoftware/View/QxUpdateCells.h"

#include <QPainter>
#include <cmath>

#include "QxBaseImageUtil/QxBaseImageUtil.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareCells.h"
#include "platform/bundles/resources.h"
#include "platform/ui/drawing.h"
#include "platform/ui/look.h"

using namespace qxsoftware;

namespace {

// A null image gives an invalid size, which isEmpty() reports as empty; the button rectangles
// below rely on that to come out empty.
QSizeF sizeOf(const QImage& image) { return image.isNull() ? QSizeF() : vb::ui::imagePointSize(image); }

// The image at its own size at the rectangle's origin cut to whole points.
void drawAtTruncatedOrigin(QPainter& painter, const QImage& image, const QRectF& rect) {
    if (image.isNull() || rect.isEmpty()) return;
    // Only the origin is cut: (10.7, 4.5, 16, 16) is drawn at (10, 4) and keeps its size, while
    // hit tests use the uncut rectangle.
    vb::ui::drawImage(painter, image, QRectF(std::trunc(rect.x()), std::trunc(rect.y()), rect.width(), rect.height()));
}

// Button rectangles are in the view's coordinates, so the event's window point is converted before
// any comparison; without a view it is used unchanged.
QPointF pointOf(const vb::ui::Event& event, vb::cells::CellHost* view) {
    return view ? view->convertPointFromWindow(event.locationInWindow()) : event.locationInWindow();
}

// The empty test comes first so that a button that is not shown can never be hit.
bool inside(QPointF point, const QRectF& rect) { return !rect.isEmpty() && vb::ui::mouseInRect(point, rect, true); }

QImage buttonFace(const QString& title, qreal width) {
    return QxBaseImageUtil::baseButtonImage(2, QSizeF(width, 24), title, 2.0);
}

}  // namespace

// --- QxRowButtonCell ------------------------------------------------------------------------------

unsigned QxRowButtonCell::hitTestForEvent(const vb::ui::Event& event, const QRectF& frame,
                                          vb::cells::CellHost* view) const {
    // A button the delegate does not answer counts as empty space here, because buttonAt leaves it
    // out.
    return buttonAt(pointOf(event, view), frame) == kNoButton ? vb::cells::CellHitNone
                                                              : vb::cells::CellHitTrackableArea;
}

bool QxRowButtonCell::beginTracking(const vb::ui::Event& event, const QRectF& frame, vb::cells::CellHost* view,
                                    bool untilMouseUp) {
    pressed_ = buttonAt(pointOf(event, view), frame);
    // Clearing the release here means that a track which ends without a left mouse up cannot match
    // the pressed button.
    released_ = kNoButton;
    return TextFieldCell::beginTracking(event, frame, view, untilMouseUp);
}

bool QxRowButtonCell::continueTracking(const vb::ui::Event& event) {
    // The base sees every event, the release included. On the release, the view and frame of the
    // tracking record place the pointer, and false is returned whatever the base answered.
    const bool more = TextFieldCell::continueTracking(event);
    if (event.type() == vb::ui::LeftMouseUp) {
        upPoint_ = pointOf(event, tracking().view);
        released_ = buttonAt(upPoint_, tracking().frame);
        return false;
    }
    return more;
}

bool QxRowButtonCell::endTracking(bool mouseIsUp) {
    // Press and release must name the same button: pressing Stop (3) and releasing on Close (5)
    // gives kNoButton. That constant is -1 because 0 is a real button, the first of each
    // delegate's calls.
    const int button = (mouseIsUp && pressed_ != kNoButton && released_ == pressed_) ? pressed_ : kNoButton;
    // Both fields are cleared before the click is sent, so a delegate that acts on this cell finds
    // no press pending.
    pressed_ = released_ = kNoButton;
    TextFieldCell::endTracking(mouseIsUp);
    return button != kNoButton && sendClick(button, upPoint_);
}

// --- QxDownloadOperateCell -------------------------------------------------------------------------

QxDownloadOperateCell::QxDownloadOperateCell() { awakeFromNib(); }

// The constructor runs this, so a new cell has its images at once; another call overwrites images
// given through the setters.
void QxDownloadOperateCell::awakeFromNib() {
    openImage_ = bundleImage(QStringLiteral("showInFinder"));
    deleteImage_ = bundleImage(QStringLiteral("ProgressClose"));
}

QRectF QxDownloadOperateCell::openFilePathButtonWithFrame(const QRectF& frame) const {
    const QSizeF s = sizeOf(openImage_);
    if (frame.isEmpty() || s.isEmpty()) return QRectF();
    // The two buttons stand 5 points either side of the centre. In a frame at the origin, 100 wide
    // and 40 high, a 16 by 16 image lands at x 50 - 16 - 5 = 29 and y 12, and the delete button
    // starts at x 55.
    return QRectF(frame.x() + frame.width() / 2 - s.width() - 5, frame.y() + (frame.height() - s.height()) / 2,
                  s.width(), s.height());
}

QRectF QxDownloadOperateCell::deleteFileButtonWithFrame(const QRectF& frame) const {
    const QSizeF s = sizeOf(deleteImage_);
    if (frame.isEmpty() || s.isEmpty()) return QRectF();
    return QRectF(frame.x() + frame.width() / 2 + 5, frame.y() + (frame.height() - s.height()) / 2, s.width(),
                  s.height());
}

void QxDownloadOperateCell::drawWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost* view) {
    (void)view;
    drawAtTruncatedOrigin(painter, openImage_, openFilePathButtonWithFrame(frame));
    drawAtTruncatedOrigin(painter, deleteImage_, deleteFileButtonWithFrame(frame));
}

int QxDownloadOperateCell::buttonAt(QPointF point, const QRectF& frame) const {
    // Without a delegate neither button reacts, though both are still painted.
    if (!delegate_) return kNoButton;
    if (inside(point, openFilePathButtonWithFrame(frame)) &&
        delegate_->respondsTo(QxDownloadOperateCellDelegate::OpenFilePath))
        return QxDownloadOperateCellDelegate::OpenFilePath;
    if (inside(point, deleteFileButtonWithFrame(frame)) &&
        delegate_->respondsTo(QxDownloadOperateCellDelegate::DeleteFile))
        return QxDownloadOperateCellDelegate::DeleteFile;
    return kNoButton;
}

bool QxDownloadOperateCell::sendClick(int button, QPointF point) {
    if (!delegate_) return false;
    // Any value other than OpenFilePath ends in the delete call, so a further button needs its own
    // branch here.
    if (button == QxDownloadOperateCellDelegate::OpenFilePath)
        delegate_->openFilePathButtonClicked(this, point);
    else
        delegate_->deleteFileClicked(this, point);
    return true;
}

// --- QxUpdateStateCell ------------------------------------------------------------------------------

QxUpdateStateCell::QxUpdateStateCell() { awakeFromNib(); }

void QxUpdateStateCell::awakeFromNib() {
    // Another call puts the cell back into state 1 but leaves the progress values, waiting text
    // and delegate alone.
    state_ = 1;
    // The localised titles are painted into the images here, so a change of language shows only
    // after this runs again.
    upgradeImage_ = buttonFace(QXLOCALESTRING(QStringLiteral("Software-50-16")), 85);
    appstoreImage_ = buttonFace(QStringLiteral("App Store"), 85);
    ignoreImage_ = buttonFace(QXLOCALESTRING(QStringLiteral("Software-50-17")), 85);
    noIgnoreImage_ = buttonFace(QXLOCALESTRING(QStringLiteral("Software-50-18")), 125);
    downLeft_ = bundleImage(QStringLiteral("downloadProgressLeft"));
    downMid_ = bundleImage(QStringLiteral("downloadProgressMid"));
    downRight_ = bundleImage(QStringLiteral("downloadProgressRight"));
    stopLeft_ = bundleImage(QStringLiteral("stopProgressLeft"));
    stopMid_ = bundleImage(QStringLiteral("stopProgressMid"));
    stopRight_ = bundleImage(QStringLiteral("stopProgressRight"));
    trackLeft_ = bundleImage(QStringLiteral("ProgressLeft_bg"));
    trackMid_ = bundleImage(QStringLiteral("ProgressMid_bg"));
    trackRight_ = bundleImage(QStringLiteral("ProgressRight_bg"));
    stopImage_ = bundleImage(QStringLiteral("ProgressStop"));
    closeImage_ = bundleImage(QStringLiteral("ProgressClose"));
    continueImage_ = bundleImage(QStringLiteral("ProgressContinue"));
    fontColor_ = QColor(26, 26, 26);
    downColor_ = QColor(30, 30, 30);
}

// Centres the image vertically and leaves x to the caller: a frame at y 10, 44 high, puts a 24
// high image at y 20. An image with no size gives an empty rectangle, so its button is neither
// drawn nor hit.
QRectF QxUpdateStateCell::placed(const QRectF& frame, const QImage& image, qreal x) const {
    const QSizeF s = sizeOf(image);
    if (s.isEmpty()) return QRectF();
    return QRectF(x, frame.y() + (frame.height() - s.height()) / 2, s.width(), s.height());
}

QRectF QxUpdateStateCell::upgradeButtonWithFrame(const QRectF& frame, int stateType) const {
    if (stateType != 1) return QRectF();
    // The store and upgrade faces share this place and the same Upgrade call; appstoreFlag_
    // changes only the picture and its size.
    return placed(frame, appstoreFlag_ ? appstoreImage_ : upgradeImage_, frame.x() + 5);
}

QRectF QxUpdateStateCell::ignoreButtonWithFrame(const QRectF& frame, int stateType) const {
    if (stateType != 1) return QRectF();
    const QRectF upgrade = upgradeButtonWithFrame(frame, stateType);
    // Follows the width of whichever face stands first: with an 85 wide one in a frame at x 0,
    // this starts at 5 + 85 + 10 = 100.
    return placed(frame, ignoreImage_, upgrade.x() + upgrade.width() + 10);
}

QRectF QxUpdateStateCell::noIgnoreButtonWithFrame(const QRectF& frame, int stateType) const {
    if (stateType != 4) return QRectF();
    // Centred across the column: a 125 wide face in a 200 wide frame at x 0 starts at 37.5 and is
    // drawn at 37.
    return placed(frame, noIgnoreImage_, frame.x() + (frame.width() - sizeOf(noIgnoreImage_).width()) / 2);
}

QRectF QxUpdateStateCell::stopButtonWithFrame(const QRectF& frame, int stateType) const {
    if (stateType != 2) return QRectF();
    const qreal w = frame.width();
    // The column is shared out as 70% bar, 15% stop or continue and 15% close. With a width of 200
    // and a 20 wide image, x is 140 + (30 - 20) / 2 + 5 = 150, so the button ends at 170, where
    // the close strip begins.
    return placed(frame, stopImage_, frame.x() + 0.7 * w + (0.15 * w - sizeOf(stopImage_).width()) / 2 + 5);
}

QRectF QxUpdateStateCell::continueButtonWithFrame(const QRectF& frame, int stateType) const {
    if (stateType != 3) return QRectF();
    const qreal w = frame.width();
    // Uses the stop button's formula, so with images of equal width the two swap without moving.
    return placed(frame, continueImage_, frame.x() + 0.7 * w + (0.15 * w - sizeOf(continueImage_).width()) / 2 + 5);
}

QRectF QxUpdateStateCell::closeButtonWithFrame(const QRectF& frame, int stateType) const {
    // This button belongs to more than one state, so the argument is checked against the cell's
    // current state and not a constant: asking for 2 while the cell is in state 3 gives an empty
    // rectangle.
    if (stateType != state_) return QRectF();
    const qreal w = frame.width();
    return placed(frame, closeImage_, frame.x() + 0.85 * w + (0.15 * w - sizeOf(closeImage_).width()) / 2);
}

// The delegate is not asked, so a listed rectangle may belong to a button that buttonAt treats as
// inert; one whose image is missing is listed as empty.
QList<QRectF> QxUpdateStateCell::buttonRects(const QRectF& frame) const {
    switch (state_) {
    case 1: return {upgradeButtonWithFrame(frame, 1), ignoreButtonWithFrame(frame, 1)};
    case 2: return {stopButtonWithFrame(frame, 2), closeButtonWithFrame(frame, 2)};
    case 3: return {continueButtonWithFrame(frame, 3), closeButtonWithFrame(frame, 3)};
    case 4: return {noIgnoreButtonWithFrame(frame, 4)};
    default: return {};
    }
}

QString QxUpdateStateCell::getBytesSizeText(quint64 bytesPerSecond) {
    const float count = float(bytesPerSecond);
    // Each limit is 1000 of the smaller unit, not 1024, which keeps the number short: 1,024,000
    // still gives "1000.0KB/s", while 1,536,000 gives "1.5MB/s".
    if (count > 1048576000.0f) return QString::asprintf("%1.1fGB/s", double(count / 1073741824.0f));
    if (count > 1024000.0f) return QString::asprintf("%1.1fMB/s", double(count / 1048576.0f));
    return QString::asprintf("%1.1fKB/s", double(count / 1024.0f));
}

// The share is a fraction, not a percentage: 0.4567 gives "45.7%".
QString QxUpdateStateCell::percentText(double share) { return QString::asprintf("%.1f%%", clampedShare(share) * 100); }

QString QxUpdateStateCell::speedText(double bytesPerSecond) {
    // NaN, infinities and negative values have no meaning as an unsigned number, so they leave
    // before the cast. The null text is the signal for no speed; a speed of 0 still shows as
    // "0.0KB/s".
    if (!std::isfinite(bytesPerSecond) || bytesPerSecond < 0) return QString();
    return getBytesSizeText(quint64(bytesPerSecond));
}

qreal QxUpdateStateCell::progressMidWidth(qreal cellWidth, double share) const {
    // The end caps come out of the bar's 70%: a 200 wide cell with 5 wide caps leaves 130, and a
    // share of 0.5 gives 65. A cell too narrow for its caps gives 0 and not a negative width.
    const qreal room = 0.7 * cellWidth - sizeOf(trackLeft_).width() - sizeOf(trackRight_).width();
    return std::max<qreal>(0, room) * clampedShare(share);
}

QRectF QxUpdateStateCell::percentRect(const QRectF& frame, double share) const {
    // The size is measured with the font that drawImageAndTextStateWithFrame draws with, so the
    // two must change together. The text starts at the frame's vertical middle, below the bar.
    const QFont font = vb::ui::look::font(10);
    const QSizeF s = vb::ui::AttributedString(percentText(share), vb::ui::TextAttributes(font, downColor_)).size();
    return QRectF(frame.x() + 5, frame.y() + frame.height() / 2, s.width(), s.height());
}

QRectF QxUpdateStateCell::speedRect(const QRectF& frame, double share, double bytesPerSecond) const {
    const QString speed = speedText(bytesPerSecond);
    if (speed.isNull()) return QRectF();
    const QFont font = vb::ui::look::font(10);
    const QSizeF s = vb::ui::AttributedString(speed, vb::ui::TextAttributes(font, downColor_)).size();
    // The speed starts 35% across, or 10 points after the percentage if that is further. With a 30
    // wide percentage in a frame at x 0, a width of 200 gives 5 + 70 = 75 and a width of 100 gives
    // 5 + 40 = 45.
    const qreal x = frame.x() + 5 + std::max(percentRect(frame, share).width() + 10, 0.35 * frame.width());
    return QRectF(x, frame.y() + frame.height() / 2, s.width(), s.height());
}

QSizeF QxUpdateStateCell::drawTextWithFrame(QPainter& painter, const QRectF& frame, const QString& text,
                                            const QFont& font, const QColor& color, int alignment) const {
    if (text.isNull()) return QSizeF();
    const vb::ui::AttributedString styled(text, vb::ui::TextAttributes(font, color));
    const QSizeF s = styled.size();
    // Only the frame's top left corner counts; the rectangle takes the text's own size. Text is
    // therefore not fitted to the frame, and a caller with long text has to shorten it first, as
    // state 0 does.
    styled.draw(painter, QRectF(frame.topLeft(), s), vb::cells::drawingAlignment(alignment), false);
    return s;
}

void QxUpdateStateCell::drawProgressWithFrame(QPainter& painter, const QRectF& frame, const QImage& left,
                                              const QImage& mid, const QImage& right, double share) const {
    const QSizeF l = sizeOf(left), m = sizeOf(mid), r = sizeOf(right);
    const qreal x0 = std::trunc(frame.x());
    // Centres the bar in the upper half of the frame, leaving the lower half to the texts: with a
    // height of 40 and a 10 high cap it starts 5 below the top.
    const qreal y0 = std::trunc(frame.y() + (frame.height() / 2 - l.height()) / 2);
    if (!left.isNull()) vb::ui::drawImage(painter, left, QRectF(x0, y0, l.width(), l.height()));
    const qreal midWidth = std::max<qreal>(0, 0.7 * frame.width() - l.width() - r.width()) * clampedShare(share);
    // Each piece starts a point early and overlaps the one before it, which covers the seam that
    // cutting to whole points could open. At x 0 with 5 wide caps, a width of 200 and a share of
    // 0.5, the middle runs from 4 for 65 points and the right cap starts at 68.
    const qreal midX = std::trunc(x0 + l.width() - 1);
    if (!mid.isNull() && midWidth > 0) vb::ui::drawImage(painter, mid, QRectF(midX, y0, midWidth, m.height()));
    // The caps do not depend on the share: at 0 the middle is left out, and the right cap is drawn
    // close behind the left one.
    if (!right.isNull())
        vb::ui::drawImage(painter, right, QRectF(std::trunc(midX + midWidth - 1), y0, r.width(), r.height()));
}

void QxUpdateStateCell::drawImageAndTextStateWithFrame(QPainter& painter, const QRectF& frame, const QImage& left,
                                                       const QImage& mid, const QImage& right, double share,
                                                       double speed) const {
    // The track is painted first and at full share, so that the filled part lies on top of it.
    drawProgressWithFrame(painter, frame, trackLeft_, trackMid_, trackRight_, 1.0);
    drawProgressWithFrame(painter, frame, left, mid, right, share);
    const QFont font = vb::ui::look::font(10);
    drawTextWithFrame(painter, percentRect(frame, share), percentText(share), font, downColor_,
                      vb::cells::TextAlignmentLeft);
    const QRectF at = speedRect(frame, share, speed);
    // A null rectangle means there is no speed to show.
    if (!at.isNull()) drawTextWithFrame(painter, at, speedText(speed), font, downColor_, vb::cells::TextAlignmentRight);
}

void QxUpdateStateCell::drawWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost* view) {
    (void)view;
    switch (state_) {
    case 0: {
        if (waitingValue_.isNull()) return;
        const QFont font = vb::ui::look::font(10);
        // Shortened before it is measured, so the centring fits the text really shown; the full
        // width of a long text would push the start left of the frame.
        const QString shown = vb::ui::middleElided(waitingValue_, font, frame.width());
        const QSizeF s = vb::ui::AttributedString(shown, vb::ui::TextAttributes(font, fontColor_)).size();
        drawTextWithFrame(painter,
                          QRectF(frame.x() + (frame.width() - s.width()) / 2,
                                 frame.y() + (frame.height() - s.height()) / 2, s.width(), s.height()),
                          shown, font, fontColor_, vb::cells::TextAlignmentCenter);
        return;
    }
    case 1:
        // The image is chosen by the same flag test as in upgradeButtonWithFrame. The two must
        // agree, or one face would be drawn at the other's size.
        drawAtTruncatedOrigin(painter, appstoreFlag_ ? appstoreImage_ : upgradeImage_,
                              upgradeButtonWithFrame(frame, 1));
        drawAtTruncatedOrigin(painter, ignoreImage_, ignoreButtonWithFrame(frame, 1));
        return;
    case 2:
        drawImageAndTextStateWithFrame(painter, frame, downLeft_, downMid_, downRight_, downloadProgressValue_,
                                       downloadSpeedValue_);
        drawAtTruncatedOrigin(painter, stopImage_, stopButtonWithFrame(frame, 2));
        drawAtTruncatedOrigin(painter, closeImage_, closeButtonWithFrame(frame, 2));
        return;
    case 3:
        // The speed of -1 leaves a stopped row with its percentage alone. The share comes from
        // stopProgressValue_, which setState does not fill from the download's value, so the list
        // has to set it.
        drawImageAndTextStateWithFrame(painter, frame, stopLeft_, stopMid_, stopRight_, stopProgressValue_, -1);
        drawAtTruncatedOrigin(painter, continueImage_, continueButtonWithFrame(frame, 3));
        drawAtTruncatedOrigin(painter, closeImage_, closeButtonWithFrame(frame, 3));
        return;
    case 4: drawAtTruncatedOrigin(painter, noIgnoreImage_, noIgnoreButtonWithFrame(frame, 4)); return;
    default: return;
    }
}

int QxUpdateStateCell::buttonAt(QPointF point, const QRectF& frame) const {
    if (!delegate_) return kNoButton;
    using D = QxUpdateStateCellDelegate;
    // The rectangle is tested first, so the delegate is asked only about a button under the
    // pointer.
    const auto counts = [&](const QRectF& rect, D::Call call) {
        return inside(point, rect) && delegate_->respondsTo(call);
    };
    // The state is read afresh on each call. If it goes from 2 to 3 during a press on Stop (3),
    // the release at that place finds Continue (4), the numbers differ and nothing is sent.
    switch (state_) {
    case 1:
        if (counts(upgradeButtonWithFrame(frame, 1), D::Upgrade)) return D::Upgrade;
        if (counts(ignoreButtonWithFrame(frame, 1), D::Ignore)) return D::Ignore;
        return kNoButton;
    case 2:
        if (counts(stopButtonWithFrame(frame, 2), D::Stop)) return D::Stop;
        if (counts(closeButtonWithFrame(frame, 2), D::Close)) return D::Close;
        return kNoButton;
    case 3:
        if (counts(continueButtonWithFrame(frame, 3), D::Continue)) return D::Continue;
        if (counts(closeButtonWithFrame(frame, 3), D::Close)) return D::Close;
        return kNoButton;
    case 4: return counts(noIgnoreButtonWithFrame(frame, 4), D::NoIgnore) ? D::NoIgnore : kNoButton;
    default: return kNoButton;
    }
}

bool QxUpdateStateCell::sendClick(int button, QPointF point) {
    // Checked again because the delegate may have been reset since buttonAt chose the button.
    if (!delegate_) return false;
    using D = QxUpdateStateCellDelegate;
    // The number comes from buttonAt and so is one of the enum's values. A further Call needs a
    // case here, or its click would report true with nothing sent.
    switch (D::Call(button)) {
    case D::Upgrade: delegate_->upgradeButtonClicked(this, point); break;
    case D::Ignore: delegate_->ignoreButtonClicked(this, point); break;
    case D::NoIgnore: delegate_->noIgnoreButtonClicked(this, point); break;
    case D::Stop: delegate_->stopButtonClicked(this, point); break;
    case D::Continue: delegate_->continueButtonClicked(this, point); break;
    case D::Close: delegate_->closeButtonClicked(this, point); break;
    }
    return true;
}

// --- QxVersionCell ----------------------------------------------------------------------------------

void QxVersionCell::drawTextWithFrame(QPainter& painter, const QRectF& frame, const QString& text, const QFont& font,
                                      const QColor& color, int alignment) const {
    // Takes the whole frame as the text's room, unlike the state cell's function of the same name,
    // which uses only the corner.
    drawMiddleTruncated(painter, text, frame, font, color, alignment);
}

void QxVersionCell::drawWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost* view) {
    (void)view;
    const QFont font = vb::ui::look::font(10);
    const qreal x = frame.x(), y = frame.y(), w = frame.width(), h = frame.height();
    // Heads are aligned right in the left half and values left from 3 points past the middle, so
    // each pair meets at the centre: in a 200 wide frame at x 0, heads end at 100 and values start
    // at 103.
    drawTextWithFrame(painter, QRectF(x, y + 10, w / 2, h / 2), currentHead, font, Qt::black,
                      vb::cells::TextAlignmentRight);
    drawTextWithFrame(painter, QRectF(x + w / 2 + 3, y + 10, w / 2, h / 2), currentValue, font, Qt::lightGray,
                      vb::cells::TextAlignmentLeft);
    drawTextWithFrame(painter, QRectF(x, y + h / 2, w / 2, h / 2), latestHead, font, Qt::black,
                      vb::cells::TextAlignmentRight);
    drawTextWithFrame(painter, QRectF(x + w / 2 + 3, y + h / 2, w / 2, h / 2), latestValue, font, Qt::lightGray,
                      vb::cells::TextAlignmentLeft);
}
