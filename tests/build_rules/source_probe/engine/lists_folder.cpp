// A product file as the source rules must refuse it: a folder listed through
// Qt, a path through the locale's conversion, a property list written within
// the bound meant for the suite's own values. Never compiled.
#include <QDir>
#include <QFile>

#include "platform/values/plist.h"

QStringList namesIn(const QString& folder) { return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }

QByteArray bytesOf(const QString& path) { return QFile::encodeName(path); }

bool writeBack(const QString& path, const QVariant& read) {
    return vb::writePlistFile(path, read, vb::PlistFormat::Xml, vb::kOwnPlistBound);
}
