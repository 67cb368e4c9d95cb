#pragma once
// The display names of the junk groups, one per name (several names may share
// a key and so a text, yet each is a string of its own). The group table
// (QxCacheFiles::groupName) says which member holds each group's name; the
// cleaner manager fills them with the texts of the groups' keys.

#include <QString>

struct QxCleanerDisplayStrings {
    QString userLogs, systemLogs, userCaches, systemCaches, systemPrivateLogs;
    QString googleCookies, googleCurrentSession, googleCurrentTabs, googleLastSession, googleLastTabs,
        googlePageHistory, googleWebSiteCache;
    QString safariCookies, safariDownloadsList, safariFormValues, safariLastSession, safariPageHistory,
        safariRecentSearches, safariSiteIcons, safariWebSiteCache, safariWebSitePreviews;
    QString fireFoxCookies, fireFoxDownloadsList, fireFoxFormValues, fireFoxPageHistory, fireFoxSiteIcons,
        fireFoxWebSiteCache;
    QString operaCookies, operaDownloadsList, operaPageHistory, operaCaches, operaSessionData;
    QString brokenPreferences, unExistPreferences, otherDump;
};

// One of the names above.
using QxCleanerDisplayName = QString QxCleanerDisplayStrings::*;
