#pragma once
// One tool's tile on the toolbox page (100 x 100 points): the tool's icon over
// its name, a progress bar with a stop button while it downloads, and two
// small buttons shown on hover, information (top left) and an action (top
// right: cancel a download, or update an older installed copy).
//
//   auto* tile = new QxToolBoxItem(tool);      // follows the tool's changes
//   tile->setDelegate(page);
//   desktop->addSubview(tile);
//   tile->setActivated(false);                  // while a panel lies over the tiles
//
// States: available (the whole tile at half opacity), downloading (progress,
// stop button, cancel action), installed (information on hover; the update
// action when the tool is older than the catalogue's, kept in view while the
// tile is active).
//
// The tile's coordinates are Mac style (origin at its lower left). Main thread
// only: the tool's fields change on the main thread.

#include <QImage>
#include <QPointer>

#include <memory>

#include "platform/ui/cells.h"
#include "platform/ui/view.h"

class QxHeaderImageView;
class QxHeaderTextField;
class QxScoreView;
class QxTool;
class QxToolBoxItem;

// A button that is hidden while it is asked to be hidden or while its alpha is
// 0. The alpha is remembered, never drawn: a button with a non-zero alpha
// draws fully opaque.
class QxAlphaButton : public vb::cells::Button {
    Q_OBJECT
public:
    explicit QxAlphaButton(const QRectF& frame = QRectF(), QWidget* parent = nullptr);

    // The request to hide; the button shows only when neither flag is set.
    void setHidden(bool hidden);
    void setAlphaValue(qreal alpha);
    qreal alphaValue() const { return alpha_; }
    bool isHiddenRequested() const { return hiddenRequested_; }
    bool isAlphaZero() const { return alphaZero_; }

private:
    void showIfAllowed();

    bool hiddenRequested_ = false;
    bool alphaZero_ = false;
    qreal alpha_ = 1.0;
};

// What the tile asks of its owner; each call is optional.
class QxToolBoxItemDelegate {
public:
    virtual ~QxToolBoxItemDelegate() = default;
    virtual void toolIconClick(QxToolBoxItem* item) { (void)item; }
    virtual void toolInfoClick(QxToolBoxItem* item) { (void)item; }
    virtual void toolActionClick(QxToolBoxItem* item) { (void)item; }
};

class QxToolBoxItem : public vb::ui::View {
    Q_OBJECT
public:
    static constexpr double kSize = 100;

    explicit QxToolBoxItem(std::shared_ptr<QxTool> tool, QWidget* parent = nullptr);
    ~QxToolBoxItem() override;

    std::shared_ptr<QxTool> tool() const { return tool_; }
    // Shows `tool` as a new tile of it would: active, its state anew, the
    // hover buttons hidden (a new list reuses the tiles it has).
    void setTool(std::shared_ptr<QxTool> tool);
    QxToolBoxItemDelegate* delegate() const { return delegate_; }
    void setDelegate(QxToolBoxItemDelegate* delegate) { delegate_ = delegate; }

    bool activated() const { return activated_; }
    // Off: the icon button disabled, both small buttons hidden, no tracking.
    // On: tracking again, the icon button enabled, the state shown anew.
    void setActivated(bool activated);

    // Shows the tool's state (see the file's comment).
    void updateViewState();
    // The area over the tile that reports the pointer, while active.
    void addTrackingArea();

    // The buttons' actions.
    void suspendButtonClick(QObject* sender);
    void iconButtonClick(QObject* sender);
    void actionButtonClick(QObject* sender);
    void infoButtonClick(QObject* sender);

    void updateTrackingAreas() override;
    void mouseEntered(const vb::ui::Event& event) override;
    void mouseExited(const vb::ui::Event& event) override;
    void mouseMoved(const vb::ui::Event& event) override;
    using vb::ui::View::addTrackingArea;

    QxHeaderImageView* iconView() const { return iconView_; }
    QxHeaderTextField* nameField() const { return nameField_; }
    QxScoreView* downloadProgressView() const { return downloadProgressView_; }
    QxAlphaButton* suspendButton() const { return suspendButton_; }
    QxAlphaButton* iconButton() const { return iconButton_; }
    QxAlphaButton* actionButton() const { return actionButton_; }
    QxAlphaButton* infoButton() const { return infoButton_; }
    // The name of the image the action button shows ("" for none yet).
    QString actionImageName() const { return actionImageName_; }

    // A faded tile without its picture draws that picture now, as its next
    // paint would (the paint then lays it over what lies below); false when
    // there was nothing to draw.
    bool drawFadedPictureAhead();

    // The tiles' pictures, each made once per process.
    static QImage image(const QString& name);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Shows the tile at `alpha`; below 1 it is drawn from a picture of it that
    // is made again only after its look changed (contentChanged()).
    void showAlpha(qreal alpha);
    // Something the tile shows changed: its faded picture is made anew.
    void contentChanged();
    void bindUI();
    void setActionImage(const QString& name);
    // Sets a button's image; a new one changes the tile's look.
    void setButtonImage(QxAlphaButton* button, const QImage& image);
    void showHoverButtons();

    std::shared_ptr<QxTool> tool_;
    QxToolBoxItemDelegate* delegate_ = nullptr;
    bool activated_ = true;
    QString actionImageName_;

    QxHeaderImageView* iconView_ = nullptr;
    QxHeaderTextField* nameField_ = nullptr;
    QxScoreView* downloadProgressView_ = nullptr;
    QxAlphaButton* suspendButton_ = nullptr;
    QxAlphaButton* iconButton_ = nullptr;
    QxAlphaButton* actionButton_ = nullptr;
    QxAlphaButton* infoButton_ = nullptr;
};
