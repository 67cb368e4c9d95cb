#pragma once
// QxCleanerScanDelegate: what a cleaner sub-page asks of the cleaner section
// (QxCleanerViewController, which implements it) to scan, stop, remove and
// confirm. Sub-pages hold it unowned as their scan delegate.
//
//   scanDelegate->startScanByType(0x2E, false);       // a whole-page scan
//   scanDelegate->showRemoveFilesWnd([](bool ok) { ... });
//
// Kinds are OR-ed junk bits: 2 logs and caches, 4 language folders, 8
// universal binaries, 0x10 browser data, 0x20 application leftovers.

#include <functional>

class QxCleanerScanDelegate {
public:
    virtual ~QxCleanerScanDelegate() = default;
    virtual void startScanByType(int kinds, bool single) = 0;
    virtual void stopScanByType(int kinds, bool single) = 0;
    virtual void removeResultByType(int kinds, bool single) = 0;
    // The removal confirmation; `answer` is called once with the user's choice
    // (no at once while a junk scan runs).
    virtual void showRemoveFilesWnd(std::function<void(bool)> answer) = 0;
};
