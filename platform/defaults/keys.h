#pragma once
// The defaults keys of the main application and the monitor: the one place
// their texts are written. Code reads and writes a setting through its name
// here (`defaults.boolForKey(QxKey::tempSelectedType)`), so a misspelt key
// does not compile. The texts are those of the stored preference files and
// stay as they are, misspellings included: other programs read the same
// files. The CTest `source_rules` refuses these texts, and a literal key in a
// defaults call, anywhere else in the product's sources.

#include <QLatin1String>

namespace QxKey {

// Units, warnings and refresh (both programs; the main application relays them).
inline constexpr QLatin1String tempSelectedType{"tempSelectedType"};  // YES Celsius, NO (or absent) Fahrenheit
inline constexpr QLatin1String sensorToWarning{"sensorToWarning"};    // warning temperature in the unit above
inline constexpr QLatin1String WhetherToWarningHightSensorFlag{"WhetherToWarningHightSensorFlag"};
inline constexpr QLatin1String batteryToWarning{"batteryToWarning"};        // percent
inline constexpr QLatin1String pasterToRefreshTime{"pasterToRefreshTime"};  // seconds between readings
inline constexpr QLatin1String IsOpenWhetherFlag{"IsOpenWhetherFlag"};      // the weather shown
inline constexpr QLatin1String SaveWeatherCity{"SaveWeatherCity"};
inline constexpr QLatin1String kQxWeatherMonitorLocation{"kQxWeatherMonitorLocation"};  // the monitor's located place

// Languages: the Mac's order, and the suite's own choice.
inline constexpr QLatin1String AppleLanguages{"AppleLanguages"};
inline constexpr QLatin1String VelbrinLanguages{"VelbrinLanguages"};

// Preferences of the main application.
inline constexpr QLatin1String isShowMenuIcon{"isShowMenuIcon"};
inline constexpr QLatin1String shouldLaunchAtLogin{"shouldLaunchAtLogin"};
inline constexpr QLatin1String isJoinUsForPrivacy{"isJoinUsForPrivacy"};
inline constexpr QLatin1String duplicateFileSizes{"duplicateFileSizes"};                  // the smallest size, KB
inline constexpr QLatin1String SettingCleanupLocationFlag{"SettingCleanupLocationFlag"};  // 1 Trash, 2 delete
inline constexpr QLatin1String DetectionFileType{"DetectionFileType"};
inline constexpr QLatin1String LogsKeepDay{"LogsKeepDay"};
inline constexpr QLatin1String QuickScanFlags{"QuickScanFlags"};
inline constexpr QLatin1String ClickDetail{"ClickDetail"};
inline constexpr QLatin1String LastAppVersion{"LastAppVersion"};

// Records of the last clean-up and scans.
inline constexpr QLatin1String LastCleanerSize{"LastCleanerSize"};    // bytes removed in all
inline constexpr QLatin1String LastCleanerSize1{"LastCleanerSize1"};  // bytes removed the last time
inline constexpr QLatin1String LastCleanerTime{"LastCleanerTime"};
inline constexpr QLatin1String LastQuickScanTime{"LastQuickScanTime"};
inline constexpr QLatin1String LastScanTroajnTime{"LastScanTroajnTime"};
inline constexpr QLatin1String LastSecurityScanTime{"LastSecurityScanTime"};
inline constexpr QLatin1String LastSecurityUpdateTime{"LastSecurityUpdateTime"};

// File monitor and its kernel part.
inline constexpr QLatin1String FileMonStart{"FileMonStart"};
inline constexpr QLatin1String kSecurityFileMonKextLoad{"kSecurityFileMonKextLoad"};

// The monitor's windows and menu-bar item.
inline constexpr QLatin1String DisplayWndFlag{"DisplayWndFlag"};
inline constexpr QLatin1String MiniDisplayMode{"MiniDisplayMode"};
inline constexpr QLatin1String MinWindowDisplayStat{"MinWindowDisplayStat"};
inline constexpr QLatin1String kLockPopWindow{"kLockPopWindow"};
inline constexpr QLatin1String miniWindowFrame{"NSWindow Frame QxMiniWindowPos"};
inline constexpr QLatin1String QxTemperatureUnitHeaderViewShowed{"QxTemperatureUnitHeaderViewShowed"};
inline constexpr QLatin1String QxLocatedConfirmHeaderViewShowed{"QxLocatedConfirmHeaderViewShowed"};

// Network totals across restarts.
inline constexpr QLatin1String RecivedFlow{"RecivedFlow"};
inline constexpr QLatin1String SendedFlow{"SendedFlow"};
inline constexpr QLatin1String OldRecivedFlow{"OldRecivedFlow"};
inline constexpr QLatin1String OldSendedFlow{"OldSendedFlow"};
inline constexpr QLatin1String LastFlowDate{"LastFlowDate"};

// Fans.
inline constexpr QLatin1String temFanMinSpeedArray{"temFanMinSpeedArray"};
inline constexpr QLatin1String temFanMinValidSpeedInfo{"temFanMinValidSpeedInfo"};
inline constexpr QLatin1String tempFanControlSwitch{"tempFanControlSwitch"};

// Notices, recommendations and the account.
inline constexpr QLatin1String NotificationInfoIndex{"NotificationInfoIndex"};
inline constexpr QLatin1String NotificationNever{"NotificationNever"};
inline constexpr QLatin1String LastRecommendTime{"LastRecommendTime"};
inline constexpr QLatin1String kQxFeedBackInstallMail{"kQxFeedBackInstallMail"};
inline constexpr QLatin1String UserActionSucess{"UserActionSucess"};
inline constexpr QLatin1String k_User_Action_Date{"k_User_Action_Date"};

}  // namespace QxKey
