#pragma once
// The shut-down of the computer when the trojan page's work is done: the
// login manager's power-off on the system bus (org.freedesktop.login1,
// "PowerOff", interactive, so the desktop may ask for rights), behind a seam
// that tests replace with a recorder. A failure writes
// "[Shut down ERR] : <error>" to the log and nothing else happens.
//
//   QxTrojanShutDown::shutDownMac();
//
//   QxTrojanShutDown::Recorder recorder("Access denied");   // in a test
//   QxTrojanShutDown::shutDownMac();                          // recorder.calls == 1

#include <QString>

#include <functional>

class QxTrojanShutDown {
public:
    // Powers the computer off; answers "" when the request was taken, else
    // the error text.
    using PowerOff = std::function<QString()>;

    static void shutDownMac();
    // The login manager's power-off over the system bus.
    static QString loginManagerPowerOff();

    // Stands in for the power-off while it lives, answering `error`.
    class Recorder {
    public:
        explicit Recorder(QString error = {});
        ~Recorder();
        Recorder(const Recorder&) = delete;
        Recorder& operator=(const Recorder&) = delete;
        int calls = 0;

    private:
        QString error_;
        PowerOff previous_;
    };

private:
    static PowerOff& seam();
};
