#pragma once
// The duplicate finder's scan area: from back to front a background, a
// spinner that turns while folders hover over it or a search runs and that
// shows a still result picture after a search, an arrow hint while no folder
// is chosen, and the folder drop zone over the whole area. It answers the
// zone's drags with the spinner and the arrow, asks its delegate (the page)
// whether dropped folders may be searched, and tells it when the chosen
// folders change.
//
// States: 0 accepting folders (entering it empties the list), 1 the found
// picture, 2 the nothing-found picture; in 1 and 2 no folder is taken.

#include <QImage>
#include <QStringList>

#include "VelbrinTarvonZd/QxCleaner/DuplicateView/QxDragView.h"

class QxDuplicateView;

class QxDuplicateViewDelegate {
public:
    virtual ~QxDuplicateViewDelegate() = default;
    // Whether every path may be searched; NO refuses the whole drop.
    virtual bool duplicateViewAllowFilePaths(QxDuplicateView* view, const QStringList& paths) = 0;
    // After every change of the chosen folders.
    virtual bool duplicateViewChanged(QxDuplicateView* view) {
        (void)view;
        return true;
    }
};

// A view that shows one image at its size, centred.
class QxImageView : public vb::ui::View {
    Q_OBJECT
public:
    explicit QxImageView(const QRectF& frame, QWidget* parent = nullptr) : View(frame, parent) {}
    QImage image() const { return image_; }
    void setImage(const QImage& image) {
        image_ = image;
        setNeedsDisplay();
    }

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

private:
    QImage image_;
};

class QxDuplicateView : public vb::ui::View, private QxDragViewDelegate {
    Q_OBJECT
public:
    static constexpr double kTurnSeconds = 3.0;

    explicit QxDuplicateView(const QRectF& frame, QWidget* parent = nullptr);
    ~QxDuplicateView() override;
    // Loads the area's pictures (and its drop zone's) and draws its
    // background at `ratio` device pixels per point ahead, on any thread: an
    // area of this size made afterwards takes them ready.
    static void preparePictures(QSizeF areaSize, qreal ratio);

    void setDelegate(QxDuplicateViewDelegate* delegate) { delegate_ = delegate; }

    void setState(int state);
    int state() const { return state_; }
    void startScanAnimation();
    void stopScanAnimation();
    bool isScanAnimating() const { return isScanAnimating_; }
    // Only while a search animation runs; above 1 it ends the animation.
    void setProgress(double progress);
    // Nothing when no folder is chosen; else the paths, the current one last.
    QStringList filePaths() const;
    // Taken only while the zone accepts input.
    void addFilePath(const QString& path);

    void rotateAnimation();
    void rotateAnimationStop();

    QxDragView* dragView() const { return dragView_; }
    // The spinner: its view, its layer and the name of the image it shows.
    QxLayerView* rotateView() const { return rotateView_; }
    vb::ui::Layer* spinner() const { return spinner_; }
    QString spinnerImageName() const { return spinnerImage_; }
    bool arrowInHierarchy() const { return arrowShown_; }

    // The zone's drag messages (the zone calls them; tests too).
    bool draggingEntered(QxDragView* view) override;
    void draggingExited(QxDragView* view) override;
    bool performDragOperation(QxDragView* view, const QStringList& paths) override;
    void dragViewFilesChanged(QxDragView* view) override;

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;
    void showEvent(QShowEvent* event) override;

private:
    void showArrow(bool shown);
    void showSpinnerImage(const QString& name);
    void turn();

    QImage background_;
    // The background as drawn at the device's pixels (made by the same drawing
    // once; each repaint, 60 a second while the spinner turns, copies it).
    QImage drawnBackground_;
    QxLayerView* rotateView_ = nullptr;
    vb::ui::Layer* spinner_ = nullptr;
    QString spinnerImage_;
    QxImageView* arrowView_ = nullptr;
    bool arrowShown_ = false;
    QxDragView* dragView_ = nullptr;
    bool isScanAnimating_ = false;
    bool turning_ = false;
    int state_ = 0;
    QxDuplicateViewDelegate* delegate_ = nullptr;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
