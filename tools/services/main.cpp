// velbrin-services: the stand-in of the maker's web services on 127.0.0.1.
//
//   velbrin-services [--port N] [--any-address] [--settings-out FILE] [--print-settings]
//                    [--signatures DIR] [--signature-list NAME] [--reports DIR]
//                    [--discount-key TEXT] [--cipher-iv HEX] [--offers N]
//                    [--store-links] [--resource-descriptions]
//                    [--cut-update IDENTIFIER]...
//
// Once listening it writes the service-address settings (every address pointing
// at itself) to FILE, for VELBRIN_SERVICES_SETTINGS, prints them with
// --print-settings, and then serves until it is terminated. The addresses of
// the settings are 127.0.0.1's; with --any-address it also answers on every
// other address of its network (the run's private network, where a program
// reaches it through an address the firewall does not pass unasked).

#include "platform/values/plist.h"
#include "tools/services/services.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// Both ends of a local socket pair: onSignal() writes to the second, the event loop watches the
// first. They are -1 until main() creates them, which happens before the handlers are installed,
// so a handler never writes to -1.
int signalPipe[2] = {-1, -1};

// Runs in signal context, where very few calls are allowed; write() is one of them, quitting the
// application is not. The value of the byte does not matter, only that the other end becomes
// readable.
void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

