#pragma once
// QxImageTextCell: the list cell of the suite. One line of a list: an icon, a
// title and, optionally, a second "detail" line above it, an eject button after
// the title (laid out and tracked, drawn by nobody), a pointing-hand cursor over
// icon and title, and in-place renaming that preselects a file name without its
// extension.
//
//   auto cell = std::make_unique<QxImageTextCell>();
//   cell->awakeFromNib();                 // iconAlpha 1.0 (a cell made in code starts at 0)
//   cell->setHasEjectBtn(true);
//   cell->setEjectAction([](QObject* list) { ejectSelected(list); });
//   list->setItemDelegateForColumn(0, new vb::cells::CellDelegate(std::move(cell), list));
//
// Layout (frame b, off = 6 with isOffsetX, icon iw x ih, title tw x th):
//   icon   (b.x + off, b.y + (b.h - ih) / 2, iw, ih), rounded
//   title  without icon (b.x + 2 off + 16, centred, tw + 12, th), not rounded;
//          with icon x = b.x + iw + 2 off, width tw + 12 in a tree or when it
//          fits in r = b.w - off - iw, else r - 17; rounded. With a detail
//          text the title and the detail line (dh, the 11-point line height)
//          are centred together: the title moves down by dh / 2
//   eject  32 x 32 at (title right, icon y)
//   detail the title's x and width, dh high, straight above the title
// On a selected row the title is drawn in the selected-text colour (white)
// unless it has a colour of its own or the grey scheme (textColorEnum 1).
// Every step that needs a rectangle or the detail line asks the cell's own
// virtual methods, so a derived cell that replaces them changes all at once.
//
// The monitor program builds this class from the same source.

#include "platform/ui/cells.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <optional>

class QxImageTextCell : public vb::cells::TextFieldCell {
public:
    QxImageTextCell();
    explicit QxImageTextCell(const QString& text);
    ~QxImageTextCell() override;
    std::unique_ptr<vb::cells::Cell> copy() const override { return std::make_unique<QxImageTextCell>(*this); }
    QxImageTextCell(const QxImageTextCell&) = default;
    QxImageTextCell& operator=(const QxImageTextCell&) = default;

    // As loaded from an interface file: useInTree, hasEjectBtn and needShadow
    // off, iconAlpha 1.0, no detail text.
    void awakeFromNib();

    // --- state ------------------------------------------------------------------
    QImage badgeImage() const { return badgeImage_; }
    void setBadgeImage(const QImage& image) { badgeImage_ = image; }
    bool useInTree() const { return useInTree_; }
    void setUseInTree(bool inTree) { useInTree_ = inTree; }
    bool cursorUpdate() const { return cursorUpdate_; }
    void setCursorUpdate(bool update) { cursorUpdate_ = update; }
    bool hasEjectBtn() const { return hasEjectBtn_; }
    void setHasEjectBtn(bool has) { hasEjectBtn_ = has; }
    bool mouseOverEjectBtn() const { return mouseOverBtn_; }
    // The eject button is held down and the pointer is over it (tracking).
    bool clickBtn() const { return clickBtn_; }
    const vb::cells::Action& ejectAction() const { return ejectAction_; }
    void setEjectAction(vb::cells::Action action) { ejectAction_ = std::move(action); }
    bool isOffsetX() const { return isOffsetX_; }
    void setIsOffsetX(bool offset) { isOffsetX_ = offset; }
    double iconAlpha() const { return iconAlpha_; }
    void setIconAlpha(double alpha) { iconAlpha_ = alpha; }
    // 1: grey text, darker while highlighted; other values leave the colour alone.
    qint32 textColorEnum() const { return textColorEnum_; }
    void setTextColorEnum(qint32 value) { textColorEnum_ = value; }
    // The second line; an empty optional means none.
    std::optional<QString> titleDetail() const { return titleDetail_; }
    void setTitleDetail(std::optional<QString> detail) { titleDetail_ = std::move(detail); }
    // Black until set; drawing without one fixes it at black.
    std::optional<QColor> titleDetailColor() const { return titleDetailColor_; }
    void setTitleDetailColor(const QColor& color) { titleDetailColor_ = color; }
    bool needShadow() const { return needShadow_; }
    void setNeedShadow(bool shadow) { needShadow_ = shadow; }
    // The styled detail line of the last draw.
    std::optional<vb::ui::AttributedString> detailFontAttributes() const { return detailFontAttributes_; }

