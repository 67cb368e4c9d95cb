/*
 * Builds the software page and switches the one sub-page shown under its header. The constructor
 * creates the four sub-page controllers; subPageView() fetches their views on demand and caches
 * them in subViews_. loadView() builds the header and the content area and ends by showing
 * sub-page 0; from then on setWorkStatus() is what changes the page on show. The defaults pointer
 * is shared by the whole process through an atomic, which the constructor claims if it is free and
 * the destructor releases.
 */
#include "VelbrinTarvonZd/QxSoftware/QxSoftwareViewController.h"

#include <atomic>

#include "VelbrinTarvonZd/QxSoftware/QxRecommendViewController.h"
#include "VelbrinTarvonZd/QxSoftware/QxSoftwareDiscountViewController.h"
#include "VelbrinTarvonZd/QxSoftware/QxSoftwareUninstallViewController.h"
#include "VelbrinTarvonZd/QxSoftware/QxSoftwareUpdateViewController.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxContainerView.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareCells.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/ui/look.h"

namespace {

std::atomic<vb::UserDefaults*> defaultSet{nullptr};

struct Header {
    const char* icon;
    const char* title;
    const char* info;
    const char* part;  // the empty page's part until the sub-page is built
};
// Indexed by the status number, so the order must match the branches of subPageView().
const Header kHeaders[4] = {
    {"softwareIcon", "Software-1-1", "Software-1-2", ""},
    {"upgateIcon", "Software-2-1-1", "Software-2-1-2", ""},
    {"unInstallIcon", "Software-3-1-1", "Software-3-1-2", "Left-1-13"},
    {"softwareIcon", "Software-4-1-1", "Software-4-1-2", "Left-1-14"},
};

// The icon reaches down to y 56 (8 + 48) and the info line to 54 (36 + 18), so both fit above the
// content area that starts here.
constexpr qreal kHeaderHeight = 64;

}  // namespace

vb::UserDefaults* g_defaultSet() { return defaultSet.load(); }

void QxSoftwareLayoutView::resizeEvent(QResizeEvent* event) {
    View::resizeEvent(event);
    if (layout) layout(bounds().size());
}

QxSoftwareViewController::QxSoftwareViewController(const void*, vb::UserDefaults* defaults, QObject* parent,
                                                   QxLocalManager* inventory, QxDiscountManager* discounts,
                                                   QxUpdateManager* updates, QxDownFileManger* downloads)
    : QxPageController(QStringLiteral("Left-1-11"), parent), inventory_(inventory) {
    vb::UserDefaults* expected = nullptr;
    vb::UserDefaults* mine = defaults ? defaults : &vb::UserDefaults::standard();
    // Succeeds only while the shared pointer is null. A second container made while the first
    // lives keeps setDefaults_ null, so its destructor leaves the first one's pointer alone.
    if (defaultSet.compare_exchange_strong(expected, mine)) setDefaults_ = mine;
    // In the order of their tabs: recommendation, updates, installed software, discounts.
    homeVC_ = std::make_unique<QxRecommendViewController>();
    updateVC_ = std::make_unique<QxSoftwareUpdateViewController>(updates, downloads);
    uninstallVC_ = std::make_unique<QxSoftwareUninstallViewController>(inventory_);
    discountVC_ = std::make_unique<QxSoftwareDiscountViewController>(discounts);
}

QxSoftwareViewController::~QxSoftwareViewController() {
    // The defaults may go with this container: nobody reads them through
    // g_defaultSet() afterwards, and the next container sets its own.
    vb::UserDefaults* expected = setDefaults_;
    if (setDefaults_) defaultSet.compare_exchange_strong(expected, nullptr);
}

