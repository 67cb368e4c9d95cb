/*
 * Puts one of three views into a content area below a fixed header and keeps two counters on the
 * home view up to date. The show methods load the view, skip the work when their view is already
 * in front, and leave the swap to showView. Counts arrive as notifications from construction on,
 * are stored, and reach the labels once loadView has made them. Scan, update and log requests
 * bring the trojan section to the front first and are then passed to it.
 */
#include "VelbrinTarvonZd/QxSecuirty/QxSecuityHomeViewController.h"

#include <memory>
#include <optional>

#include "QxUICommon/QxBaseImageUtil/QxBaseImageUtil.h"
#include "QxUICommon/QxTouchView/QxTouchView.h"
#include "VelbrinTarvonZd/QxPage/QxPageHost.h"
#include "VelbrinTarvonZd/QxSecuirty/QxSecuirtyListKit.h"
#include "VelbrinTarvonZd/QxSecuirty/QxSecuityViewController.h"
#include "platform/bundles/resources.h"
#include "platform/ui/look.h"

namespace {

// The page's size before its first resize. The home view's panel positions are worked out for this
// width.
constexpr qreal kWidth = 600, kHeight = 440;

// The parent widget owns the label. The colour goes in as a style sheet rule, not through the
// palette.
QLabel* label(const QRect& geometry, qreal size, const QColor& color, QWidget* parent, bool bold = false) {
    auto* l = new QLabel(parent);
    l->setGeometry(geometry);
    l->setFont(vb::ui::look::font(size, bold));
    l->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    return l;
}

// The count under "object" of a notification's user information; none when absent.
std::optional<int> countIn(const vb::Notification& notification, const QString& key) {
    // Absent and zero stay apart: a missing key gives no count, while a present value that does
    // not convert to a number gives 0.
    const QVariant value = notification.userInfo.value(key);
    if (!value.isValid()) return std::nullopt;
    return value.toInt();
}

}  // namespace

QxSecuityHomeViewController::QxSecuityHomeViewController(const void* reserved, vb::UserDefaults& defaults,
                                                         QObject* parent)
    : QxSecuityHomeViewController(reserved, defaults, QxFirewallServices{}, parent) {}

// firewall_ is built from the member services_, since the parameter has been moved from by then.
// This depends on services_ being declared before firewall_ in the class.
QxSecuityHomeViewController::QxSecuityHomeViewController(const void*, vb::UserDefaults& defaults,
                                                         QxFirewallServices services, QObject* parent)
    : QxPageController(QStringLiteral("Security-title"), parent),
      defaults_(defaults),
      services_(std::move(services)),
      trojan_(std::make_unique<QxSecuityViewController>(defaults)),
      firewall_(std::make_unique<QxFirewallViewController>(defaults, services_)) {
    // Done before the section's view is made, so that its posts go to the same centre that is
    // observed below.
    if (services_.center) trojan_->setNotificationCenter(services_.center);
    trojanToken_ = center().observe(QStringLiteral("ReloadIntrodutNotify"), nullptr,
                                    [this](const vb::Notification& n) { trojanCountChanged(&n); });
    // Despite the name of its constant, this post carries the firewall's count.
    firewallToken_ = center().observe(QLatin1String(kSecurityHomeTrojanNotify), nullptr,
                                      [this](const vb::Notification& n) { firewallCountChanged(&n); });
}

// homeView_ is a QPointer: a home view already destroyed along with its parent reads as null here
// and is not deleted twice.
QxSecuityHomeViewController::~QxSecuityHomeViewController() {
    trojanToken_ = {};
    firewallToken_ = {};
    // The home view while another view is shown belongs to no window.
    if (homeView_ && !homeView_->parent()) delete homeView_;
}

vb::NotificationCenter& QxSecuityHomeViewController::center() const {
    return services_.center ? *services_.center : vb::NotificationCenter::defaultCenter();
}

