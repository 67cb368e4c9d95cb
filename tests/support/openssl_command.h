#pragma once
// The openssl command as an independent check of the ciphers: runs
// `openssl enc <args>` over the bytes. Null when the command fails (as it does
// on a bad padding); an empty output is an empty, not null, array.

#include <QByteArray>
#include <QProcess>
#include <QStringList>

namespace vb::test {

inline QByteArray opensslEnc(const QStringList& args, const QByteArray& input) {
    QProcess p;
    p.start(QStringLiteral("openssl"), QStringList{QStringLiteral("enc")} + args);
    if (!p.waitForStarted(10000)) return {};
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
    const QByteArray out = p.readAllStandardOutput();
    return out.isNull() ? QByteArray("", 0) : out;
}

}  // namespace vb::test
