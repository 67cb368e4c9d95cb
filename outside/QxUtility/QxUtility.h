#pragma once
// Freeing memory on request.
//
//   std::uint64_t freed = QxUtility::shareUtility()->purgeMemory();   // blocks
//
// purgeMemory writes dirty data back to the disks, then asks the kernel to
// drop its clean page cache ("1" into /proc/sys/vm/drop_caches). Only a
// process running as root may ask: otherwise nothing is dropped and the
// refusal is logged once. The answer is how much the free memory grew, in
// bytes: 0 when refused, when nothing was freed or when free memory shrank.
//
// With VELBRIN_DROP_CACHES naming a file, the shared utility writes that file
// instead and writes nothing back to the disks: tests and demos on a shared
// machine purge without emptying everybody's caches.

#include "qxutility_export.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>

class QXUTILITY_EXPORT QxUtility {
public:
    static constexpr const char* DropCachesEnvironment = "VELBRIN_DROP_CACHES";
    static QxUtility* shareUtility();
    // Over other files and another test for root (tests).
    QxUtility(QString meminfoPath, QString dropCachesPath, std::function<bool()> isRoot);

    std::uint64_t purgeMemory();
    // Free memory now ("MemFree" of the kernel's memory facts), in bytes; 0 when unreadable.
    std::uint64_t freeMemory() const;

private:
    QString meminfoPath_, dropCachesPath_;
    std::function<bool()> isRoot_;
    bool syncDisks_ = false;  // the machine's own caches: their dirty data first
    std::atomic<bool> refusalLogged_{false};
};
