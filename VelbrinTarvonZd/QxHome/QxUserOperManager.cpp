/*
 * Turns the calls of the pages taking part in a check-up into notifications, so that senders and
 * observers need not know each other. The broker holds only a reference to its centre, which must
 * outlive it, and keeps no record of who joined or started; the order of the messages is the order
 * of the calls.
 */
#include "VelbrinTarvonZd/QxHome/QxUserOperManager.h"

#include "platform/notifications/notification_center.h"

namespace {

QString name(const char* text) { return QString::fromLatin1(text); }

}  // namespace

QxUserOperManager* QxUserOperManager::sharedManager() {
    // Created on first use and never deleted, so it stays usable during static destruction.
    static QxUserOperManager* const shared = new QxUserOperManager(vb::NotificationCenter::defaultCenter());
    return shared;
}

QxUserOperManager::QxUserOperManager(vb::NotificationCenter& center) : center_(center) {}

void QxUserOperManager::updateOperObjs(QObject* page) {
    center_.postNotificationName(name(qxcheckup::UpdateScanNotifyObjs), page,
                                 {{name(qxcheckup::Participant), QVariant::fromValue(page)}});
}

void QxUserOperManager::startUserOper(QObject* page) {
    center_.postNotificationName(name(qxcheckup::UserScanNotify), page, {{name(qxcheckup::UserScanEnd), false}});
}

void QxUserOperManager::userOperEnd(QObject* page) {
    // The end goes out before the reload request.
    center_.postNotificationName(name(qxcheckup::UserScanNotify), page, {{name(qxcheckup::UserScanEnd), true}});
    center_.postNotificationName(name(qxcheckup::ReloadIntrodutNotify));
}

void QxUserOperManager::postProgressInfo(float value, const QString& item, QObject* participant) {
    QVariantMap info{{name(qxcheckup::ScanProgressValue), value}};
    // Tests for null, not empty: an empty but non-null item is still sent.
    if (!item.isNull()) info.insert(name(qxcheckup::ScanProgressItem), item);
    center_.postNotificationName(name(qxcheckup::ScanProgressNotify), participant, info);
}

void QxUserOperManager::scanEndInfo(const QVariant& info, QObject* participant) {
    center_.postNotificationName(name(qxcheckup::ScanEndNotify), participant, {{name(qxcheckup::ScanEndInfo), info}});
}

void QxUserOperManager::cleanEndInfo(const QVariant& info, QObject* participant) {
    QVariantMap user;
    // Without a valid info the key is missing altogether, whereas scanEndInfo sends its key in
    // either case.
    if (info.isValid()) user.insert(name(qxcheckup::CleanEndInfo), info);
    center_.postNotificationName(name(qxcheckup::CleanEndNotify), participant, user);
}

void QxUserOperManager::resetHomeView() { center_.postNotificationName(name(qxcheckup::ResetHomeDisplay)); }
