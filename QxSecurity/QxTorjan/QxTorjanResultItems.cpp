/*
 * Holds one hit's path, record, family name and icon behind one lock, and takes the digest and the
 * shown name from the record when there is one. A new path discards the icon, which is then drawn
 * by iconImage() on the GUI thread or ahead of time by prepareIcon().
 */
#include "QxSecurity/QxTorjan/QxTorjanResultItems.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>

#include <sys/stat.h>

#include "platform/files/host_names.h"
#include "platform/files/rootpath.h"
#include "platform/workspace/icons.h"

namespace {

constexpr int kIconSide = 16;

// Icons are drawn by the GUI toolkit, only on its thread.
bool canDrawIcons() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    return app && QThread::currentThread() == app->thread();
}

}  // namespace

QString QxTorjanResultItems::path() const {
    std::lock_guard guard(lock_);
    return path_;
}

void QxTorjanResultItems::setPath(const QString& path) {
    {
        std::lock_guard guard(lock_);
        if (path == path_) return;
        path_ = path;
        iconImage_ = QImage();
        // The flag starts out true, so a hit without a path never tries to draw an icon.
        iconLoaded_ = false;
    }
    struct stat st {};
    if (::lstat(vb::encodeHostName(vb::root::hostPath(path)).constData(), &st) == 0)
        fileSize_ = static_cast<uint64_t>(st.st_size);
}

QxTorjanItemRef QxTorjanResultItems::torjanItem() const {
    std::lock_guard guard(lock_);
    return torjanItem_;
}

void QxTorjanResultItems::setTorjanItem(QxTorjanItemRef item) {
    std::lock_guard guard(lock_);
    torjanItem_ = std::move(item);
}

QString QxTorjanResultItems::torjanName() const {
    std::lock_guard guard(lock_);
    return torjanName_;
}

void QxTorjanResultItems::setTorjanName(const QString& name) {
    std::lock_guard guard(lock_);
    torjanName_ = name;
}

QImage QxTorjanResultItems::iconImage() const {
    std::lock_guard guard(lock_);
    // Off the GUI thread an undrawn icon comes back null and stays marked as undrawn, so a later
    // read can still draw it.
    if (!iconLoaded_ && canDrawIcons()) {
        iconImage_ = vb::workspace::iconImage(vb::workspace::iconForFile(path_), kIconSide);
        iconLoaded_ = true;
    }
    return iconImage_;
}

void QxTorjanResultItems::prepareIcon() {
    QString path;
    {
        std::lock_guard guard(lock_);
        if (iconLoaded_) return;
        path = path_;
    }
    const QImage image = vb::workspace::iconImageForFile(path, kIconSide);
    std::lock_guard guard(lock_);
    // Checked again because another thread may have drawn or set an icon while the lock was
    // released for the drawing; that one is kept.
    if (iconLoaded_) return;
    iconImage_ = image;
    iconLoaded_ = true;
}

void QxTorjanResultItems::setIconImage(const QImage& image) {
    std::lock_guard guard(lock_);
    iconImage_ = image;
    iconLoaded_ = true;
}

QString QxTorjanResultItems::hashCode() const {
    const QxTorjanItemRef item = torjanItem();
    if (!item) return hashCode_;
    const QString whole = item->TorjanCode();
    return whole.isEmpty() ? item->headeCode() : whole;
}

QString QxTorjanResultItems::displayName() const {
    const QxTorjanItemRef item = torjanItem();
    return item ? item->name() : torjanName();
}