void QxSoftwareViewController::loadView() {
    if (isViewLoaded()) return;
    auto* page = new QxSoftwareLayoutView(QRectF(0, 0, 760, 520));
    iconImageView_ = new QxTileImageView(QRectF(20, 8, 48, 48), page);
    titleFieldView_ = new QxStaticTextField(QRectF(80, 10, 600, 24), page);
    titleFieldView_->cell()->setFont(vb::ui::look::font(17, true));
    infoFieldView_ = new QxStaticTextField(QRectF(80, 36, 600, 18), page);
    infoFieldView_->cell()->setFont(vb::ui::look::font(12));
    infoFieldView_->setTextColor(QColor(110, 110, 110));
    auto* desktop = new QxSoftwareLayoutView(QRectF(0, kHeaderHeight, 760, 520 - kHeaderHeight), page);
    desktopView_ = desktop;
    desktop->layout = [this](QSizeF size) {
        // Only the attached sub-page follows a resize; a detached one gets its size from
        // setWorkStatus() when it is next shown.
        for (const auto& sub : subViews_)
            if (sub && sub->superview() == desktopView_) sub->setFrame(QRectF(QPointF(0, 0), size));
    };
    page->layout = [this, desktop](QSizeF size) {
        // A page of 760 by 520 gives text fields 660 wide and a content area of 760 by 456. The
        // lower bound of 0 avoids negative sizes when the page is narrower than 100 or lower than
        // the header.
        titleFieldView_->setFrameSize(QSizeF(std::max<qreal>(0, size.width() - 100), 24));
        infoFieldView_->setFrameSize(QSizeF(std::max<qreal>(0, size.width() - 100), 18));
        desktop->setFrame(QRectF(0, kHeaderHeight, size.width(), std::max<qreal>(0, size.height() - kHeaderHeight)));
    };
    setView(page);
    // Must follow setView(): this leads to setWorkStatus(), which begins by asking for view() and
    // then fills the fields created above.
    awakeFromNib();
}

void QxSoftwareViewController::awakeFromNib() { setWorkStatus(0); }

vb::ui::View* QxSoftwareViewController::subPageView(int status) {
    if (status < 0 || status > 3) return nullptr;
    // The entries are QPointers, so one whose view has been destroyed reads as null and the
    // controller is asked again.
    if (!subViews_[std::size_t(status)]) {
        if (status == 0) {
            subViews_[0] = homeVC_->view();
        } else if (status == 1) {
            subViews_[1] = updateVC_->view();
        } else if (status == 2) {
            subViews_[2] = uninstallVC_->view();
        } else if (status == 3) {
            subViews_[3] = discountVC_->view();
        } else {
            auto* empty = new QxEmptyPageView;
            empty->setTitle(title());
            const QString part = QLatin1String(kHeaders[status].part);
            empty->setPart(part.isEmpty() ? QString() : QXLOCALESTRING(part));
            subViews_[std::size_t(status)] = empty;
        }
    }
    return subViews_[std::size_t(status)];
}

void QxSoftwareViewController::setWorkStatus(qint64 status) {
    view();  // the header and the content area
    workStatus_ = status;
    // Tested on the full 64-bit number, before any cast to int: 4294967296 would otherwise be cut
    // down to 0 and show the recommendations.
    const bool known = status >= 0 && status <= 3;
    const Header* header = known ? &kHeaders[status] : nullptr;
    iconName_ = header ? QString::fromLatin1(header->icon) : QString();
    iconImageView_->setImage(header ? qxsoftware::bundleImage(iconName_) : QImage());
    titleFieldView_->setStringValue(header ? QXLOCALESTRING(QLatin1String(header->title)) : QString());
    infoFieldView_->setStringValue(header ? QXLOCALESTRING(QLatin1String(header->info)) : QString());
    // Asking for each sub-page's view loads it (all four on the first switch).
    for (int i = 0; i < 4; ++i)
        if (vb::ui::View* sub = subPageView(i)) sub->removeFromSuperview();
    // Every sub-page is detached by now, so an unknown status leaves the content area empty, while
    // workStatus() still returns the number that was given.
    if (!known) return;
    vb::ui::View* shown = subPageView(int(status));
    // Sized before it is added, so it is laid out once, at its place.
    shown->setFrame(desktopView_->bounds());
    desktopView_->addSubview(shown);
    shown->show();
}

void QxSoftwareViewController::showMonitorView(int type, const QVariant& object) {
    // Other types are ignored. The sub-page on show stays as it is, because this path never calls
    // setWorkStatus().
    if (type == 2) showUninstallWnd(object.toString());
}

void QxSoftwareViewController::showUninstallWnd(const QString& bundlePath) {
    uninstallVC_->showUninstallWnd(bundlePath);
}
