/*
 * Shows one update record in a panel of fixed size, from which it can be installed or dismissed.
 * loadView() makes the widgets on first use and awakeFromNib() fills them, both then and whenever
 * setSoft() brings another record. Change notices pass through softChanged(), which ignores other
 * records and lets bindUI() renew the plain values on this object's thread. Both buttons end in
 * the close block, which the owner supplies and which may take the panel down.
 */
#include "VelbrinTarvonZd/QxSoftware/Update/QxUpdatePopoverViewController.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextEdit>
#include <QThread>

#include "QxBaseImageUtil/QxBaseImageUtil.h"
#include "QxBaseImageUtil/QxSizeTextField.h"
#include "QxController/QxButtonBase.h"
#include "VelbrinTarvonZd/QxSoftware/QxSoftwareViewController.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxContainerView.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxInertTextDocument.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxStoreLink.h"
#include "platform/bundles/resources.h"
#include "platform/dispatch/queued.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/look.h"

namespace {

constexpr QSizeF kPanelSize{520, 320};
// The icon and the install button are centred in this width: (160 - 64) / 2 puts the icon at x 48,
// (160 - 110) / 2 the button at 25.
constexpr qreal kLeftWidth = 160;
constexpr QSizeF kButtonSize{110, 30};

// The panel's face: white with a grey edge and round corners; a rule between
// the application and its details.
class PanelView : public QxSoftwareLayoutView {
public:
    using QxSoftwareLayoutView::QxSoftwareLayoutView;

protected:
    void drawRect(QPainter& painter, const QRectF&) override {
        painter.setRenderHint(QPainter::Antialiasing);
        // Half of the 1.5 wide edge, 0.75, falls outside the path; the inset of 1 keeps it from
        // being clipped.
        const QRectF face = qtRect(bounds()).adjusted(1, 1, -1, -1);
        QPainterPath outline;
        outline.addRoundedRect(face, 6, 6);
        painter.fillPath(outline, QColor(252, 252, 252));
        painter.setPen(QPen(QColor(170, 176, 184), 1.5));
        painter.drawPath(outline);
        painter.setPen(QPen(QColor(222, 225, 229), 1));
        painter.drawLine(QPointF(kLeftWidth, 24), QPointF(kLeftWidth, face.bottom() - 24));
    }
};

// The close mark: a grey cross on a round light ground.
QImage closeMark() {
    // 36 pixels at ratio 2 make 18 points, the size of the close button. The coordinates below are
    // in points.
    QImage image(QSize(36, 36), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2.0);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(224, 227, 231));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(0.5, 0.5, 17, 17));
    painter.setPen(QPen(QColor(96, 102, 110), 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(6, 6), QPointF(12, 12));
    painter.drawLine(QPointF(12, 6), QPointF(6, 12));
    return image;
}

QxStaticTextField* field(vb::ui::View* parent, const QRectF& frame, qreal points, const QColor& color) {
    auto* text = new QxStaticTextField(frame, parent);
    text->cell()->setFont(vb::ui::look::font(points));
    text->setTextColor(color);
    return text;
}

}  // namespace

QxUpdatePopoverViewController::QxUpdatePopoverViewController(QxInstallSoftRef soft, QObject* parent)
    : QObject(parent), soft_(std::move(soft)) {
    auto& center = vb::NotificationCenter::defaultCenter();
    // Registered without a sender, so setSoft() need not register again; softChanged() picks out
    // the notices of the current record.
    for (const char* name : {QxSoftChangedNotification, QxInstallSoftChangedNotification})
        center.addObserver(this, QString::fromLatin1(name), nullptr,
                           [this](const vb::Notification& n) { softChanged(n.object); });
}

QxUpdatePopoverViewController::~QxUpdatePopoverViewController() {
    vb::NotificationCenter::defaultCenter().removeObserver(this);
    delete view_.data();
}

vb::ui::View* QxUpdatePopoverViewController::view() {
    if (!view_) loadView();
    return view_;
}

void QxUpdatePopoverViewController::setSoft(QxInstallSoftRef soft) {
    soft_ = std::move(soft);
    // Without a view the record is only stored; loadView() fills the widgets from it later.
    if (view_) awakeFromNib();
}

