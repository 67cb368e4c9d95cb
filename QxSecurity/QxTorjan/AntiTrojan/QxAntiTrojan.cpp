/*
 * Runs two family checks in turn under one mutex and maps the progress of each onto half of the
 * total range. The check objects keep their findings between calls, which is how remove() knows
 * what scan() found.
 */
#include "QxSecurity/QxTorjan/AntiTrojan/QxAntiTrojan.h"

#include <chrono>
#include <cstdlib>

#include "platform/dispatch/clock.h"

QxAntiTrojan* QxAntiTrojan::shareAntiManager() {
    static QxAntiTrojan* const instance = new QxAntiTrojan;
    return instance;
}

bool QxAntiTrojan::sendProgressInfo(const QxProgressBlock& block, const QString& text, float progress) {
    const bool stop = block ? block(text, progress) : false;
    // (r mod 100 + 1) / 10 tenths of a second: 0 to 1.0 s.
    const int tenths = (std::rand() % 100 + 1) / 10;
    vb::sleepFor(std::chrono::milliseconds(100 * tenths));
    return stop;
}

QxFamilyFindings QxAntiTrojan::scan(const QxProgressBlock& block, bool needDelay) {
    std::lock_guard lock(mutex_);
    bool stop = false;
    auto scaled = [&](float base) {
        // base is copied because the parameter is gone once scaled() returns, while the other
        // captures outlive the check. With base 0.5, a progress of 1.0 is reported as 1.0; with
        // base 0, the fourth of nine families gives about 0.17.
        return [&, base](const QString& name, float progress) {
            const float value = base + progress * 0.5f;
            stop = needDelay ? sendProgressInfo(block, name, value) : (block ? block(name, value) : false);
            return stop;
        };
    };
    QxFamilyFindings result = agent_.scan(scaled(0.0f));
    if (!stop) result.insert(flashBack_.scan(scaled(0.5f)));
    return result;
}

QxCleanReport QxAntiTrojan::remove() {
    std::lock_guard lock(mutex_);
    // The second removal runs whatever the first one reports.
    QxCleanReport report = agent_.remove();
    const QxCleanReport flashBack = flashBack_.remove();
    report.results += flashBack.results;
    return report;
}
