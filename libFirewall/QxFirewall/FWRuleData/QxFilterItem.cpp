/*
 * Builds a rule for a program path or for all applications, with its name, icon and conditions,
 * and archives the two paths and the conditions. One mutex guards the name, icon and condition
 * list. The list is handed out as a copy, but its entries are shared pointers, so changing a
 * condition changes it in the rule too. Decoding does not call initImage(), so it fills in neither
 * name nor icon.
 */
#include "libFirewall/QxFirewall/FWRuleData/QxFilterItem.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include "libFirewall/QxFirewall/FWTool/QxPathUtils.h"
#include "libFirewall/QxFirewall/FWTool/QxProcessName.h"
#include "platform/bundles/resources.h"
#include "platform/values/typed_read.h"
#include "platform/workspace/icons.h"

namespace {

constexpr int kIconSize = 16;

// Icons are drawn only in a program with a GUI application object.
QImage iconOf(const QString& macPath) {
    // instance() is null when no application object exists, and the cast then gives null too, so
    // that case also yields an empty image.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return {};
    return vb::workspace::iconImage(vb::workspace::iconForFile(macPath), kIconSize);
}

}  // namespace

std::shared_ptr<QxFilterItem> QxFilterItem::initWithInfo(const QString& path, int32_t spec) {
    auto rule = std::make_shared<QxFilterItem>();
    rule->realPath_ = path;
    rule->displayPath_ = QxPathUtils::getAppPath(path);
    rule->spec_ = spec;
    // Reads displayPath_ and spec_, so both must be set before this call.
    rule->initImage();
    return rule;
}

std::shared_ptr<QxFilterItem> QxFilterItem::initWithPath(const QString& path, const QString& childPath) {
    auto rule = initWithInfo(path, kSpecApplication);
    rule->childPath_ = childPath;
    // Replaces the name that initImage() chose inside initWithInfo(), so it has to come after it.
    rule->setDisplayName(stringWithDisplayProcess(rule->displayPath_, childPath));
    return rule;
}

void QxFilterItem::initImage() {
    QString name;
    QImage icon;
    // A display path takes precedence over the spec, which is looked at only when the path is
    // empty.
    if (!displayPath_.isEmpty()) {
        name = qxDisplayNameAtPath(displayPath_);
        icon = iconOf(displayPath_);
    } else if (spec_ == kSpecAllApplications) {
        name = QXLOCALESTRING(QStringLiteral("All Applications"));
        icon = iconOf(QStringLiteral("/Applications"));
    } else {
        name = QStringLiteral("");
    }
    // Name and icon are looked up before the lock is taken, so readers wait only for the two
    // assignments.
    std::lock_guard<std::mutex> lock(mutex_);
    displayName_ = name;
    iconImage_ = icon;
}

QString QxFilterItem::key() const {
    // A rule without a path is keyed by its display name, so setDisplayName() changes its key.
    // With paths /A and /B the key is "/A,/B"; a single arg() call fills both, so a "%2" inside a
    // path is not taken for a marker.
    if (realPath_.isEmpty()) return displayName();
    return childPath_.isEmpty() ? realPath_ : QStringLiteral("%1,%2").arg(realPath_, childPath_);
}

QImage QxFilterItem::iconImage() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return iconImage_;
}

QString QxFilterItem::displayName() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return displayName_;
}

void QxFilterItem::setDisplayName(const QString& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    displayName_ = name;
}

QList<QxConditionItemRef> QxFilterItem::filterCondition() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return filterCondition_;
}

// Stores the list as given. It must hold no null pointers, because ruleStatType() and
// setRuleStatType() call through each entry.
void QxFilterItem::setFilterCondition(const QList<QxConditionItemRef>& conditions) {
    std::lock_guard<std::mutex> lock(mutex_);
    filterCondition_ = conditions;
}

void QxFilterItem::addCondition(const QxConditionItemRef& condition) {
    if (!condition) return;
    std::lock_guard<std::mutex> lock(mutex_);
    filterCondition_.append(condition);
}

int32_t QxFilterItem::ruleStatType() const {
    int on = 0;
    const QList<QxConditionItemRef> conditions = filterCondition();
    for (const auto& c : conditions)
        if (c->isOn()) ++on;
    // Tested before the comparison, so a rule with no conditions counts as all off although 0 also
    // equals its size. Two on out of three gives kRuleSomeOn.
    if (on == 0) return kRuleAllOff;
    return on == conditions.size() ? kRuleAllOn : kRuleSomeOn;
}

void QxFilterItem::setRuleStatType(int32_t type) {
    // Every type other than kRuleAllOn switches all conditions off, kRuleSomeOn included.
    for (const auto& c : filterCondition()) c->setIsOn(type == kRuleAllOn);
}

void QxFilterItem::encodeWithCoder(vb::ArchiveEncoder& coder) const {
    coder.append(realPath_.isNull() ? QStringLiteral("") : realPath_);
    coder.append(childPath_.isNull() ? QStringLiteral("") : childPath_);
    QVariantList conditions;
    for (const auto& c : filterCondition()) conditions.append(vb::archivableValue(c));
    coder.append(conditions);
}

std::shared_ptr<QxFilterItem> QxFilterItem::initWithCoder(vb::ArchiveDecoder& coder) {
    // Values beyond the third are ignored, not refused.
    if (coder.count() < 3) {
        coder.fail(QStringLiteral("a rule holds %1 values, not 3").arg(coder.count()));
        return nullptr;
    }
    const QVariant real = coder.valueAt(0);
    const QVariant child = coder.valueAt(1);
    const QVariant list = coder.valueAt(2);
    if (!vb::read::isString(real) || !vb::read::isString(child) || !vb::read::isArray(list)) {
        coder.fail(QStringLiteral("a rule's values are not two texts and an array"));
        return nullptr;
    }
    QList<QxConditionItemRef> conditions;
    for (const QVariant& v : list.toList()) {
        auto c = vb::archivableFrom<QxConditionItem>(v);
        // A single foreign entry rejects the whole rule, as skipping it would load a rule that
        // differs from the stored one.
        if (!c) {
            coder.fail(QStringLiteral("a rule's array holds something else than conditions"));
            return nullptr;
        }
        conditions.append(std::move(c));
    }
    if (coder.failed()) return nullptr;
    auto rule = std::make_shared<QxFilterItem>();
    rule->realPath_ = real.toString();
    // The encoder writes a missing child path as an empty text; skipping it here leaves the field
    // at its default.
    if (!child.toString().isEmpty()) rule->childPath_ = child.toString();
    rule->displayPath_ = QxPathUtils::getAppPath(rule->realPath_);
    rule->filterCondition_ = conditions;
    return rule;
}

void QxFilterItem::registerArchiveClass() {
    // A rule's archive contains conditions, so their class is registered along with the rule's
    // own.
    QxConditionItem::registerArchiveClass();
    vb::registerArchiveClass<QxFilterItem>(QString::fromLatin1(kArchiveClassName));
}

QStringList QxFilterItem::archiveClasses() {
    // Both names are needed, since reading a rule also creates the conditions nested in it.
    return {QString::fromLatin1(kArchiveClassName), QString::fromLatin1(QxConditionItem::kArchiveClassName)};
}
