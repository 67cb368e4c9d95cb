#pragma once
// Writes the disk images and flat packages that the hdiutil and installer
// stand-ins (platform/task/diskimage.h) accept.
//
//   vb::imagemaker::writeImage(folder, "/tmp/App.dmg", {.volumeName = "App", .password = "pw"});
//   vb::imagemaker::writePackage(payloadFolder, "/tmp/App.pkg", {.installLocation = "/Applications"});
//
// Each answers an empty string on success, else what went wrong; the output
// is written to a temporary file and renamed.

#include <QByteArray>
#include <QString>

namespace vb::imagemaker {

struct ImageSpec {
    QString volumeName = "Untitled";
    QByteArray licence;   // a licence text; empty: none
    QByteArray password;  // empty: a plain image, else sealed under it
    quint32 rounds = 200000;
};

// An ISO 9660 image of the folder's contents (links kept as links).
QString writeImage(const QString& sourceFolder, const QString& output, const ImageSpec& spec);

struct PackageSpec {
    QString identifier = "com.velbrin.sample";
    QString installLocation = "/Applications";
    QByteArray postinstallScript;  // kept in "Scripts" (the stand-in never runs it); empty: none
};

// A flat package whose payload is the folder's contents.
QString writePackage(const QString& payloadFolder, const QString& output, const PackageSpec& spec);
// The same with a payload given as it stands (a gzip'd cpio archive).
QString writePackageWithPayload(const QByteArray& payload, const QString& output, const PackageSpec& spec);
// A gzip'd cpio archive of the folder's contents.
QByteArray payloadOf(const QString& folder);

}  // namespace vb::imagemaker