    // No icon and a title of at least one character.
    bool isGroupCell() const;

    // --- layout ---------------------------------------------------------------------
    QRectF imageRectForBounds(const QRectF& bounds) const override;
    QRectF titleRectForBounds(const QRectF& bounds) const override;
    virtual QRectF imageTextBound(const QRectF& bounds) const;
    virtual QRectF ejectButtonBound(const QRectF& bounds) const;
    virtual QRectF getDetailTitleRect(const QRectF& bounds) const;
    // Height of the detail line's font (11 points).
    qreal detailLineHeight() const;
    // The styled detail line (control-content font 11, the cell's alignment,
    // middle truncation, black while highlighted, else titleDetailColor), or none.
    virtual std::optional<vb::ui::AttributedString> getDetailFontAttributes();
    QSizeF cellSize() const override;
    QSizeF cellSizeForBounds(const QRectF& bounds) const override;

    // --- drawing and events -------------------------------------------------------------
    void drawWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost* view) override;
    std::optional<QColor> highlightColorWithFrame(const QRectF& frame, vb::cells::CellHost* view) const override;
    void setHighlighted(bool highlighted) override;
    unsigned hitTestForEvent(const vb::ui::Event& event, const QRectF& frame, vb::cells::CellHost* view) const override;
    bool prefersTrackingUntilMouseUp() const override { return true; }
    // Eject button tracking (trackMouse runs these; it always answers true and
    // does nothing without the eject button): the pressed state follows the
    // pointer over the eject square, and a release over it sends ejectAction
    // from the control view.
    bool beginTracking(const vb::ui::Event& event, const QRectF& frame, vb::cells::CellHost* view,
                       bool untilMouseUp) override;
    bool continueTracking(const vb::ui::Event& event) override;
    bool endTracking(bool mouseIsUp) override;
    void addCursorRectForView(vb::cells::CellHost* view, const QRectF& frame) override;
    void addTrackingAreasForView(vb::cells::CellHost* view, const QRectF& frame, const QVariant& userInfo,
                                 QPointF mouseLocation) override;
    void mouseEntered(const vb::ui::Event& event) override;
    void mouseExited(const vb::ui::Event& event) override;

    // --- in-place editing -----------------------------------------------------------------
    void editWithFrame(const QRectF& frame, vb::cells::CellHost* view, vb::cells::FieldEditor* editor,
                       QObject* delegate, const vb::ui::Event* event) override;
    // Also wraps the text, grows the editor for long titles, and selects up
    // to the last "." when it is not the first character.
    void selectWithFrame(const QRectF& frame, vb::cells::CellHost* view, vb::cells::FieldEditor* editor,
                         QObject* delegate, int start, int length) override;

private:
    qreal offset() const { return isOffsetX_ ? 6 : 0; }
    QSizeF iconSize() const;
    QRectF editorFrame(const QRectF& frame) const;
    void followPointer(const vb::ui::Event& event);

    QImage badgeImage_;
    bool useInTree_ = false;
    bool cursorUpdate_ = false;
    bool hasEjectBtn_ = false;
    bool mouseOverBtn_ = false;
    bool clickBtn_ = false;
    vb::cells::Action ejectAction_;
    bool isOffsetX_ = false;
    double iconAlpha_ = 0;
    qint32 textColorEnum_ = 0;
    std::optional<QString> titleDetail_;
    std::optional<QColor> titleDetailColor_;
    std::optional<vb::ui::AttributedString> detailFontAttributes_;
    bool needShadow_ = false;
    QRectF trackedEject_;
};
