#pragma once
// Kinds of junk scan. Each kind runs on a thread of its own; a request names
// several kinds by their bits.

enum QxCleanerScanFlag : int {
    QxCleanerScanNone = 0,
    QxCleanerScanLogsCaches = 0x02,   // logs and caches (groups 0-21)
    QxCleanerScanLanguages = 0x04,    // language folders of applications
    QxCleanerScanBinaries = 0x08,     // executables carrying several architectures
    QxCleanerScanBrowsers = 0x10,     // browser data (groups 22-48)
    QxCleanerScanPreferences = 0x20,  // leftovers of absent applications (groups 49-51)
    QxCleanerScanAll = 0x3e,          // every kind
};

static_assert(QxCleanerScanAll == (QxCleanerScanLogsCaches | QxCleanerScanLanguages | QxCleanerScanBinaries |
                                   QxCleanerScanBrowsers | QxCleanerScanPreferences));