// The order matters: the counter labels exist before the section's view is made, so a count posted
// meanwhile can be written, and showHome comes last because showView needs the header, the content
// area and all three views.
void QxSecuityHomeViewController::loadView() {
    auto* page = new QxSecuirtyPageView(QRectF(0, 0, kWidth, kHeight));
    page->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);
    setView(page);
    iconView_ = new QxTouchImageView(QRectF(16, 8, 44, 44), page);
    titleField_ = label(QRect(72, 10, 500, 22), 16, QColor(40, 40, 40), page, true);
    infoField_ = label(QRect(72, 34, 500, 18), 12, QColor(110, 110, 110), page);
    documentView_ = new QxSecuirtyPageView(QRectF(0, kHeaderHeight, kWidth, kHeight - kHeaderHeight), page);
    documentView_->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);

    // The home view: a panel for each counter, with the control that leads there.
    auto* home = new QxSecuirtyPageView(documentView_->bounds());
    // Made without a parent; showView puts it into the content area.
    homeView_ = home;
    // Each row holds the addresses of the members that the loop fills, and the method its button
    // calls.
    struct Panel {
        const char* image;
        const char* title;
        QLabel** field;
        vb::cells::Button** button;
        void (QxSecuityHomeViewController::*show)(QObject*);
    } panels[] = {
        {"security_trojan_logo", "Security-home-trojan", &trojanStatField_, &trojanButton_,
         &QxSecuityHomeViewController::showTrojan},
        {"security_firewall_logo", "Security-home-firewall", &firewallStatField_, &firewallButton_,
         &QxSecuityHomeViewController::showFirewall},
    };
    // Each part of a panel with its x in a 600-point wide view.
    auto placed = std::make_shared<QList<QPair<QWidget*, int>>>();
    // The panels start at x 45 and 315. With labels 240 wide the second ends at 555, which leaves
    // 45 points on both sides of the 600.
    for (int i = 0; i < 2; ++i) {
        const Panel& p = panels[i];
        const qreal x = 45 + i * 270;
        auto* icon = new QxTouchImageView(QRectF(x + 85, 40, 64, 64), home);
        icon->setImage(vb::ui::imageNamed(QStringLiteral(VB_BUNDLE_ID), QString::fromLatin1(p.image), 2.0));
        *p.field = label(QRect(int(x), 120, 240, 22), 12, Qt::black, home);
        (*p.field)->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        (*p.field)->setTextFormat(Qt::RichText);
        auto* b = new vb::cells::Button(QRectF(x + 60, 157, 120, QxBaseImageUtil::kType1Height), home);
        b->setBordered(false);
        b->setImagePosition(vb::cells::ButtonCell::ImageOnly);
        // The title is drawn into the face image, so the button's own title is emptied below.
        b->setImage(qxButtonFace(b->frame().size(), qxSecText(p.title)));
        b->setTitle(QString());
        // Copied out of the table because panels ends with loadView, while the action lives on
        // with the button.
        const auto show = p.show;
        b->setAction([this, show](QObject* sender) { (this->*show)(sender); });
        *p.button = b;
        for (QWidget* w : {static_cast<QWidget*>(icon), static_cast<QWidget*>(*p.field), static_cast<QWidget*>(b)})
            placed->append({w, w->x()});
    }
    // The shift is added to the recorded x, not to the current one, so repeated resizing does not
    // add up. At width 800 the shift is 100 and the second icon goes from 400 to 500; at 600 or
    // less it is 0. The lambda's share in the list keeps it alive after loadView.
    home->setLayout([placed](QSizeF size) {
        const int shift = int(std::max<qreal>(0, (size.width() - kWidth) / 2));
        for (const auto& [w, x] : *placed) w->move(x + shift, w->y());
    });

    // The two pages, made now so that they follow their posts from the start.
    trojan_->view();
    firewall_->view();
    page->setLayout([this](QSizeF size) {
        // 90 is the 72 points left of the text plus 18 to its right.
        titleField_->resize(int(size.width()) - 90, titleField_->height());
        infoField_->resize(int(size.width()) - 90, infoField_->height());
        documentView_->setFrame(QRectF(0, kHeaderHeight, size.width(), size.height() - kHeaderHeight));
    });

    showHome(nullptr);
    trojanCountChanged(nullptr);
    firewallCountChanged(nullptr);
}

