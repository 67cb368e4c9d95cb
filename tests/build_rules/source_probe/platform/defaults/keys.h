#pragma once
// The probe's one named defaults key. Never compiled.
#include <QLatin1String>

namespace QxKey {
inline constexpr QLatin1String probeUnit{"probeUnit"};
}  // namespace QxKey
