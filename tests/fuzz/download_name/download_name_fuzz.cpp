// A download address from a web answer, reduced to the file name it is saved
// under: always one plain name inside the download folder.
#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <cstdint>

#include "outside/QxUtility/QxDownloadWebService.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString name = QxDownloadWebService::plainFileName(QUrl(text));
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name.contains(QStringLiteral("..")) ||
        name.startsWith(u'.') || name.contains(QChar(0)) || name.toUtf8().size() > 255)
        __builtin_trap();
    return 0;
}
