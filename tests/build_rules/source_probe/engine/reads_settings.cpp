// A product file as the source rules must refuse it: a defaults key written
// out in a call, a value's type tested by hand, a named key's text written
// out. Never compiled.
#include "platform/defaults/user_defaults.h"

bool celsius(vb::UserDefaults& defaults) { return defaults.boolForKey(QStringLiteral("probeOther")); }

QString text(const QVariant& v) { return v.typeId() == QMetaType::QString ? v.toString() : QString(); }

QVariantMap relayed(bool on) { return {{QStringLiteral("probeUnit"), on}}; }