void QxUpdatePopoverViewController::loadView() {
    auto* panel = new PanelView(QRectF(QPointF(0, 0), kPanelSize));
    view_ = panel;
    const qreal w = kPanelSize.width(), h = kPanelSize.height();
    const QColor title(40, 40, 40), caption(119, 119, 119), value(60, 60, 60);

    iconView_ = new QxTileImageView(QRectF((kLeftWidth - 64) / 2, 36, 64, 64), panel);
    nameField_ = field(panel, QRectF(10, 110, kLeftWidth - 20, 22), 14, title);
    nameField_->cell()->setAlignment(vb::cells::TextAlignmentCenter);
    installButton_ =
        new QxButtonBase(QRectF(QPointF((kLeftWidth - kButtonSize.width()) / 2, h - 64), kButtonSize), panel);
    installButton_->setAction([this](QxButtonBase*) { installClick(); });
    closeButton_ = new QxButtonBase(QRectF(w - 28, 10, 18, 18), panel);
    closeButton_->setImage(closeMark());
    closeButton_->setAction([this](QxButtonBase*) { closeClick(); });

    // With the panel at 520 by 320 this is 328 by 268, which leaves the description 200 below its
    // start at y 68.
    rightView_ = new QxSoftwareLayoutView(QRectF(kLeftWidth + 16, 36, w - kLeftWidth - 32, h - 52), panel);
    const qreal cw = rightView_->bounds().width(), ch = rightView_->bounds().height();
    // Has no parent until awakeFromNib() adds it to rightView_.
    auto* content = new QxSoftwareLayoutView(QRectF(0, 0, cw, ch));
    descriptionContentView_ = content;
    const struct {
        const char* key;
        qreal y;
    } captions[] = {{"Software-2-2-1", 0}, {"Software-2-2-2", 20}, {"Software-2-2-3", 40}};
    for (const auto& c : captions)
        field(content, QRectF(0, c.y, 90, 18), 11, caption)->setStringValue(QXLOCALESTRING(QLatin1String(c.key)));
    versionField_ = field(content, QRectF(92, 0, cw - 92, 18), 11, value);
    sizeField_ = new QxSizeTextField(QRectF(92, 20, cw - 92, 18), content);
    sizeField_->setFont(vb::ui::look::font(11));
    sizeField_->setTextColor(value);
    dateField_ = field(content, QRectF(92, 40, cw - 92, 18), 11, value);
    descriptionView_ = new QTextEdit(content);
    descriptionView_->setGeometry(0, 68, int(cw), int(ch - 68));
    // showDescription() casts the document to this type without a check, so no other kind may be
    // set here. The text view is its parent and frees it.
    descriptionView_->setDocument(new QxInertTextDocument(descriptionView_));
    descriptionView_->setReadOnly(true);
    // Comes after setReadOnly(), which sets interaction flags of its own. With this flag alone,
    // text can be selected but links do not react.
    descriptionView_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    descriptionView_->setFrameShape(QFrame::NoFrame);
    descriptionView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // There is no horizontal scroll bar, so a word longer than the line has to break or its end
    // could not be read.
    descriptionView_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    descriptionView_->setFont(vb::ui::look::font(12));
    awakeFromNib();
}

void QxUpdatePopoverViewController::awakeFromNib() {
    const QString install = QXLOCALESTRING(QStringLiteral("Software-50-16"));
    const bool store = soft_ && soft_->isAppstore();
    installButton_->setImage(QxBaseImageUtil::baseButtonImage(2, installButton_->frame().size(),
                                                              store ? QStringLiteral("App Store") : install));
    iconView_->setImage(soft_ ? soft_->icon() : QImage());
    // This method runs again for each new record, but the content needs adding only once.
    if (descriptionContentView_->superview() != rightView_) rightView_->addSubview(descriptionContentView_);
    bindUI();
    QPalette palette = descriptionView_->palette();
    palette.setColor(QPalette::Text, QColor(60, 60, 60));
    descriptionView_->setPalette(palette);
    showDescription();
}

// Leaves the description alone, so a change notice does not disturb the reader's selection or
// scroll position. Without a record the texts are emptied and the size is 0.
void QxUpdatePopoverViewController::bindUI() {
    iconView_->setImage(soft_ ? soft_->icon() : QImage());
    nameField_->setStringValue(soft_ ? soft_->appName() : QString());
    sizeField_->setSize(QVariant::fromValue<quint64>(soft_ ? soft_->bundleSize() : 0));
    versionField_->setStringValue(soft_ ? soft_->latestVersion() : QString());
    dateField_->setStringValue(soft_ ? soft_->latestUpdateTime() : QString());
}

void QxUpdatePopoverViewController::showDescription() {
    static_cast<QxInertTextDocument*>(descriptionView_->document())->setDescription(soft_ ? soft_->info() : QString());
}

void QxUpdatePopoverViewController::softChanged(const void* object) {
    // The record is cast to its QxSoft base because a base part may lie at a different address
    // than the whole object. The pointer from the notice is only compared, never followed.
    const auto shown = [this, object] { return view_ && soft_ && object == static_cast<const QxSoft*>(soft_.get()); };
    if (QThread::currentThread() != thread()) {
        vb::dispatch::asyncOn(this, [this, shown] {
            // Tested here and not before queuing, since the view and the record may change until
            // this runs.
            if (shown()) bindUI();
        });
        return;
    }
    if (shown()) bindUI();
}

void QxUpdatePopoverViewController::displayButton(bool hide) {
    // Makes sure the button exists, even if the panel has not been shown yet.
    view();
    installButton_->setHidden(hide);
}

void QxUpdatePopoverViewController::installClick() {
    if (soft_) {
        if (soft_->isAppstore())
            QxStoreLink::openStoreAddress(*soft_);
        else
            soft_->startDownload();
    }
    closeClick();
}

void QxUpdatePopoverViewController::closeClick() {
    // Calls a copy, because the block may replace closeBlcok_ or delete this object, and a
    // function must not be destroyed while it runs. Nothing here may use a member after the call.
    const std::function<void()> block = closeBlcok_;
    if (block) block();
}
