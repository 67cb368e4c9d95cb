#pragma once
// QxSecurity: the firewall's on/off state as the pages see it.
//
//   if (!QxSecurity::fileMonKextLoad()) QxSecurity::startFileMonKext(true);
//
// The state lives under "kSecurityFileMonKextLoad" in the main application's
// standard defaults (absent: off). Switching asks the monitor's server
// ("setFireWallStat:" through QxNetClient); only a switch the server took is
// stored, and it is announced on the default centre as
// "kSecurityFileMonKextLoadNotify" with classObject() as its object. The
// overloads that take the defaults, the centre and the server's answer are for
// tests.

#include "qxsecurity_export.h"

#include <functional>

namespace vb {
class UserDefaults;
class NotificationCenter;
}  // namespace vb

inline constexpr const char* kSecurityFileMonKextLoad = "kSecurityFileMonKextLoad";
inline constexpr const char* kSecurityFileMonKextLoadNotify = "kSecurityFileMonKextLoadNotify";

class QXSECURITY_EXPORT QxSecurity {
public:
    // Asks the firewall service to switch on or off; true when it did.
    using FireWallSwitch = std::function<bool(bool on)>;

    // The identity that stands for the class as a notification's object.
    static const void* classObject();

    static bool fileMonKextLoad();
    static bool fileMonKextLoad(const vb::UserDefaults& defaults);

    // Asks the monitor's server; false when it refused or could not be reached.
    static bool askMonitorServer(bool on);

    static bool startFileMonKext(bool on);
    static bool startFileMonKext(bool on, vb::UserDefaults& defaults, vb::NotificationCenter& center,
                                 const FireWallSwitch& askServer);

    QxSecurity() = delete;
};
