#pragma once
// QxFilterItem: the firewall rule of one application (or of one child
// executable started inside it): its paths, its name and icon for display,
// and its ordered conditions.
//
//   auto rule = QxFilterItem::initWithPath("/Applications/Mail.app/Contents/MacOS/Mail", {});
//   rule->filterCondition().append(condition);
//   rule->key();   // "/Applications/Mail.app/Contents/MacOS/Mail"
//
// Archived ("QxFilterItem") as three unnamed values: the real path, the child
// path (an empty text for none) and the array of conditions. Name, icon and
// spec are not archived: a rule read back has spec 0 and no name or icon until
// initImage() is called or the name is set.

#include <QImage>
#include <QList>
#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>

#include "libFirewall/QxFirewall/FWRuleData/QxConditionItem.h"
#include "platform/values/archive.h"
#include "qxfirewall_export.h"

class QXFIREWALL_EXPORT QxFilterItem : public vb::Archivable {
public:
    static constexpr const char* kArchiveClassName = "QxFilterItem";
    // spec
    enum : int32_t { kSpecApplication = 0, kSpecAllApplications = 1 };
    // ruleStatType
    enum : int32_t { kRuleAllOn = 0, kRuleAllOff = 1, kRuleSomeOn = 2 };

    QxFilterItem() = default;
    QxFilterItem(const QxFilterItem&) = delete;
    QxFilterItem& operator=(const QxFilterItem&) = delete;

    // realPath = path, displayPath = its application bundle, `spec` as
    // given, no conditions; then initImage().
    static std::shared_ptr<QxFilterItem> initWithInfo(const QString& path, int32_t spec);
    // An application rule (spec 0) for the path and, optionally, a child
    // executable inside it; named after both.
    static std::shared_ptr<QxFilterItem> initWithPath(const QString& path, const QString& childPath);

    // Name and 16 x 16 icon from displayPath; for the all-applications rule
    // "All Applications" and the icon of "/Applications"; otherwise no name
    // (empty text) and no icon.
    void initImage();

    // realPath, or "realPath,childPath" with a child; the display name when the
    // real path is empty.
    QString key() const;

    QString realPath() const { return realPath_; }
    QString displayPath() const { return displayPath_; }
    int32_t spec() const { return spec_; }
    QString childPath() const { return childPath_; }
    QImage iconImage() const;
    QString displayName() const;
    void setDisplayName(const QString& name);
    QList<QxConditionItemRef> filterCondition() const;
    void setFilterCondition(const QList<QxConditionItemRef>& conditions);
    void addCondition(const QxConditionItemRef& condition);

    // 0 every condition on, 1 none on (or no conditions), 2 some on.
    int32_t ruleStatType() const;
    // Switches every condition on for 0, off for anything else.
    void setRuleStatType(int32_t type);

    QString archiveClassName() const override { return QString::fromLatin1(kArchiveClassName); }
    void encodeWithCoder(vb::ArchiveEncoder& coder) const override;
    static std::shared_ptr<QxFilterItem> initWithCoder(vb::ArchiveDecoder& coder);
    // Registers QxFilterItem and QxConditionItem.
    static void registerArchiveClass();
    // The classes a rule archive may hold.
    static QStringList archiveClasses();

private:
    mutable std::mutex mutex_;  // guards the name, icon and condition list
    QImage iconImage_;
    QString displayName_;
    QString displayPath_;
    QString realPath_;
    QList<QxConditionItemRef> filterCondition_;
    int32_t spec_ = kSpecApplication;
    QString childPath_;
};
using QxFilterItemRef = std::shared_ptr<QxFilterItem>;
