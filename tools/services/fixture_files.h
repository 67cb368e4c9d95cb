#pragma once
// Files the stand-in serves that are made, not written out: application
// archives, tool icons and the enciphered discount lists.

#include <QByteArray>
#include <QString>

#include <optional>

namespace vb::services {

// A zip archive holding "<name>.app" with its Contents/Info.plist (identifier,
// version, executable) and a small executable script. Same input, same bytes.
QByteArray makeApplicationZip(const QString& name, const QString& identifier, const QString& version);
// The same application in a disk image (volume "<name>"; a licence
// agreement when `licensed`; no link out of the image, which the hdiutil
// stand-in refuses) or in a
// flat package installing into "/Applications", as the stand-ins of
// hdiutil and installer read them. Empty when it could not be made.
QByteArray makeApplicationImage(const QString& name, const QString& identifier, const QString& version, bool licensed);
QByteArray makeApplicationPackage(const QString& name, const QString& identifier, const QString& version);

// A 64 x 64 PNG icon: a rounded square in a colour taken from `seed`, with a mark.
QByteArray makeIconPng(const QString& seed);

// DES (CBC, PKCS#7 padding) of `plain` under the first 8 bytes of `key`
// (zero-padded when shorter) and the 8-byte `iv`, as base64 text.
std::optional<QByteArray> desEncryptBase64(const QByteArray& plain, const QByteArray& key, const QByteArray& iv);
// The reverse, for tests: base64 text to plain bytes; nullopt on any failure.
std::optional<QByteArray> desDecryptBase64(const QByteArray& base64, const QByteArray& key, const QByteArray& iv);

}  // namespace vb::services
