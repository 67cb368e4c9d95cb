/*
 * Reads a preference file along with its identity, which the caller hands back to the write so
 * that it replaces that same file; with no identity the write makes a new one.
 */
#include "platform/launchservices/preference_file.h"

#include <QDir>
#include <QFileInfo>

#include "platform/files/host_names.h"

namespace vb::launchservices {

PreferenceFile readPreferenceFile(const QString& hostPath, qint64 maxBytes) {
    PreferenceFile file;
    const QByteArray host = encodeHostName(hostPath);
    file.missing = !removal::identityOf(host);
    if (file.missing) return file;
    removal::Identity found;
    file.bytes = removal::readFile(host, maxBytes, &file.error, &found);
    // Set only with the bytes, so a file that exists but could not be read has neither a found
    // value nor missing set.
    if (file.bytes) file.found = found;
    return file;
}

bool writePreferenceFile(const QString& hostPath, const QByteArray& bytes,
                         const std::optional<removal::Identity>& found, QString* error) {
    const QByteArray host = encodeHostName(hostPath);
    // Its folders are made when missing; the write itself is pinned.
    if (!found) QDir().mkpath(QFileInfo(hostPath).absolutePath());
    const removal::Outcome written = removal::replaceFile(host, bytes, found ? 0 : 0644, found);
    if (written.done()) return true;
    *error = written.state == removal::State::Missing ? QStringLiteral("the file is gone") : written.error;
    return false;
}

}  // namespace vb::launchservices
