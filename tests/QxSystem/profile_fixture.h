#pragma once
// Reports of the system profiler written for the tests, the profiler tool
// scripted through the task runner, and a measurer that counts characters.

#include <QByteArray>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

#include "QxSystem/QxFillSystemData.h"
#include "platform/task/system_profiler.h"
#include "platform/task/task.h"
#include "platform/values/plist.h"

namespace vb::test {

inline const QString kProfilerTool = QStringLiteral("/usr/sbin/system_profiler");

inline QVariantMap dataType(const QString& name, const QVariant& items) {
    return QVariantMap{{"_dataType", name}, {"_items", items}};
}

inline QByteArray reportBytes(const QVariantList& types) {
    return vb::writePlist(types, vb::PlistFormat::Xml, vb::kOwnPlistBound);
}

// Puts a scripted tool in place of the system profiler's stand-in while it
// lives, then the stand-in back.
class ScriptedProfiler {
public:
    explicit ScriptedProfiler(std::function<vb::task::Outcome(const QStringList&)> script) {
        vb::task::setStandIn(kProfilerTool, std::move(script));
    }
    // No tool at all: the runner looks for the host program, which this system
    // does not have, so starting it fails.
    static ScriptedProfiler missing() { return ScriptedProfiler(); }
    ~ScriptedProfiler() { vb::task::setToolStandIn(kProfilerTool, &vb::task::systemProfiler); }
    ScriptedProfiler(ScriptedProfiler&&) = default;
    ScriptedProfiler& operator=(ScriptedProfiler&&) = delete;

private:
    ScriptedProfiler() { vb::task::setStandIn(kProfilerTool, {}); }
};

// One unit of width per character, so that padding can be counted.
class CharacterMeasurer : public QxTextMeasurer {
public:
    double widthOfString(const QString& text) const override { return double(text.size()); }
};

}  // namespace vb::test
