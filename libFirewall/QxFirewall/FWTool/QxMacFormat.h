#pragma once
// Fills the texts of the firewall's string tables: "%@" takes the next
// argument as text, "%d" as a whole number, "%%" is a percent sign. The
// arguments are put in once and never read as formats themselves; a
// specifier without an argument left gives nothing.

#include <QString>
#include <QVariant>
#include <initializer_list>
#include "qxfirewall_export.h"

QXFIREWALL_EXPORT QString qxMacFormat(const QString& format, std::initializer_list<QVariant> arguments);
