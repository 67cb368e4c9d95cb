// Signature database files as they arrive from the updater's downloads: the
// bytes are written to a database file, probed for their description, opened
// and every record deciphered. A damaged file must be an error, never a crash.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "QxSecurity/TorjanDbManipulator/QxSqliteManager.h"
#include "platform/log/log.h"

namespace {

constexpr std::size_t kMaxInput = 1 << 20;
std::unique_ptr<QTemporaryDir> folder;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    folder = std::make_unique<QTemporaryDir>();
    vb::setLogLevel(vb::LogLevel::Error);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    const QString path = folder->filePath(QStringLiteral("input.sql"));
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) QFile::remove(path + QLatin1String(suffix));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    vb::LogCapture quiet;
    if (auto info = QxSqliteManager::dataBaseForPath(path)) {
        info->name();
        info->version();
    }
    QxSqliteManager db;
    if (db.openDataBase(path)) {
        for (const QxTorjanItemRef& record : db.TorjanItemArray()) {
            record->deCodeTrojanInfo();
            if (record->killArray()) QxTorjanItem::killArrayData(*record->killArray());
        }
        if (auto info = db.currentDataBaseInfo()) db.updateDataBaseInfo(info);
    }
    return 0;
}
