#pragma once
// One startup item: a login item, a launch agent or daemon, or a kernel
// extension, as the startup-items page lists and switches it.
//
//   auto item = std::make_shared<QxLaunchItem>();
//   item->setLaunchPath("/Library/Application Support/Maker/helper");   // name, icon, flags
//   item->setPreferencePath("/Library/LaunchDaemons/com.maker.helper.plist");
//   item->setLaunchType(QxLaunchTypeRoot);
//
// The program file (`launchPath`) is the item's identity in the store of
// switched-off items (QxLaunchItemStore.h); a row of that store rebuilds an
// item with initWithDict().

#include "qxoptimizer_export.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>

// Where an item comes from; one value per item. The manager's lists take the
// masks below.
enum QxLaunchType : std::int32_t {
    QxLaunchTypeLogin = 1,    // login item of the user's session
    QxLaunchTypeUser = 2,     // agent or daemon of the user's own Library
    QxLaunchTypeRoot = 4,     // agent or daemon of "/Library"
    QxLaunchTypeKernel = 8,   // kernel extension of "/System/Library/Extensions"
    QxLaunchTypeSystem = 16,  // agent of "/System/Library/LaunchAgents"
};
inline constexpr std::int32_t kQxLaunchBaseMask = QxLaunchTypeLogin;
inline constexpr std::int32_t kQxLaunchSysMask = QxLaunchTypeUser | QxLaunchTypeRoot | QxLaunchTypeSystem;
inline constexpr std::int32_t kQxLaunchKernelMask = QxLaunchTypeKernel;

// Keys of a store row.
inline const QString kQxLaunchPathKey = QStringLiteral("LaunchPath");
inline const QString kQxBundleIDKey = QStringLiteral("BundleID");
inline const QString kQxLaunchTypeKey = QStringLiteral("LaunchType");
inline const QString kQxOperaDateKey = QStringLiteral("OperaDate");
inline const QString kQxPreferencePathKey = QStringLiteral("PreferencePath");
inline const QString kQxLaunchParemKey = QStringLiteral("LaunchParem");

class QXOPTIMIZER_EXPORT QxLaunchItem {
public:
    QxLaunchItem() = default;
    // An item rebuilt from a store row: switched off, with the row's date.
    static std::shared_ptr<QxLaunchItem> initWithDict(const QVariantMap& row);

    // A new row for the item, dated today ("%Y-%m-%d", local), with the setting
    // a switch-off removes as "LaunchParem" (see settingFile() and settingKey()).
    QVariantMap convertToDict() const;
    // "Bundle ID: %@   Path: %@".
    QString description() const;

    // The file whose key a switch removes and restores, and that key: the
    // extension's "Contents/Info.plist" and "OSBundleRequired" for type 8, the
    // property list and "KeepAlive" for agents and daemons; empty for login items.
    QString settingFile() const;
    QString settingKey() const;
    // The setting as the file holds it now (a plain file only); invalid when
    // the file or the key is missing.
    QVariant currentSetting() const;

    const QString& launchPath() const { return launchPath_; }
    // Does nothing for the current path. Otherwise, when a file is there, takes
    // its display name, marks the product's own background program
    // ("QxDaemon") as `importItem`, and lets the icon be drawn on first use;
    // when nothing is there, sets `isRemove`.
    void setLaunchPath(const QString& path);

    const QString& preferencePath() const { return preferencePath_; }
    void setPreferencePath(const QString& path) { preferencePath_ = path; }
    const QString& bundleID() const { return bundleID_; }  // null when the item has none
    void setBundleID(const QString& identifier) { bundleID_ = identifier; }
    const QString& displayName() const { return displayName_; }
    void setDisplayName(const QString& name) { displayName_ = name; }
    const QString& operaDate() const { return operaDate_; }
    void setOperaDate(const QString& date) { operaDate_ = date; }
    // Applications that seem to belong to the item; empty when there are none.
    const QStringList& relativeItems() const { return relativeItems_; }
    void setRelativeItems(const QStringList& paths) { relativeItems_ = paths; }
    std::int32_t launchType() const { return launchType_; }
    void setLaunchType(std::int32_t type) { launchType_ = type; }
    bool isLaunch() const { return isLaunch_; }
    void setIsLaunch(bool on) { isLaunch_ = on; }
    bool isRemove() const { return isRemove_; }
    void setIsRemove(bool removed) { isRemove_ = removed; }
    bool importItem() const { return importItem_; }
    void setImportItem(bool important) { importItem_ = important; }

    // The workspace icon of `launchPath` at 32 × 32, drawn on first use (main
    // thread, with a QGuiApplication); null when no file was there.
    QImage iconImage() const;
    void setIconImage(const QImage& image) { icon_ = image; }
    // Draws the icon now, on any thread, for an item no other thread uses yet
    // (the enumeration's, before it hands its items over), so that the first
    // show of the list does not draw it on the main thread.
    void drawIcon();

private:
    QString launchPath_;
    QString preferencePath_;
    QString bundleID_;
    QString displayName_;
    QString operaDate_;
    QStringList relativeItems_;
    std::int32_t launchType_ = 0;
    bool isLaunch_ = true;
    bool isRemove_ = false;
    bool importItem_ = false;
    bool hasIcon_ = false;
    mutable std::optional<QImage> icon_;
};
using QxLaunchItemRef = std::shared_ptr<QxLaunchItem>;
