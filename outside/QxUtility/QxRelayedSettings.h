#pragma once
// The settings the main application relays to the monitor's server when they
// change, with the kind of value each holds. The main application watches
// these keys; the monitor's server stores a relay only for them (and for the
// day records that "k_User_Action_Date" lists), with a value of that kind.

#include <QString>
#include <QStringList>
#include "platform/defaults/keys.h"

enum class QxRelayedValueKind {
    Number,    // a number or a boolean
    Text,      // a text
    TextList,  // an array of texts
    DayList,   // an array of day texts "yyyy-MM-dd" (merged, flag 1)
};

struct QxRelayedSetting {
    QLatin1String key;
    QxRelayedValueKind kind;
};

inline constexpr QxRelayedSetting kRelayedSettings[] = {
    {QxKey::DetectionFileType, QxRelayedValueKind::Number},
    {QxKey::LogsKeepDay, QxRelayedValueKind::Number},
    {QxKey::pasterToRefreshTime, QxRelayedValueKind::Number},
    {QxKey::batteryToWarning, QxRelayedValueKind::Number},
    {QxKey::tempSelectedType, QxRelayedValueKind::Number},
    {QxKey::sensorToWarning, QxRelayedValueKind::Number},
    {QxKey::WhetherToWarningHightSensorFlag, QxRelayedValueKind::Number},
    {QxKey::kQxFeedBackInstallMail, QxRelayedValueKind::Text},
    {QxKey::UserActionSucess, QxRelayedValueKind::Number},
    {QxKey::k_User_Action_Date, QxRelayedValueKind::DayList},
    {QxKey::AppleLanguages, QxRelayedValueKind::TextList},
    {QxKey::IsOpenWhetherFlag, QxRelayedValueKind::Number},
};

// The relayed keys, in the order above.
inline const QStringList& relayedSettingKeys() {
    static const QStringList keys = [] {
        QStringList list;
        for (const QxRelayedSetting& setting : kRelayedSettings) list << QString(setting.key);
        return list;
    }();
    return keys;
}
