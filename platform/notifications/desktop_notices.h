#pragma once
// Notices on the user's desktop, as the Mac's user notifications show them:
// a title naming the sender, a subtitle and a text. They are shown by the
// desktop's notification service (org.freedesktop.Notifications on the
// session bus), which every desktop of Debian runs.
//
//   vb::notices::DesktopNotice notice{"Velbrin", "CPU temperature", "95ºC"};
//   vb::notices::center().deliver(notice, [](bool activated) {
//       if (activated) showStatistics();
//   });
//
// The handler runs once, on the main thread: true when the user clicked the
// notice, false when it was dismissed or expired, or could not be shown (no
// notification service, a refused call: logged under "notices"). A handler
// may be empty.
//
// Tests install a NoticeRecorder, which keeps every notice and lets the test
// play the user's answer.

#include "platform_desktop_notices_export.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace vb::notices {

struct PLATFORM_DESKTOP_NOTICES_EXPORT DesktopNotice {
    QString title;            // the sender ("Velbrin"): the application name the desktop shows
    QString subtitle;         // the headline
    QString informativeText;  // the text below it
};

using ActivationHandler = std::function<void(bool activated)>;

class PLATFORM_DESKTOP_NOTICES_EXPORT NoticeCenter {
public:
    virtual ~NoticeCenter();
    // Shows the notice now; callable from any thread.
    virtual void deliver(const DesktopNotice& notice, ActivationHandler handler) = 0;
};

// The centre in use: the desktop's notification service unless a test
// installed another one.
PLATFORM_DESKTOP_NOTICES_EXPORT NoticeCenter& center();
// Installs a centre for the whole process; nullptr restores the desktop's.
PLATFORM_DESKTOP_NOTICES_EXPORT void setCenter(std::shared_ptr<NoticeCenter> center);

// The desktop's notification service on the session bus. Made and used on the
// main thread (deliver() from another thread is handed to it).
PLATFORM_DESKTOP_NOTICES_EXPORT std::shared_ptr<NoticeCenter> desktopNoticeService();

// Installs a centre while it lives, then restores the previous one.
class PLATFORM_DESKTOP_NOTICES_EXPORT ScopedNoticeCenter {
public:
    explicit ScopedNoticeCenter(std::shared_ptr<NoticeCenter> center);
    ~ScopedNoticeCenter();
    ScopedNoticeCenter(const ScopedNoticeCenter&) = delete;
    ScopedNoticeCenter& operator=(const ScopedNoticeCenter&) = delete;

private:
    std::shared_ptr<NoticeCenter> previous_;
};

// Keeps the notices it is given, in order, and shows nothing.
class PLATFORM_DESKTOP_NOTICES_EXPORT NoticeRecorder : public NoticeCenter {
public:
    void deliver(const DesktopNotice& notice, ActivationHandler handler) override;

    QList<DesktopNotice> notices() const;
    int count() const;
    // Plays the user's answer to notice `index`: its handler runs at once on the
    // calling thread, and only the first answer counts. False when there is no
    // such notice or it was answered already.
    bool answer(int index, bool activated);
    void clear();

private:
    struct Entry {
        DesktopNotice notice;
        ActivationHandler handler;
        bool answered = false;
    };
    mutable std::mutex mutex_;
    QList<Entry> entries_;
};

}  // namespace vb::notices
