#pragma once
// The cells of the updates and downloads lists.
//
// QxUpdateStateCell: the state column of an update row, by `state`:
//   0 the waiting text; 1 upgrade (or store) and ignore buttons; 2 the
//   download bar with percentage and speed, stop and close buttons; 3 the
//   stopped bar with percentage, continue and close buttons; 4 the
//   stop-ignoring button; any other value nothing.
// QxDownloadOperateCell: a downloaded file's show-in-folder and delete buttons.
// QxVersionCell: the installed and the offered version on two lines.
//
// A row button acts when the left button is released over the button it was
// pressed on (the cell tracks the press); a press dragged off the button, a
// hover or a cursor update sends nothing. A delegate answers only the calls
// it says it answers (respondsTo); the other buttons are inert.
//
//   auto* state = new vb::cells::CellDelegate(std::make_unique<QxUpdateStateCell>(), list);
//   state->setWillDisplayCell([this](vb::cells::Cell& c, const QModelIndex& i) {
//       auto& cell = static_cast<QxUpdateStateCell&>(c);
//       cell.setState(2);
//       cell.setDownloadProgressValue(soft(i)->downloadProgress());
//       cell.setDelegate(this);
//   });

#include <QColor>
#include <QImage>
#include <QLineF>
#include <QString>

#include "platform/ui/cells.h"

class QxUpdateStateCell;
class QxDownloadOperateCell;

class QxUpdateStateCellDelegate {
public:
    enum Call { Upgrade, Ignore, NoIgnore, Stop, Continue, Close };
    virtual ~QxUpdateStateCellDelegate() = default;
    virtual bool respondsTo(Call call) const = 0;
    // The cell and the point of the click, in the list's coordinates.
    virtual void upgradeButtonClicked(QxUpdateStateCell* cell, QPointF point) { (void)cell, (void)point; }
    virtual void ignoreButtonClicked(QxUpdateStateCell* cell, QPointF point) { (void)cell, (void)point; }
    virtual void noIgnoreButtonClicked(QxUpdateStateCell* cell, QPointF point) { (void)cell, (void)point; }
    virtual void stopButtonClicked(QxUpdateStateCell* cell, QPointF point) { (void)cell, (void)point; }
    virtual void continueButtonClicked(QxUpdateStateCell* cell, QPointF point) { (void)cell, (void)point; }
    virtual void closeButtonClicked(QxUpdateStateCell* cell, QPointF point) { (void)cell, (void)point; }
};

class QxDownloadOperateCellDelegate {
public:
    enum Call { OpenFilePath, DeleteFile };
    virtual ~QxDownloadOperateCellDelegate() = default;
    virtual bool respondsTo(Call call) const = 0;
    virtual void openFilePathButtonClicked(QxDownloadOperateCell* cell, QPointF point) { (void)cell, (void)point; }
    virtual void deleteFileClicked(QxDownloadOperateCell* cell, QPointF point) { (void)cell, (void)point; }
};

// A cell with buttons that follows a press on one of them until the release:
// the cells below say where their buttons are (buttonAt) and what a click on
// each sends (sendClick).
class QxRowButtonCell : public vb::cells::TextFieldCell {
public:
    unsigned hitTestForEvent(const vb::ui::Event& event, const QRectF& frame, vb::cells::CellHost* view) const override;
    bool prefersTrackingUntilMouseUp() const override { return true; }
    bool beginTracking(const vb::ui::Event& event, const QRectF& frame, vb::cells::CellHost* view,
                       bool untilMouseUp) override;
    bool continueTracking(const vb::ui::Event& event) override;
    bool endTracking(bool mouseIsUp) override;

protected:
    static constexpr int kNoButton = -1;
    // The button under `point` whose call the delegate answers, or kNoButton.
    virtual int buttonAt(QPointF point, const QRectF& frame) const = 0;
    // Sends the click on `button` released at `point`; false when nobody hears it.
    virtual bool sendClick(int button, QPointF point) = 0;

private:
    int pressed_ = kNoButton;
    int released_ = kNoButton;
    QPointF upPoint_;
};

class QxDownloadOperateCell : public QxRowButtonCell {
public:
    QxDownloadOperateCell();
    std::unique_ptr<vb::cells::Cell> copy() const override { return std::make_unique<QxDownloadOperateCell>(*this); }
    // The images "showInFinder" and "ProgressClose".
    void awakeFromNib();

    QImage openFilePathButtonImage() const { return openImage_; }
    void setOpenFilePathButtonImage(const QImage& image) { openImage_ = image; }
    QImage deleteFileButtonImage() const { return deleteImage_; }
    void setDeleteFileButtonImage(const QImage& image) { deleteImage_ = image; }
    QxDownloadOperateCellDelegate* delegate() const { return delegate_; }
    void setDelegate(QxDownloadOperateCellDelegate* delegate) { delegate_ = delegate; }

    QRectF openFilePathButtonWithFrame(const QRectF& frame) const;
    QRectF deleteFileButtonWithFrame(const QRectF& frame) const;

    void drawWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost* view) override;

    QxDownloadOperateCell(const QxDownloadOperateCell&) = default;
    QxDownloadOperateCell& operator=(const QxDownloadOperateCell&) = default;

