/*
 * Stands in for both neighbours of the home page: counts come from plain public fields that a test
 * sets, and page switches end up as strings in a list. The count overrides read the fields at call
 * time, so a changed field shows at the next read, but nothing announces the change. Only the
 * three software switches are logged; the remaining overrides do nothing.
 */
#pragma once
// Scripted counts for the software home page and a main window that records
// the page switches, for the home page's tests and pictures.

#include <QStringList>
#include <QVariantMap>
#include <map>

#include "QxSoftware/QxSoftCenter/Model/QxAnalysisManager.h"
#include "VelbrinTarvonZd/QxPage/QxPageHost.h"

class ScriptedCounts : public QxAnalysisManager {
public:
    ScriptedCounts() : QxAnalysisManager(NoSources{}) {}
    std::uint64_t totalAppCount() const override { return total; }
    std::uint64_t updateAppCount() const override { return updates; }
    std::uint64_t sleepyAppCount() const override { return sleepy; }
    std::uint64_t totalDiscountCount() const override {
        std::uint64_t sum = 0;
        for (const auto& [flag, n] : offers) sum += n;
        return sum;
    }
    std::uint64_t discountAppCountWithFlag(std::int64_t flag) const override {
        const auto it = offers.find(flag);
        // A flag without an entry counts as 0. The lookup goes through find because operator[]
        // would insert and cannot be used in a const method.
        return it == offers.end() ? 0 : it->second;
    }
    std::uint64_t freeAppCountWithFlag(std::int64_t flag) const override {
        const auto it = free.find(flag);
        return it == free.end() ? 0 : it->second;
    }

    std::uint64_t total = 0, updates = 0, sleepy = 0;
    // The defaults add up to 3 + 0 + 1 + 1 + 2 + 0 = 7. Keep the same keys in both maps: the page
    // test looks up each offer's flag in free with at(), which throws on a missing key.
    std::map<std::int64_t, std::uint64_t> offers{{32, 3}, {64, 0}, {2, 1}, {8, 1}, {16, 2}, {4, 0}};
    std::map<std::int64_t, std::uint64_t> free{{32, 1}, {64, 0}, {2, 1}, {8, 0}, {16, 1}, {4, 0}};
};

// The main window as the home page sees it: the switches, in order, in `log`.
class RecordingHost : public QxPageHost {
public:
    void setCurrentSelectedItem(int) override {}
    void setAnimationItem(int, bool) override {}
    void changeToCleaner() override {}
    void changeToSecurity() override {}
    void setFileMonStat(bool) override {}
    void changeToSoftwareUpdate() override { log << "changeToSoftwareUpdate"; }
    void changeToSoftwareUninstall() override { log << "changeToSoftwareUninstall"; }
    void changeToSoftwareDiscount() override { log << "changeToSoftwareDiscount"; }
    void clear() {
        log.clear();
        objects.clear();
        infos.clear();
    }

    QStringList log;
    // The host never fills objects and infos itself; a test's notification observers append to
    // them.
    QList<const void*> objects;
    QList<QVariantMap> infos;
};
