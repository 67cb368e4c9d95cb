#pragma once
// The options page over a fixture root: the real system-tweak manager, the
// page in a window of the kit (its sheet hangs there), a manual clock, an own
// header bar whose messages are counted, and user actions counted.

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QProgressBar>

#include <gtest/gtest.h>

#include <memory>

#include "External/QxHeaderView/QxDialogHeaderView.h"
#include "External/QxHeaderView/QxHeaderViewController.h"
#include "QxOptimizer/QxPrefence/QxPrefenceManager.h"
#include "VelbrinTarvonZd/QxOptimizer/Option/QxLoginSite.h"
#include "VelbrinTarvonZd/QxOptimizer/Option/QxOptionViewController.h"
#include "platform/bundles/resources.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/system/version.h"
#include "platform/ui/cells.h"
#include "platform/ui/look.h"
#include "platform/ui/window.h"
#include "tests/support/qt_app.h"

namespace options_test {

inline const QString kApp = QStringLiteral("com.velbrin.tarvon");
inline const QString kLoginFile = QStringLiteral("/Library/Preferences/com.apple.loginwindow.plist");
inline const QString kAppKit = QStringLiteral(
    "/System/Library/Frameworks/AppKit.framework/Versions/C/Resources/NSTexturedFullScreenBackgroundColor.png");

// Made before anything that needs the application object.
struct Gui {
    Gui() {
        vb::test::ensureGuiApp();
        vb::ui::look::install();
        vb::setMainBundleIdentifier(kApp);
        qunsetenv(vb::kSystemVersionVariable);
    }
    ~Gui() { vb::setMainBundleIdentifier({}); }
};

// Chooses the pop-up item with this tag, as the user does.
inline void choose(QComboBox* box, qint64 tag) {
    const int index = box->findData(QVariant(tag));
    box->setCurrentIndex(index);
    emit box->activated(index);
}

inline QImage filled(QSize size, QRgb colour) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// The page, loaded, in a window of its own.
struct OpenPage {
    std::shared_ptr<vb::ManualClock> clock;
    QxHeaderViewController header;
    std::unique_ptr<QxPrefenceManager> manager = std::make_unique<QxPrefenceManager>();
    std::unique_ptr<vb::ui::Window> window = std::make_unique<vb::ui::Window>(QRectF(0, 0, 680, 480));
    std::unique_ptr<QxOptionViewController> page;
    // The page the helpers act on: this one's, or one given (the optimizer's).
    QxOptionViewController* target = nullptr;
    int userActions = 0;
    QStringList said;  // the refusals, in order

    // makePage false: only the window, the manager and the clock.
    explicit OpenPage(std::shared_ptr<vb::ManualClock> c, bool makePage = true) : clock(std::move(c)) {
        if (!makePage) {
            window->show();
            return;
        }
        page = std::make_unique<QxOptionViewController>(manager.get(), &header);
        target = page.get();
        page->setSendUserAction([this] { ++userActions; });
        page->view();
        // Refusals are counted on their way to the header bar.
        for (QxBaseSite* site : std::initializer_list<QxBaseSite*>{
                 page->generalSite(), page->safariSite(), page->finderSite(), page->dockSite(), page->loginSite()})
            site->setShowMessage([this](const QString& text) {
                said << text;
                header.showDialog(text, 5);
            });
        page->view()->setParent(window->contentView());
        page->view()->setFrame(QRectF(0, 0, 680, 480));
        window->show();
    }
    ~OpenPage() {
        page.reset();
        window.reset();
    }
    int messages() const { return int(said.size()); }
    // Whether the header bar holds a message view.
    bool headerShowsMessage() const {
        for (QxHeaderView* v : header.viewArray())
            if (qobject_cast<QxDialogHeaderView*>(v)) return true;
        return false;
    }
    void confirm() { target->alertSureButton()->performAction(); }
    void cancel() { target->alertCancelButton()->performAction(); }
    void showTab(int tab) { target->displayChange(target->tabButton(tab)); }
    // Steps the clock by `ms` and runs the main queue.
    void advance(int ms) {
        clock->advance(std::chrono::milliseconds(ms));
        vb::dispatch::processEvents();
        QCoreApplication::processEvents();
    }
};

}  // namespace options_test