protected:
    int buttonAt(QPointF point, const QRectF& frame) const override;
    bool sendClick(int button, QPointF point) override;

private:
    QImage openImage_, deleteImage_;
    QxDownloadOperateCellDelegate* delegate_ = nullptr;
};

class QxUpdateStateCell : public QxRowButtonCell {
public:
    QxUpdateStateCell();
    std::unique_ptr<vb::cells::Cell> copy() const override { return std::make_unique<QxUpdateStateCell>(*this); }
    // State 1, the button faces, bar images and colours.
    void awakeFromNib();

    int state() const { return state_; }
    void setState(int state) override { state_ = state; }
    bool appstoreFlag() const { return appstoreFlag_; }
    void setAppstoreFlag(bool flag) { appstoreFlag_ = flag; }
    double downloadProgressValue() const { return downloadProgressValue_; }
    void setDownloadProgressValue(double value) { downloadProgressValue_ = value; }
    // Bytes per second; -1 (or any negative or infinite value) shows no speed.
    double downloadSpeedValue() const { return downloadSpeedValue_; }
    void setDownloadSpeedValue(double value) { downloadSpeedValue_ = value; }
    double stopProgressValue() const { return stopProgressValue_; }
    void setStopProgressValue(double value) { stopProgressValue_ = value; }
    QString waitingValue() const { return waitingValue_; }
    void setWaitingValue(const QString& text) { waitingValue_ = text; }
    QxUpdateStateCellDelegate* delegate() const { return delegate_; }
    void setDelegate(QxUpdateStateCellDelegate* delegate) { delegate_ = delegate; }
    QColor fontColor() const { return fontColor_; }
    QColor downColor() const { return downColor_; }
    QImage upgradeButtonImage() const { return upgradeImage_; }
    QImage appstoreButtonImage() const { return appstoreImage_; }

    // A button's rectangle for the frame when `stateType` is the state the
    // button belongs to; empty otherwise.
    QRectF upgradeButtonWithFrame(const QRectF& frame, int stateType) const;
    QRectF ignoreButtonWithFrame(const QRectF& frame, int stateType) const;
    QRectF noIgnoreButtonWithFrame(const QRectF& frame, int stateType) const;
    QRectF stopButtonWithFrame(const QRectF& frame, int stateType) const;
    QRectF closeButtonWithFrame(const QRectF& frame, int stateType) const;
    QRectF continueButtonWithFrame(const QRectF& frame, int stateType) const;
    // The rectangles of the shown buttons (the page's cursor areas).
    QList<QRectF> buttonRects(const QRectF& frame) const;

    // "%1.1fKB/s", "%1.1fMB/s" above 1,024,000 or "%1.1fGB/s" above 1,048,576,000.
    static QString getBytesSizeText(quint64 bytesPerSecond);
    // The texts of the bar: the percentage of the share within 0 to 1, and the
    // speed text, null for no speed.
    static QString percentText(double share);
    static QString speedText(double bytesPerSecond);
    // The middle piece's width for a share: (0.7 w - L - R) x share.
    qreal progressMidWidth(qreal cellWidth, double share) const;
    // Where the percentage and the speed are drawn for the frame and share.
    QRectF percentRect(const QRectF& frame, double share) const;
    QRectF speedRect(const QRectF& frame, double share, double bytesPerSecond) const;

    void drawWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost* view) override;
    void drawProgressWithFrame(QPainter& painter, const QRectF& frame, const QImage& left, const QImage& mid,
                               const QImage& right, double share) const;
    void drawImageAndTextStateWithFrame(QPainter& painter, const QRectF& frame, const QImage& left, const QImage& mid,
                                        const QImage& right, double share, double speed) const;
    QSizeF drawTextWithFrame(QPainter& painter, const QRectF& frame, const QString& text, const QFont& font,
                             const QColor& color, int alignment) const;

    QxUpdateStateCell(const QxUpdateStateCell&) = default;
    QxUpdateStateCell& operator=(const QxUpdateStateCell&) = default;

protected:
    int buttonAt(QPointF point, const QRectF& frame) const override;
    bool sendClick(int button, QPointF point) override;

private:
    QRectF placed(const QRectF& frame, const QImage& image, qreal x) const;

    int state_ = 1;
    bool appstoreFlag_ = false;
    double downloadProgressValue_ = 0, downloadSpeedValue_ = -1, stopProgressValue_ = 0;
    QString waitingValue_;
    QxUpdateStateCellDelegate* delegate_ = nullptr;
    QImage upgradeImage_, appstoreImage_, ignoreImage_, noIgnoreImage_;
    QImage downLeft_, downMid_, downRight_, stopLeft_, stopMid_, stopRight_, trackLeft_, trackMid_, trackRight_;
    QImage stopImage_, closeImage_, continueImage_;
    QColor fontColor_, downColor_;
};

class QxVersionCell : public vb::cells::TextFieldCell {
public:
    std::unique_ptr<vb::cells::Cell> copy() const override { return std::make_unique<QxVersionCell>(*this); }
    QString currentHead, currentValue, latestHead, latestValue;
    void drawTextWithFrame(QPainter& painter, const QRectF& frame, const QString& text, const QFont& font,
                           const QColor& color, int alignment) const;
    void drawWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost* view) override;
};
