#pragma once
// The built-in family checks, run one after the other with one progress block,
// and the removal of what they found. One object per process: the scanner runs
// the checks at the start of its quick and full scans, the removal engine calls
// remove() after every removal.
//
//   auto found = QxAntiTrojan::shareAntiManager()->scan(
//       [&](const QString& family, float progress) { return stopRequested; }, true);
//
// Progress as the block sees it: 0.5 * i / 9 before each of the nine
// launch-agent families, 0.5 at the end of that check, 0.5 at the start and 1.0
// at the end of the FlashBack check. A stop answered by the block takes effect
// between the two checks. With pauses on, each report is followed by a pause
// of 0 to 1 s (in steps of 0.1 s) on the current clock (vb::sleepFor).
//
// Scans and removals are serialised: one waits for the other. Each scan
// replaces the findings of the last one; remove() acts on those.

#include "qxsecurity_export.h"

#include <QString>

#include <mutex>

#include "QxSecurity/QxTorjan/AgentTrojan/QxAgentTrojan.h"
#include "QxSecurity/QxTorjan/AntiTrojan/QxFamilyCheck.h"
#include "QxSecurity/QxTorjan/FlashBack/QxFlashBack.h"
#include "outside/QxCoreFunction/QxCleanDelegate.h"

class QXSECURITY_EXPORT QxAntiTrojan {
public:
    // The process-wide coordinator (thread-safe, made on first use).
    static QxAntiTrojan* shareAntiManager();

    QxAntiTrojan() = default;
    QxAntiTrojan(const QxAntiTrojan&) = delete;
    QxAntiTrojan& operator=(const QxAntiTrojan&) = delete;

    // The number of checks.
    static constexpr int specTrojanCount() { return 2; }

    // Findings of both checks (of the first alone after a stop).
    QxFamilyFindings scan(const QxProgressBlock& block, bool needDelay);
    // Removes what the last scan found, launch-agent families first; the
    // report lists every path the removal was given.
    QxCleanReport remove();

    // Calls the block, then pauses as described above; answers the block's answer.
    bool sendProgressInfo(const QxProgressBlock& block, const QString& text, float progress);

    // The checks; read them only while no scan or removal runs.
    const QxAgentTrojan& antiAgentTrojan() const { return agent_; }
    const QxFlashBack& antiFlashback() const { return flashBack_; }

private:
    std::mutex mutex_;
    QxAgentTrojan agent_;
    QxFlashBack flashBack_;
};