// Checks the option values before it listens: a bad value ends with 2; a failure to listen, to
// write the settings file or to create the socket pair ends with 1. Unknown options and --help do
// not get past process(), which ends the program itself.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velbrin-services"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Stand-in of the maker's web services, on 127.0.0.1."));
    parser.addHelpOption();
    QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free one)."),
                            QStringLiteral("N"), QStringLiteral("0"));
    QCommandLineOption anyAddress(QStringLiteral("any-address"),
                                  QStringLiteral("Listen on every address of the network, not 127.0.0.1 alone."));
    QCommandLineOption settingsOut(QStringLiteral("settings-out"),
                                   QStringLiteral("Write the service-address settings to FILE once listening."),
                                   QStringLiteral("FILE"));
    QCommandLineOption printSettings(QStringLiteral("print-settings"),
                                     QStringLiteral("Print the service-address settings once listening."));
    QCommandLineOption signatures(QStringLiteral("signatures"),
                                  QStringLiteral("Folder of the signature update list and databases."),
                                  QStringLiteral("DIR"));
    QCommandLineOption signatureList(QStringLiteral("signature-list"),
                                     QStringLiteral("File name of the update list in that folder."),
                                     QStringLiteral("NAME"), QStringLiteral("update.list"));
    QCommandLineOption reports(QStringLiteral("reports"), QStringLiteral("Folder to write received reports to."),
                               QStringLiteral("DIR"));
    QCommandLineOption discountKey(QStringLiteral("discount-key"),
                                   QStringLiteral("Key text of the discount lists' cipher."), QStringLiteral("TEXT"));
    QCommandLineOption cipherIv(QStringLiteral("cipher-iv"),
                                QStringLiteral("Initialisation vector of that cipher, 16 hexadecimal digits."),
                                QStringLiteral("HEX"));
    QCommandLineOption offers(QStringLiteral("offers"), QStringLiteral("Offers in each discount category (default 3)."),
                              QStringLiteral("N"), QStringLiteral("3"));
    QCommandLineOption storeLinks(QStringLiteral("store-links"),
                                  QStringLiteral("Offer a quarter of the software updates as store pages."));
    QCommandLineOption resourceDescriptions(
        QStringLiteral("resource-descriptions"),
        QStringLiteral("Put pictures and links (to this server and to file: addresses) in update descriptions."));
    QCommandLineOption cutUpdate(QStringLiteral("cut-update"),
                                 QStringLiteral("Cut the update archive of the application half-way (repeatable)."),
                                 QStringLiteral("IDENTIFIER"));
    parser.addOptions({port, anyAddress, settingsOut, printSettings, signatures, signatureList, reports, discountKey,
                       cipherIv, offers, storeLinks, resourceDescriptions, cutUpdate});
    parser.process(app);

    vb::services::StandInOptions options;
    options.signatureFolder = parser.value(signatures);
    options.signatureList = parser.value(signatureList);
    options.reportFolder = parser.value(reports);
    options.storeLinks = parser.isSet(storeLinks);
    options.resourceDescriptions = parser.isSet(resourceDescriptions);
    options.cutUpdates = parser.values(cutUpdate);
    // The key and the vector are only set when given, so the defaults of StandInOptions stand
    // otherwise.
    if (parser.isSet(discountKey)) options.discountKey = parser.value(discountKey).toUtf8();
    if (parser.isSet(cipherIv)) {
        const QByteArray iv = QByteArray::fromHex(parser.value(cipherIv).toLatin1());
        // Sixteen hex digits make 8 bytes, the block size of DES.
        if (iv.size() != 8) {
            std::fprintf(stderr, "velbrin-services: --cipher-iv takes 16 hexadecimal digits\n");
            return 2;
        }
        options.cipherIv = iv;
    }
    if (options.signatureList.contains(u'/') || options.signatureList.isEmpty()) {
        std::fprintf(stderr, "velbrin-services: --signature-list takes a file name\n");
        return 2;
    }
    bool offersOk = false;
    options.offersPerCategory = parser.value(offers).toInt(&offersOk);
    if (!offersOk || options.offersPerCategory < 0 || options.offersPerCategory > 1000000) {
        std::fprintf(stderr, "velbrin-services: --offers takes a number from 0 to 1000000\n");
        return 2;
    }
    bool portOk = false;
    const uint portNumber = parser.value(port).toUInt(&portOk);
    // Larger values would wrap in the cast to 16 bits: 65536 would become 0 and quietly mean any
    // free port.
    if (!portOk || portNumber > 65535) {
        std::fprintf(stderr, "velbrin-services: --port takes a number from 0 to 65535\n");
        return 2;
    }

    vb::services::ServiceStandIn services(options);
    const QHostAddress address(parser.isSet(anyAddress) ? QHostAddress::AnyIPv4 : QHostAddress::LocalHost);
    if (!services.listen(quint16(portNumber), address)) {
        std::fprintf(stderr, "velbrin-services: cannot listen on %s:%u\n", qPrintable(address.toString()), portNumber);
        return 1;
    }
    // The addresses hold the port, which is only known after listen() when 0 was asked for, so the
    // settings cannot be built earlier.
    const QVariantMap settings = services.settings();
    if (parser.isSet(settingsOut) &&
        !vb::writePlistFile(parser.value(settingsOut), settings, vb::PlistFormat::Xml, vb::kOwnPlistBound)) {
        std::fprintf(stderr, "velbrin-services: cannot write %s\n", qPrintable(parser.value(settingsOut)));
        return 1;
    }
    if (parser.isSet(printSettings))
        std::fputs(vb::writePlist(settings, vb::PlistFormat::Xml, vb::kOwnPlistBound).constData(), stdout);
    // This line comes after the settings file is written, so a script that waits for it can read
    // the file at once. Output to a pipe is buffered in blocks, hence the flush; without it the
    // script could wait forever. Clients can already connect at this point, but their requests are
    // answered only once exec() runs.
    std::fprintf(stdout, "velbrin-services: listening on %s\n", qPrintable(services.baseUrl()));
    std::fflush(stdout);

    // Terminate and interrupt end the event loop, so the server closes cleanly.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return 1;
    // The notifier turns the signal into an ordinary event on the main thread. Nothing reads the
    // byte, since the first one already ends the loop.
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    // Until these two lines a signal has its default effect and ends the process outright.
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    // On the way out services is destroyed before app, because locals go in reverse order; its
    // server drops the open connections while the application object still exists.
    return app.exec();
}
