#pragma once
// The settings the main application relays to the monitor's server when they
// change, with the kind of value each holds. The main application watches
// these keys; the monitor's server stores a relay only for them (and for the
// day records that "k_User_Action_Date" lists), with a value of that kind.

#include <QString>
#include <QStringList>

enum class QxRelayedValueKind {
    Number,    // a number or a boolean
    Text,      // a text
    TextList,  // an array of texts
    DayList,   // an array of day texts "yyyy-MM-dd" (merged, flag 1)
};

struct QxRelayedSetting {
    const char* key;
    QxRelayedValueKind kind;
};

inline constexpr QxRelayedSetting kRelayedSettings[] = {
    {"DetectionFileType", QxRelayedValueKind::Number},
    {"LogsKeepDay", QxRelayedValueKind::Number},
    {"pasterToRefreshTime", QxRelayedValueKind::Number},
    {"batteryToWarning", QxRelayedValueKind::Number},
    {"tempSelectedType", QxRelayedValueKind::Number},
    {"sensorToWarning", QxRelayedValueKind::Number},
    {"WhetherToWarningHightSensorFlag", QxRelayedValueKind::Number},
    {"kQxFeedBackInstallMail", QxRelayedValueKind::Text},
    {"UserActionSucess", QxRelayedValueKind::Number},
    {"k_User_Action_Date", QxRelayedValueKind::DayList},
    {"AppleLanguages", QxRelayedValueKind::TextList},
    {"IsOpenWhetherFlag", QxRelayedValueKind::Number},
};

// The relayed keys, in the order above.
inline const QStringList& relayedSettingKeys() {
    static const QStringList keys = [] {
        QStringList list;
        for (const QxRelayedSetting& setting : kRelayedSettings) list << QString::fromLatin1(setting.key);
        return list;
    }();
    return keys;
}
