#pragma once
// MondoSwitch: the on/off switch of the shared controls.
//
//   auto* sw = new MondoSwitch({20, 20, 57, 22}, page);
//   sw->setOn(!wanted);                 // note: isOn() answers the negation of
//   sw->setMondoSwithDelegate(page);    // the knob's state, see below
//   ...
//   void Page::swithChange(MondoSwitch* s) { save(s->isOn()); }
//
// The knob (MondoSwitchButtonCALayer) is an image strip wider than the view,
// clipped by a rounded mask of radius width / 5, that slides between its two
// rest positions when the switch is clicked or dragged.
//
// isOn() answers the NEGATION of the knob's state: after setOn(true) it answers
// false, after setOn(false) true, and after a click the negation of the state
// the click produced. The pages pass the negation of the value they mean to
// setOn() and read isOn() as that value; keep it so.

#include "qxuicommon_export.h"

#include "MondoSwitch/MondoSwitchButtonCALayer.h"
#include "platform/ui/view.h"

#include <QGradientStops>
#include <atomic>
#include <memory>
#include <optional>

namespace vb {
class ArchiveEncoder;
class ArchiveDecoder;
}  // namespace vb

class MondoSwitch;

// Told when the user changed the switch (a click or a drag, on release).
class QXUICOMMON_EXPORT MondoSwithDelegate {
public:
    virtual ~MondoSwithDelegate() = default;
    // Optional; the default does nothing.
    virtual void swithChange(MondoSwitch* sender) { (void)sender; }
};

class QXUICOMMON_EXPORT MondoSwitch : public vb::ui::View {
    Q_OBJECT
public:
    // Loads the switch at `frame` (Mac style, in the parent's coordinates): the
    // layers are built for this size (awakeFromNib), the switch is enabled and
    // bSelfRefresh is NO.
    explicit MondoSwitch(const QRectF& frame = QRectF(0, 0, 57, 22), QWidget* parent = nullptr);
    ~MondoSwitch() override;

    // Builds the layers once; later calls do nothing.
    void awakeFromNib();

    // Does nothing when `on` equals the stored value; else stores it and sets
    // the knob (animated). No delegate call.
    void setOn(bool on);
    void setOn(bool on, bool animated);
    // The negation of the knob's state (see above).
    bool isOn() const;

    bool enable() const { return enable_; }
    // While NO the pointer is ignored and the knob shows the disabled image.
    void setEnable(bool enable);

    // YES redraws the switch when it is placed in a window.
    bool bSelfRefresh() const { return bSelfRefresh_; }
    void setBSelfRefresh(bool refresh) { bSelfRefresh_ = refresh; }

    // Not owned; the delegate clears itself (or outlives the switch).
    MondoSwithDelegate* mondoSwithDelegate() const { return delegate_.load(); }
    void setMondoSwithDelegate(MondoSwithDelegate* delegate) { delegate_.store(delegate); }

    // The background gradient (kept and archived, not drawn); made from
    // calibrated white 0.72 to 0.46 on first read when none is set.
    QGradientStops gradient() const;
    void setGradient(const QGradientStops& gradient) { gradient_ = gradient; }

    // The gradient under "bgGradient": a list of { "location", "color":
    // [r, g, b, a] } dictionaries. Decoding leaves the gradient unset when the
    // key is absent.
    void encodeWithCoder(vb::ArchiveEncoder& coder) const;
    void initWithCoder(const vb::ArchiveDecoder& coder);

    MondoSwitchButtonCALayer* switchLayer() const { return knob_.get(); }
    // The rounded rectangle that clips the switch (its own coordinates).
    QRectF maskFrame() const { return maskFrame_; }
    qreal maskCornerRadius() const { return maskRadius_; }

    void mouseDown(vb::ui::Event& event) override;
    void mouseDragged(vb::ui::Event& event) override;
    void mouseUp(vb::ui::Event& event) override;

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;
    void viewDidMoveToWindow() override;

private:
    void setupLayers();

    bool on_ = false;
    bool enable_ = false;
    bool bSelfRefresh_ = false;
    bool loaded_ = false;
    std::atomic<MondoSwithDelegate*> delegate_{nullptr};
    mutable std::optional<QGradientStops> gradient_;
    std::unique_ptr<MondoSwitchButtonCALayer> knob_;
    QRectF maskFrame_;
    qreal maskRadius_ = 0;
};
