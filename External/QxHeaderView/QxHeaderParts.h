#pragma once
// The small pieces the header views are built from: a one-line text field, an
// image view, a spinning "busy" mark, a button cell with a recessed bezel, and
// the lookups of the bar's images and texts.
//
// Every text field of the bar is a label: neither selectable nor editable, no
// border, no background. Frames follow the view kit (Mac coordinates).

#include "qxheaderview_export.h"

#include "platform/ui/animation.h"
#include "platform/ui/cells.h"
#include "platform/ui/drawing.h"
#include "platform/ui/view.h"

#include <QFont>
#include <QImage>
#include <QString>
#include <memory>
#include <optional>

// The bar's image `name`: from the application's bundle, else from this
// library's own pictures; null when neither has it. Rendered at 2x.
QXHEADERVIEW_EXPORT QImage qxHeaderImage(const QString& name);
// The localised text of `key`: the application's tables first, then this
// library's own table; the key itself when none has it.
QXHEADERVIEW_EXPORT QString qxHeaderText(const QString& key);
// `format` with its first "%@" replaced by `argument`.
QXHEADERVIEW_EXPORT QString qxFormatObject(const QString& format, const QString& argument);

// A label of one line. A plain value is drawn in the field's font and colour;
// an attributed value as it is. With truncation on, a value wider than the
// field ends in an ellipsis.
class QXHEADERVIEW_EXPORT QxHeaderTextField : public vb::ui::View {
    Q_OBJECT
public:
    explicit QxHeaderTextField(const QRectF& frame = QRectF(), QWidget* parent = nullptr);

    QString stringValue() const;
    void setStringValue(const QString& text);
    // The value as it is drawn (a plain value styled with font and colour).
    vb::ui::AttributedString attributedStringValue() const;
    void setAttributedStringValue(const vb::ui::AttributedString& text);
    bool isAttributed() const { return attributed_.has_value(); }

    vb::ui::AttributedString::Alignment alignment() const { return alignment_; }
    void setAlignment(vb::ui::AttributedString::Alignment alignment);
    QColor textColor() const { return color_; }
    void setTextColor(const QColor& color);
    QFont font() const { return font_; }
    void setFont(const QFont& font);
    bool truncatesLastVisibleLine() const { return truncates_; }
    void setTruncatesLastVisibleLine(bool truncates);

    // The text drawn in the field's width now (ellipsis included when cut).
    QString displayedString() const;

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

private:
    vb::ui::AttributedString fitted() const;

    QString text_;
    std::optional<vb::ui::AttributedString> attributed_;
    vb::ui::AttributedString::Alignment alignment_ = vb::ui::AttributedString::Left;
    QColor color_ = Qt::black;
    QFont font_;
    bool truncates_ = false;
};

// An image drawn centred in the view, scaled as the view says.
class QXHEADERVIEW_EXPORT QxHeaderImageView : public vb::ui::View {
    Q_OBJECT
public:
    enum Scaling { ProportionallyDown, AxesIndependently, None, ProportionallyUpOrDown };

    explicit QxHeaderImageView(const QRectF& frame = QRectF(), QWidget* parent = nullptr);
    QImage image() const { return image_; }
    void setImage(const QImage& image);
    Scaling scaling() const { return scaling_; }
    void setScaling(Scaling scaling);
    // Where the image lands in the view's own coordinates.
    QRectF imageRect() const;

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

private:
    QImage image_;
    Scaling scaling_ = ProportionallyDown;
};

// The spinning "busy" mark: twelve spokes, the bright one turning once a
// second while it animates, on the animation clock.
class QXHEADERVIEW_EXPORT QxHeaderSpinner : public vb::ui::View {
    Q_OBJECT
public:
    explicit QxHeaderSpinner(const QRectF& frame = QRectF(), QWidget* parent = nullptr);
    ~QxHeaderSpinner() override;
    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return spin_ != nullptr; }
    double phase() const { return phase_; }

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

private:
    std::shared_ptr<vb::ui::RepeatingAnimation> spin_;
    double phase_ = 0;
};

// A button cell with a bezel style and, when asked, a border drawn only while
// the pointer is over the button. Style 13 is the recessed bezel: a rounded
// dark fill while on, a light rounded border otherwise. A title given as an
// attributed string is drawn as it is.
class QXHEADERVIEW_EXPORT QxHeaderButtonCell : public vb::cells::ButtonCell {
public:
    static constexpr int RecessedBezelStyle = 13;

    QxHeaderButtonCell() = default;
    std::unique_ptr<vb::cells::Cell> copy() const override { return std::make_unique<QxHeaderButtonCell>(*this); }

    int bezelStyle() const { return bezelStyle_; }
    void setBezelStyle(int style) { bezelStyle_ = style; }
    bool showsBorderOnlyWhileMouseInside() const { return borderOnlyInside_; }
    void setShowsBorderOnlyWhileMouseInside(bool only) { borderOnlyInside_ = only; }
    bool isMouseInside() const { return mouseInside_; }
    void setAttributedTitle(const vb::ui::AttributedString& title) { attributedTitle_ = title; }

    vb::ui::AttributedString attributedTitle() const override;
    void drawBezelWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost* view) override;
    void addTrackingAreasForView(vb::cells::CellHost* view, const QRectF& frame, const QVariant& userInfo,
                                 QPointF mouseLocation) override;
    void mouseEntered(const vb::ui::Event& event) override;
    void mouseExited(const vb::ui::Event& event) override;

    QxHeaderButtonCell(const QxHeaderButtonCell&) = default;
    QxHeaderButtonCell& operator=(const QxHeaderButtonCell&) = default;

private:
    int bezelStyle_ = 0;
    bool borderOnlyInside_ = false;
    bool mouseInside_ = false;
    std::optional<vb::ui::AttributedString> attributedTitle_;
};

// A button holding a QxHeaderButtonCell.
class QXHEADERVIEW_EXPORT QxHeaderButton : public vb::cells::Button {
    Q_OBJECT
public:
    explicit QxHeaderButton(const QRectF& frame = QRectF(), QWidget* parent = nullptr);
    QxHeaderButtonCell* headerCell() const;
};
