#pragma once
// The software centre's one record: an installed bundle, an update offered for
// it, a downloaded installer or an offer of the discount list. Records are
// shared (`QxSoftRef`) and compared by identity; the same software in two
// records is recognised by comparing `bundleID`.
//
// A record made by softWithBundle() is filled on the scanner's worker before
// anyone else sees it; once it is in a list it is read and changed on the main
// thread only.
//
// The notifications of the software centre are posted on the default centre;
// their object is the sender's identity: the record (`const QxSoft*`) for
// the record's own notifications, the manager for the managers'.

#include "qxsoftware_export.h"

#include "platform/bundles/bundle.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>
#include <cstdint>
#include <memory>

// Software kinds (bit flags) of the inventory and its notifications.
enum QxSoftKind : int {
    QxSoftKindApplication = 2,
    QxSoftKindPlugin = 4,
    QxSoftKindWidget = 8,
    QxSoftKindScreenSaver = 16,
    QxSoftKindPreferencePane = 32,
};

// Exported names; each value is its own name.
QXSOFTWARE_EXPORT extern const char* const QxSoftChangedNotification;
QXSOFTWARE_EXPORT extern const char* const QxLocalManagerChangedNotification;
QXSOFTWARE_EXPORT extern const char* const QxLocalManagerFlagKey;
QXSOFTWARE_EXPORT extern const char* const QxLocalManagerFinishKey;
QXSOFTWARE_EXPORT extern const char* const QxLocalManagerListKey;
QXSOFTWARE_EXPORT extern const char* const QxDiscountManagerChangedNotification;
QXSOFTWARE_EXPORT extern const char* const QxDiscountManagerFlagKey;
QXSOFTWARE_EXPORT extern const char* const QxDiscountManagerListKey;
QXSOFTWARE_EXPORT extern const char* const QxUpdateManagerChangedNotification;
QXSOFTWARE_EXPORT extern const char* const QxAnalysisManagerChangedNotification;
QXSOFTWARE_EXPORT extern const char* const QxInstallSoftChangedNotification;
QXSOFTWARE_EXPORT extern const char* const QxUninstallSoftFinishNotification;
QXSOFTWARE_EXPORT extern const char* const QxDownFileMangerChangedNotification;
QXSOFTWARE_EXPORT extern const char* const QxDownFileMangerListKey;

#define QXSOFT_FIELD(Type, name, setter)                \
public:                                                 \
    const Type& name() const { return name##_; }        \
    void setter(const Type& value) { name##_ = value; } \
                                                        \
private:                                                \
    Type name##_ {}

class QXSOFTWARE_EXPORT QxSoft {
public:
    QxSoft() = default;
    virtual ~QxSoft();
    QxSoft(const QxSoft&) = delete;
    QxSoft& operator=(const QxSoft&) = delete;

    // A new record read from the bundle (its Info.plist, metadata, size and
    // icon); nullptr without an information list, an identifier or any name.
    static std::shared_ptr<QxSoft> softWithBundle(const vb::Bundle& bundle);

    // The logical data sizes of everything in the folder at `hostPath`, down
    // to ten folder levels below it (`layer` is the level the folder itself
    // is at: above 10 counts nothing). Links are never followed and the walk
    // stays on the folder's file system; a folder that cannot be read is 0.
    static std::uint64_t fastFolderSizeAtFSRef(const QString& hostPath, int layer);

    // YES when no newer version is offered: components compared as numbers,
    // a missing component counting as 0 (so "1.2" is as new as "1.2.0").
    bool isLatestVersion() const;
    // YES when `downLink` names a file type the installer takes.
    bool supportInstall() const;
    // Posts `name` with this record as its object and no user information.
    void postNotification(const QString& name) const;

    // True for an installable record whose installation has finished; other
    // records never install.
    virtual bool installFinish() const { return false; }

    QXSOFT_FIELD(QString, bundleID, setBundleID);
    QXSOFT_FIELD(QString, appName, setAppName);
    QXSOFT_FIELD(QString, version, setVersion);
    QXSOFT_FIELD(QString, copyright, setCopyright);
    QXSOFT_FIELD(QString, bundlePath, setBundlePath);  // Mac path
    QXSOFT_FIELD(QString, minSystem, setMinSystem);
    QXSOFT_FIELD(std::uint64_t, bundleSize, setBundleSize);  // 0: unknown
    QXSOFT_FIELD(QDateTime, latestTime, setLatestTime);      // invalid: none
    QXSOFT_FIELD(QString, category, setCategory);
    QXSOFT_FIELD(QString, latestVersion, setLatestVersion);
    QXSOFT_FIELD(QString, latestUpdateTime, setLatestUpdateTime);
    QXSOFT_FIELD(QString, downLink, setDownLink);
    QXSOFT_FIELD(QString, webLink, setWebLink);
    QXSOFT_FIELD(QString, iconLink, setIconLink);
    QXSOFT_FIELD(QString, simpleInfo, setSimpleInfo);
    QXSOFT_FIELD(QString, info, setInfo);
    QXSOFT_FIELD(QString, oldPrice, setOldPrice);
    QXSOFT_FIELD(QString, price, setPrice);
    QXSOFT_FIELD(double, rank, setRank);
    QXSOFT_FIELD(double, rankCount, setRankCount);
    QXSOFT_FIELD(QDateTime, promotionDate, setPromotionDate);
    QXSOFT_FIELD(bool, inactive, setInactive);
    QXSOFT_FIELD(QString, executableName, setExecutableName);

public:
    // 32 x 32; virtual so that a discount offer can fetch its own.
    virtual QImage icon() const { return icon_; }
    virtual void setIcon(const QImage& icon) { icon_ = icon; }

protected:
    // Fills `soft` from the bundle; false when the bundle gives no record.
    static bool readBundle(QxSoft& soft, const vb::Bundle& bundle);
    template <class T>
    static std::shared_ptr<T> makeFromBundle(const vb::Bundle& bundle) {
        auto soft = std::make_shared<T>();
        return readBundle(*soft, bundle) ? soft : nullptr;
    }

private:
    QImage icon_;
};

using QxSoftRef = std::shared_ptr<QxSoft>;

// An offer of the discount list; its icon comes from the icon cache.
class QXSOFTWARE_EXPORT QxNetworkSoft : public QxSoft, public std::enable_shared_from_this<QxNetworkSoft> {
public:
    ~QxNetworkSoft() override;
    // The icon when it arrived; else asks the icon cache for it (a record
    // held by a shared pointer only) and gives the placeholder meanwhile.
    QImage icon() const override;
};

// The version number in a text: the run of digits and "." with the most
// components, the earliest of equal ones; null when there is none.
// "Version 2.1 (build 45)" -> "2.1", "Beta2" -> "2".
QXSOFTWARE_EXPORT QString scanVersion(const QString& text);

// A new list without every element equal to `object` (a copy when it is null
// or not there).
template <class T>
QList<T> arrayByRemoveObject(const QList<T>& array, const T& object) {
    QList<T> copy = array;
    if (object) copy.removeAll(object);
    return copy;
}
template <class T>
QList<T> arrayByRemoveObjectsFromArray(const QList<T>& array, const QList<T>& objects) {
    QList<T> copy = array;
    for (const T& object : objects) copy = arrayByRemoveObject(copy, object);
    return copy;
}
