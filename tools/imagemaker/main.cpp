// velbrin-mkimage: writes the disk images and packages that this system's
// hdiutil and installer stand-ins accept.
//
//   velbrin-mkimage image [--volume NAME] [--licence FILE] [--encrypt] FOLDER OUTPUT
//       an ISO 9660 image of FOLDER's contents; with --encrypt the password is
//       read from standard input (up to a newline or a zero byte), never from
//       the command line
//   velbrin-mkimage package [--location PATH] [--identifier ID] [--script FILE] FOLDER OUTPUT
//       a flat package whose payload is FOLDER's contents, installed at PATH
//       (default "/Applications"); a script is carried but never run

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>

#include "tools/imagemaker/imagemaker.h"

namespace {

int usage() {
    std::fputs(
        "usage: velbrin-mkimage image [--volume NAME] [--licence FILE] [--encrypt] FOLDER OUTPUT\n"
        "       velbrin-mkimage package [--location PATH] [--identifier ID] [--script FILE] FOLDER OUTPUT\n",
        stderr);
    return 2;
}

bool readFile(const QString& path, QByteArray* out) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) return false;
    *out = in.readAll();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) return usage();
    const QString kind = args.takeFirst();
    vb::imagemaker::ImageSpec image;
    vb::imagemaker::PackageSpec package;
    bool encrypt = false;
    while (args.size() > 2) {
        const QString option = args.takeFirst();
        if (option == "--encrypt" && kind == "image") {
            encrypt = true;
            continue;
        }
        if (args.size() < 3) return usage();
        const QString value = args.takeFirst();
        if (option == "--volume" && kind == "image") {
            image.volumeName = value;
        } else if (option == "--licence" && kind == "image") {
            if (!readFile(value, &image.licence)) return usage();
        } else if (option == "--location" && kind == "package") {
            package.installLocation = value;
        } else if (option == "--identifier" && kind == "package") {
            package.identifier = value;
        } else if (option == "--script" && kind == "package") {
            if (!readFile(value, &package.postinstallScript)) return usage();
        } else {
            return usage();
        }
    }
    if (args.size() != 2) return usage();
    QString error;
    if (kind == "image") {
        if (encrypt) {
            QFile in;
            if (!in.open(stdin, QIODevice::ReadOnly)) return usage();
            QByteArray password = in.readLine(4096);
            while (password.endsWith('\n') || password.endsWith('\r') || password.endsWith('\0')) password.chop(1);
            const qsizetype zero = password.indexOf('\0');
            if (zero >= 0) password.truncate(zero);
            if (password.isEmpty()) {
                std::fputs("velbrin-mkimage: no password on standard input\n", stderr);
                return 1;
            }
            image.password = password;
        }
        error = vb::imagemaker::writeImage(args[0], args[1], image);
    } else if (kind == "package") {
        error = vb::imagemaker::writePackage(args[0], args[1], package);
    } else {
        return usage();
    }
    if (!error.isEmpty()) {
        std::fprintf(stderr, "velbrin-mkimage: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
