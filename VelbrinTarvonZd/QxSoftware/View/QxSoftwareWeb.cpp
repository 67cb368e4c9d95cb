/*
 * Keeps two process-wide slots, a pane factory and a set of usage hooks, both empty at the start.
 * Each request looks at its slot when it is made and falls back to the browser engine or the
 * shared managers if nothing is installed there.
 */
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareWeb.h"

#include "outside/QxUtility/QxUserActionManager.h"
#include "outside/QxUtility/QxUserInfo.h"
#include "outside/QxUtility/QxUserSystemClient.h"
#include "platform/web/web_engine_pane.h"

namespace {

// A function-local static is built on first use, so a setter that runs during static
// initialisation still finds a constructed slot.
qxsoftware::WebPaneFactory& factory() {
    static qxsoftware::WebPaneFactory made;
    return made;
}

QxSoftwareUsage& installedUsage() {
    static QxSoftwareUsage hooks;
    return hooks;
}

}  // namespace

void QxSoftwareUsage::sendViewAppStore() const {
    if (viewAppStore)
        viewAppStore();
    else
        QxUserActionManager::shareManager()->viewAppStore();
}

void QxSoftwareUsage::sendUserActionExperience() const {
    if (userActionExperience)
        userActionExperience();
    else
        QxUserSystemClient::sharedManager()->sendUserAction(QxExperienceInfo::userActionExperience());
}

void QxSoftwareUsage::sendBannerAdClick(const QString& bannerId) const {
    if (bannerAdClick)
        bannerAdClick(bannerId);
    else
        QxUserActionManager::shareManager()->bannerAdClick(bannerId);
}

QString QxSoftwareUsage::machineSerialNumber() const {
    // An installed hook has the last word: a null text from it is returned as it is and does not
    // lead to the fallback.
    return serialNumber ? serialNumber() : QxUserSystemHepler::serialNumber();
}

namespace qxsoftware {

void setWebPaneFactory(WebPaneFactory made) { factory() = std::move(made); }

std::unique_ptr<vb::web::WebPane> newWebPane() {
    if (factory()) return factory()();
    return vb::web::createWebPane();
}

void setUsage(QxSoftwareUsage hooks) { installedUsage() = std::move(hooks); }

// The reference is to the live slot, so a later setUsage changes what its holder sees; copy the
// struct to keep the hooks.
const QxSoftwareUsage& usage() { return installedUsage(); }

bool isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    // The host test turns away relative addresses such as "page.html".
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

}  // namespace qxsoftware
