/*
 * Holds the state of one startup item and converts it to and from a store row. Setting the path
 * looks at the disk and fixes the name and flags, while the icon waits for its first use. The
 * launch type selects which file and key hold the item's setting, and convertToDict() saves that
 * setting's current value in the row.
 */
#include "QxOptimizer/QxLaunch/QxLaunchItem.h"

#include <QFileInfo>

#include "QxOptimizer/QxLaunch/QxLaunchFiles.h"
#include "platform/bundles/bundle.h"
#include "platform/dispatch/clock.h"
#include "platform/launchservices/handlers.h"
#include "platform/values/typed_read.h"
#include "platform/workspace/icons.h"

std::shared_ptr<QxLaunchItem> QxLaunchItem::initWithDict(const QVariantMap& row) {
    auto item = std::make_shared<QxLaunchItem>();
    item->setLaunchPath(vb::read::string(row, kQxLaunchPathKey));
    // A value that is no string is ignored, so the ID stays null, just as when the key is absent.
    const QVariant bundleID = row.value(kQxBundleIDKey);
    if (vb::read::isString(bundleID)) item->bundleID_ = bundleID.toString();
    item->launchType_ = vb::read::int32(row, kQxLaunchTypeKey);
    const QVariant preference = row.value(kQxPreferencePathKey);
    if (vb::read::isString(preference)) item->preferencePath_ = preference.toString();
    item->operaDate_ = vb::read::string(row, kQxOperaDateKey);
    // New items count as switched on by default, so this has to be set for a stored one.
    item->isLaunch_ = false;
    return item;
}

QString QxLaunchItem::settingFile() const {
    // An extension at "/System/Library/Extensions/A.kext" gives
    // "/System/Library/Extensions/A.kext/Contents/Info.plist".
    if (launchType_ == QxLaunchTypeKernel) return launchPath_ + QStringLiteral("/Contents/Info.plist");
    if (launchType_ == QxLaunchTypeLogin) return {};
    return preferencePath_;
}

QString QxLaunchItem::settingKey() const {
    if (launchType_ == QxLaunchTypeKernel) return QStringLiteral("OSBundleRequired");
    if (launchType_ == QxLaunchTypeLogin) return {};
    return QStringLiteral("KeepAlive");
}

QVariant QxLaunchItem::currentSetting() const {
    const QString file = settingFile();
    if (file.isEmpty()) return {};
    return qxlaunch::readPlainDict(file).value(settingKey());
}

QVariantMap QxLaunchItem::convertToDict() const {
    QVariantMap row;
    row.insert(kQxLaunchPathKey, launchPath_);
    if (!bundleID_.isEmpty()) row.insert(kQxBundleIDKey, bundleID_);
    row.insert(kQxLaunchTypeKey, qint64(launchType_));
    row.insert(kQxOperaDateKey, vb::now().date().toString(QStringLiteral("yyyy-MM-dd")));
    if (!preferencePath_.isEmpty()) row.insert(kQxPreferencePathKey, preferencePath_);
    // Read from the file at this moment, so the row must be made before the switch removes the
    // key; afterwards it would carry no "LaunchParem".
    const QVariant setting = currentSetting();
    if (setting.isValid()) row.insert(kQxLaunchParemKey, setting);
    return row;
}

QString QxLaunchItem::description() const {
    return QStringLiteral("Bundle ID: %1   Path: %2").arg(bundleID_, launchPath_);
}

void QxLaunchItem::setLaunchPath(const QString& path) {
    // A null path goes on even though it equals the initial one, so that an item given no path is
    // still marked isRemove_.
    if (path == launchPath_ && !path.isNull()) return;
    launchPath_ = path;
    icon_.reset();
    if (qxlaunch::existsAt(path)) {
        hasIcon_ = true;
        displayName_ = vb::launchservices::displayName(path);
        // Empty sections are skipped, so a path ending in "/QxDaemon/" matches as well.
        if (path.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty) == QLatin1String("QxDaemon"))
            importItem_ = true;
    } else {
        hasIcon_ = false;
        isRemove_ = true;
    }
}

QImage QxLaunchItem::iconImage() const {
    // An empty optional means not drawn yet, while a null image is a finished result. An item
    // without a file therefore does not try again at each call.
    if (!icon_) icon_ = hasIcon_ ? vb::workspace::iconImage(vb::workspace::iconForFile(launchPath_), 32) : QImage();
    return *icon_;
}

void QxLaunchItem::drawIcon() {
    if (!icon_) icon_ = hasIcon_ ? vb::workspace::iconImageForFile(launchPath_, 32) : QImage();
}
