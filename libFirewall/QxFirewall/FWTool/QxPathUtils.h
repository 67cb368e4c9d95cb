#pragma once
// Executable paths of processes, the application bundles around executables,
// and the application that owns a connection.
//
// Paths are Mac paths: an executable that lies under the system root answers
// its Mac path; one outside it (a program of the host itself) answers its host
// path, which names nothing under the root. A path is text in the escaped form
// of platform/files/host_names.h: its bytes exactly, also where they are not
// UTF-8, so two programs whose paths differ in such a byte never read as one
// (vb::encodeHostName gives the bytes back, vb::markHostName the text to show).

#include <QString>
#include <cstdint>
#include "qxfirewall_export.h"

class QxFWTcpLog;

class QXFIREWALL_EXPORT QxPathUtils {
public:
    // The executable path of a running process (escaped); null when the
    // process is gone, unreadable, or its path does not fit 1024 bytes.
    static QString convertPathByPid(int32_t pid);

    // A path as the rule store and the condition archives keep it: the
    // stored-value cipher over its bytes (for a path that is UTF-8 the same as
    // qxEncryptString); null when the cipher fails.
    static QString encipherPath(const QString& path);
    // ... and back, a byte that is not UTF-8 escaped again; null when it does
    // not decipher.
    static QString decipherPath(const QString& stored);

    // The application bundle of an executable: the path up to and including the
    // last ".app/" when that bundle's main executable is exactly this path,
    // otherwise the path itself.
    static QString getAppPath(const QString& path);

    // The owning application of a connection: *retPid starts as the log's pid
    // and *layer (when given) as 0; then each ancestor of the log (nearest
    // first, positions 1, 2, ...; the walk ends at the first pid below 2) whose
    // executable lies in an application bundle replaces them with its pid and
    // position, so the farthest such ancestor wins. Nothing without retPid.
    static void getParentAppPID(const QxFWTcpLog* log, int32_t* retPid, int32_t* layer);
};