// The views not shown are taken out of the content area but not deleted, so they keep their state
// until they are shown again.
void QxSecuityHomeViewController::showView(vb::ui::View* shown, const char* icon, const char* titleKey,
                                           const char* infoKey) {
    iconView_->setImage(vb::ui::imageNamed(QStringLiteral(VB_BUNDLE_ID), QString::fromLatin1(icon), 2.0));
    titleField_->setText(QXLOCALESTRING(QString::fromLatin1(titleKey)));
    infoField_->setText(QXLOCALESTRING(QString::fromLatin1(infoKey)));
    for (vb::ui::View* v : {homeView_.data(), trojan_->view(), firewall_->view()})
        if (v != shown && v->superview()) v->removeFromSuperview();
    // Set on each showing, because a view outside the content area does not follow its changes of
    // size.
    shown->setFrame(documentView_->bounds());
    shown->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);
    if (shown->superview() != documentView_) documentView_->addSubview(shown);
    shown->setHidden(false);
}

void QxSecuityHomeViewController::showHome(QObject*) {
    // Comes before the test because loading the view runs showHome itself and so sets shown_.
    view();
    if (shown_ == Shown::Home) return;
    shown_ = Shown::Home;
    trojan_->hideLogs();
    showView(homeView_, "security_logo", "Security-title", "Security-info");
}

void QxSecuityHomeViewController::showTrojan(QObject* sender) {
    view();
    if (shown_ != Shown::Trojan) {
        shown_ = Shown::Trojan;
        showView(trojan_->view(), "security_trojan_logo", "Security-trojan", "Security-trojan-info");
    }
    // Only a call with a sender asks the host to select the entry, even when the section was
    // already in front. The main window passes null, so its own switch does not come back to it.
    if (sender && host()) host()->changeToSecurityTrojan();
}

void QxSecuityHomeViewController::showFirewall(QObject* sender) {
    view();
    if (shown_ != Shown::Firewall) {
        shown_ = Shown::Firewall;
        // Leaving the trojan section also closes its logs page, so a later showTrojan finds the
        // trojan page in front.
        trojan_->hideLogs();
        showView(firewall_->view(), "security_firewall_logo", "Security-firewall", "Security-firewall-info");
    }
    if (sender && host()) host()->changeToSecurityFirewall();
}

// A post without the key, or with the count already held, ends early. Null skips that test and
// writes the stored count again, as loadView needs for its first text.
void QxSecuityHomeViewController::trojanCountChanged(const vb::Notification* notification) {
    if (notification) {
        const std::optional<int> count = countIn(*notification, QStringLiteral("DetectedFileCount"));
        if (!count || *count == trojanCount_) return;
        trojanCount_ = *count;
    }
    // Before loadView there is no label; the count is already stored and gets written when the
    // view is made.
    if (!trojanStatField_) return;
    const QString text = qxFillFormat(qxSecText("Security-trojan-record"), QString::number(trojanCount_));
    trojanStatField_->setText(qxColouredCountText(text, trojanCount_));
}

void QxSecuityHomeViewController::firewallCountChanged(const vb::Notification* notification) {
    if (notification) {
        const std::optional<int> count = countIn(*notification, QStringLiteral("object"));
        if (!count || *count == firewallCount_) return;
        firewallCount_ = *count;
    }
    if (!firewallStatField_) return;
    const QString text = qxFillFormat(qxSecText("Security-firewall-record"), QString::number(firewallCount_));
    firewallStatField_->setText(qxColouredCountText(text, firewallCount_));
}

// The null sender brings the section forward without asking the host to change its selection.
void QxSecuityHomeViewController::startFullScan() {
    showTrojan(nullptr);
    trojan_->startFullScan();
}

void QxSecuityHomeViewController::startQuickScan() {
    showTrojan(nullptr);
    trojan_->startQuickScan();
}

void QxSecuityHomeViewController::updateSignatures() {
    showTrojan(nullptr);
    trojan_->updateSignatures();
}

void QxSecuityHomeViewController::viewFileMonLogs(QObject* sender) {
    showTrojan(nullptr);
    trojan_->viewFileMonLogs(sender);
}

// Leaves the view in front as it is. The flag is passed on unchanged, in the switch's inverted
// sense.
void QxSecuityHomeViewController::setFileMonStat(bool stat) { trojan_->setFileMonStat(stat); }
