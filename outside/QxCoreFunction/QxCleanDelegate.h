#pragma once
// The removal service's report and the delegate of a threaded removal.

#include "qxcorefunction_export.h"

#include <QList>
#include <QString>
#include <QStringList>

// What happened to one path given to a removal.
struct QXCOREFUNCTION_EXPORT QxCleanPathResult {
    enum class State {
        Removed,  // gone from its place (deleted, moved to the Trash, or thinned)
        Missing,  // nothing was there
        Failed,   // still there, whole or in part; `error` says why
    };
    QString path;  // the Mac path as given
    State state = State::Failed;
    QString error;
};

// The outcome of one removal, path by path in the order given (paths to remove
// first, then executables to thin). Paths left untouched after a stop are not
// listed.
struct QXCOREFUNCTION_EXPORT QxCleanReport {
    QList<QxCleanPathResult> results;
    bool stopped = false;  // the delegate asked to stop before the end

    QStringList pathsIn(QxCleanPathResult::State state) const {
        QStringList out;
        for (const QxCleanPathResult& r : results)
            if (r.state == state) out << r.path;
        return out;
    }
    QStringList removed() const { return pathsIn(QxCleanPathResult::State::Removed); }
    QStringList failed() const { return pathsIn(QxCleanPathResult::State::Failed); }
    bool allRemoved() const { return failed().isEmpty(); }
};

// Told about a removal's progress. The defaults mean "does not respond": go on,
// and nothing to do at the end. Called on the removal's thread, or on the main
// thread for a removal on a thread of its own.
class QXCOREFUNCTION_EXPORT QxCleanDelegate {
public:
    virtual ~QxCleanDelegate() = default;
    // After each path: its share of the whole removal (1 / number of paths).
    // Answering true stops the removal before the next path.
    virtual bool cleanProgressRate(float increment) {
        (void)increment;
        return false;
    }
    // Once, after everything, with what happened to each path.
    virtual void cleanEnd(const QxCleanReport& report) { (void)report; }
};
