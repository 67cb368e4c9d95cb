#pragma once
// What the software centre's web pages share: where their web panes come
// from, the usage reports they send and the schemes they follow (the view a
// pane's widget fills is the pages' shared QxWebPaneHostView).
//
//   std::unique_ptr<vb::web::WebPane> pane = qxsoftware::newWebPane();
//   auto* host = new QxWebPaneHostView(frame, parent, pane.get());
//   if (qxsoftware::isWebAddress(url)) pane->load(url);
//
// Tests install a pane factory that makes vb::web::FakeWebPanes, and
// QxSoftwareUsage hooks that record what the pages report.

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

#include "VelbrinTarvonZd/QxPage/QxWebPageController.h"
#include "platform/web/web_pane.h"

// The usage reports and machine facts the software centre's pages send and
// read; an empty member means the process's own (QxUserActionManager,
// QxUserSystemClient, QxUserSystemHepler).
struct QxSoftwareUsage {
    std::function<void()> viewAppStore;
    std::function<void()> userActionExperience;
    std::function<void(const QString& bannerId)> bannerAdClick;
    // The machine's serial number; a null text when unknown.
    std::function<QString()> serialNumber;

    void sendViewAppStore() const;
    void sendUserActionExperience() const;
    void sendBannerAdClick(const QString& bannerId) const;
    QString machineSerialNumber() const;
};

namespace qxsoftware {
using WebPaneFactory = std::function<std::unique_ptr<vb::web::WebPane>()>;
// Where the software centre's pages get their panes (by default panes on the
// browser engine); an empty factory restores that.
void setWebPaneFactory(WebPaneFactory factory);
std::unique_ptr<vb::web::WebPane> newWebPane();
// The usage hooks every page made afterwards takes (tests); empty members
// stand for the process's own.
void setUsage(QxSoftwareUsage usage);
const QxSoftwareUsage& usage();
// An absolute http or https address with a host: what the pages load and
// hand on when a server gives it.
bool isWebAddress(const QUrl& url);
}  // namespace qxsoftware
