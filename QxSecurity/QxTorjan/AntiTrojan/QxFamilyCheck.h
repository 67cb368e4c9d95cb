#pragma once
// Types shared by the built-in family checks.

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

// The caller's progress block: a family name and a progress from 0 to 1; the
// answer true asks the checks to stop.
using QxProgressBlock = std::function<bool(const QString& name, float progress)>;

// Findings of a check: family name to the paths found, only families found.
using QxFamilyFindings = QMap<QString, QStringList>;
