/*
 * Runs a small system tray on the session bus and paints it as a strip along the top of the
 * screen. Bus registrations reach registerItem(), which keeps one sorted entry per service and
 * asks the item for its picture and texts. The replies arrive later, look their entry up again by
 * service and lead to a new layout or repaint. Change signals from an item repeat the fetch
 * through its EntryWatch, and the loss of its bus name leads to remove(). Mouse input goes the
 * other way, as calls to the item under the pointer.
 */
#include "tray_host.h"

#include <QApplication>
#include <QCollator>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWheelEvent>
#include <QtEndian>
#include <algorithm>

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// Free points at the right end of the strip and between neighbouring items.
constexpr int kGap = 4;

// a(iiay): the pictures of an item, ARGB32 in network byte order.
QList<QImage> readPixmaps(const QDBusArgument& arg) {
    QList<QImage> out;
    arg.beginArray();
    while (!arg.atEnd()) {
        int w = 0, h = 0;
        QByteArray bytes;
        arg.beginStructure();
        arg >> w >> h >> bytes;
        arg.endStructure();
        // The sides are bounded before they are multiplied, and the byte count must fit exactly:
        // 22 by 22 needs 1,936 bytes. The structure is already closed here, so skipping a bad
        // picture leaves the reader at the next one.
        if (w <= 0 || h <= 0 || w > 1024 || h > 1024 || bytes.size() != qsizetype(w) * h * 4) continue;
        QImage image(w, h, QImage::Format_ARGB32);
        const auto* in = reinterpret_cast<const uchar*>(bytes.constData());
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
            // The bytes A, R, G, B become the number 0xAARRGGBB, which is what Format_ARGB32
            // stores, whatever the byte order of the machine.
            for (int x = 0; x < w; ++x, in += 4) line[x] = qFromBigEndian<quint32>(in);
        }
        out.append(image);
    }
    arg.endArray();
    return out;
}

}  // namespace

// --- the watcher ---------------------------------------------------------------------

WatcherAdaptor::WatcherAdaptor(TrayHost* host) : QDBusAbstractAdaptor(host), host_(host) {
    // The host's own signals are passed on under the names that the watcher interface has on the
    // bus.
    connect(host, &TrayHost::itemRegistered, this, &WatcherAdaptor::StatusNotifierItemRegistered);
    connect(host, &TrayHost::itemUnregistered, this, &WatcherAdaptor::StatusNotifierItemUnregistered);
}

void WatcherAdaptor::RegisterStatusNotifierItem(const QString& service) {
    // A path alone names an object of the caller.
    const QString sender = calledFromDBus() ? message().service() : QString();
    // Two forms are accepted. "/some/path" sent by ":1.42" registers that path at ":1.42";
    // "org.example.Item" registers the default path at that name. Outside a bus call the sender is
    // empty, and registerItem() then ignores a bare path.
    if (service.startsWith(u'/'))
        host_->registerItem(sender, service);
    else if (!service.isEmpty())
        host_->registerItem(service, QStringLiteral("/StatusNotifierItem"));
}

// Accepted without effect, since this process shows the items itself and keeps no list of other
// hosts.
void WatcherAdaptor::RegisterStatusNotifierHost(const QString&) {}

// The connected slots take no arguments, so the watch remembers which service it belongs to.
void EntryWatch::iconChanged() { host_->fetchIcon(service_); }
void EntryWatch::toolTipChanged() { host_->fetchToolTip(service_); }

// --- the host ------------------------------------------------------------------------

TrayHost::TrayHost(int thickness) : thickness_(thickness) {
    // The strip must work without a window manager and must not take the focus from the
    // application whose item is clicked.
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                   Qt::BypassWindowManagerHint | Qt::Tool);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("velbrin-trayhost"));
    // Without a primary screen a size of 1280 by 800 is assumed.
    const QRect screen =
        QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect(0, 0, 1280, 800);
    setGeometry(screen.x(), screen.y(), screen.width(), thickness_);
}

bool TrayHost::start() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    new WatcherAdaptor(this);
    new HostAdaptor(this);
    owners_ = new QDBusServiceWatcher(this);
    owners_->setConnection(bus);
    // The bus reports a lost name also when its owner crashes, so items that never say goodbye are
    // removed too.
    owners_->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(owners_, &QDBusServiceWatcher::serviceUnregistered, this, &TrayHost::remove);
    if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this, QDBusConnection::ExportAdaptors) ||
        !bus.registerObject(QStringLiteral("/TrayHost"), this, QDBusConnection::ExportAdaptors))
        return false;
    // The name is claimed last: an application that sees it appear finds the objects already in
    // place. False here means that the name could not be had, for instance because another tray
    // owns it.
    return bus.registerService(kWatcher);
}

QStringList TrayHost::registeredItems() const {
    QStringList out;
    for (const auto& e : entries_) out.append(e.service + e.path);
    return out;
}

// Takes a plain service name or the name that key() forms. The pointer leads into entries_ and
// holds only until the list is next appended to, sorted or shortened, so don't keep it across such
// a change or an asynchronous call.
TrayEntry* TrayHost::find(const QString& service) {
    for (auto& e : entries_)
        if (e.service == service || key(e) == service) return &e;
    return nullptr;
}

void TrayHost::registerItem(const QString& service, const QString& path) {
    if (service.isEmpty()) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // A service has one entry. Registering it again adds nothing and emits no signal; it only
    // refreshes the picture and texts if the owner is still there.
    if (find(service)) {
        if (bus.interface()->isServiceRegistered(service).value()) {
            fetchIcon(service);
            fetchToolTip(service);
        }
        return;
    }
    // The watch first, then the check: an item whose owner leaves between the
    // two is still seen leaving (checked first, an item made and closed at
    // once could stay in the tray for good).
    owners_->addWatchedService(service);
    // A failed query also yields false, so the item is then not added.
    if (!bus.interface()->isServiceRegistered(service).value()) {
        owners_->removeWatchedService(service);
        return;
    }
    TrayEntry e;
    e.service = service;
    e.path = path;
    entries_.append(e);
    // A stable order whatever order the registrations arrive in: by bus name,
    // numbers compared as numbers (an application's items in the order made).
    QCollator collator;
    // Numeric mode puts ":1.9" before ":1.10"; plain text order would do the reverse.
    collator.setNumericMode(true);
    std::stable_sort(entries_.begin(), entries_.end(), [&](const TrayEntry& a, const TrayEntry& b) {
        return collator.compare(a.service, b.service) < 0;
    });
    // remove() later finds this object among the host's children by its service.
    auto* watch = new EntryWatch(this, service);
    bus.connect(service, path, kItemInterface, QStringLiteral("NewIcon"), watch, SLOT(iconChanged()));
    bus.connect(service, path, kItemInterface, QStringLiteral("NewToolTip"), watch, SLOT(toolTipChanged()));
    // A new title uses the same slot, because fetchToolTip() reads the title and the tool tip
    // together.
    bus.connect(service, path, kItemInterface, QStringLiteral("NewTitle"), watch, SLOT(toolTipChanged()));
    fetchIcon(service);
    fetchToolTip(service);
    // The replies are still to come, so the item first gets an empty square slot as wide as the
    // strip is high.
    layoutItems();
    emit itemRegistered(service + path);
}

void TrayHost::remove(const QString& service) {
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        if (entries_[i].service != service) continue;
        // Taken before the entry goes, as the signal below still needs it.
        const QString name = key(entries_[i]);
        entries_.removeAt(i);
        owners_->removeWatchedService(service);
        // Deleting the watch also ends its signal connections. A reply still under way then finds
        // no entry and is dropped.
        for (auto* watch : findChildren<EntryWatch*>())
            if (watch->service() == service) delete watch;
        layoutItems();
        // Sent after the list and layout have changed, so a receiver that asks for the registered
        // items no longer sees this one.
        emit itemUnregistered(name);
        return;
    }
}

void TrayHost::fetchIcon(const QString& service) {
    TrayEntry* e = find(service);
    if (!e) return;
    auto get = QDBusMessage::createMethodCall(e->service, e->path, kProperties, QStringLiteral("Get"));
    get << kItemInterface << QStringLiteral("IconPixmap");
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get), this);
    // The service is captured by value instead of the entry's pointer, since entries may move or
    // vanish before the reply arrives.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, service](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QDBusVariant> reply = *w;
        TrayEntry* entry = find(service);
        if (!entry || reply.isError()) return;
        const QVariant v = reply.value().variant();
        // A value of another type leaves the old picture in place.
        if (!v.canConvert<QDBusArgument>()) return;
        const QList<QImage> pictures = readPixmaps(v.value<QDBusArgument>());
        // The picture closest to the strip's height in device pixels.
        const int want = qRound(thickness_ * devicePixelRatioF());
        // At 22 points and a pixel ratio of 2 the wanted height is 44: of 22, 32 and 64 the
        // picture of 32 wins, being 12 away. On a tie the earlier picture stays.
        QImage best;
        for (const QImage& p : pictures)
            if (best.isNull() || std::abs(p.height() - want) < std::abs(best.height() - want)) best = p;
        // If no picture was usable this clears the old one, and the update is counted all the
        // same.
        entry->picture = best;
        ++entry->iconUpdates;
        layoutItems();
    });
}

void TrayHost::fetchToolTip(const QString& service) {
    TrayEntry* e = find(service);
    if (!e) return;
    auto get = QDBusMessage::createMethodCall(e->service, e->path, kProperties, QStringLiteral("GetAll"));
    get << kItemInterface;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, service](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QVariantMap> reply = *w;
        TrayEntry* entry = find(service);
        if (!entry || reply.isError()) return;
        const QVariantMap all = reply.value();
        entry->title = all.value(QStringLiteral("Title")).toString();
        const QVariant tip = all.value(QStringLiteral("ToolTip"));
        // Without a readable tool tip the previous one stays, though the title has already been
        // replaced.
        if (tip.canConvert<QDBusArgument>()) {
            const QDBusArgument arg = tip.value<QDBusArgument>();
            QString iconName, title, text;
            arg.beginStructure();
            arg >> iconName;
            // The fields must be read in their order, so the tool tip's pictures are read and
            // thrown away to reach the title and text.
            readPixmaps(arg);
            arg >> title >> text;
            arg.endStructure();
            // Title "Mail" and text "3 new" become two lines; with no text the title stands alone.
            entry->toolTip = text.isEmpty() ? title : title + u'\n' + text;
        }
        update();
    });
}

// Places the entries from the right end leftwards, the first in order rightmost. With a width of
// 1280, a thickness of 22 and square items, the first starts at x 1254 and the second at 1228.
void TrayHost::layoutItems() {
    int right = width() - kGap;
    for (auto& e : entries_) {
        // A picture higher than the strip is taken as a denser one: 66 by 44 pixels in a strip of
        // 22 gives a ratio of 2 and a slot 33 wide.
        const qreal dpr = e.picture.isNull() ? 1 : qMax<qreal>(1, qreal(e.picture.height()) / thickness_);
        const int w = e.picture.isNull() ? thickness_ : qRound(e.picture.width() / dpr);
        const QRect rect(right - w, 0, w, thickness_);
        right -= w + kGap;
        // Items are told their place in screen coordinates only when it changes, so a refresh that
        // keeps the size sends nothing.
        if (rect != e.rect) {
            e.rect = rect;
            const QRect g(mapToGlobal(rect.topLeft()), rect.size());
            auto call = QDBusMessage::createMethodCall(
                e.service, e.path, QStringLiteral("com.velbrin.TrayItemPlacement"), QStringLiteral("SetGeometry"));
            call << g.x() << g.y() << g.width() << g.height();
            // No reply is awaited, so an item that lacks this interface doesn't hold up the
            // layout.
            QDBusConnection::sessionBus().call(call, QDBus::NoBlock);
        }
    }
    update();
}

// A point in a gap or beyond the last item gives null, and the mouse handlers then do nothing.
TrayEntry* TrayHost::entryAt(QPoint p) {
    for (auto& e : entries_)
        if (e.rect.contains(p)) return &e;
    return nullptr;
}

// Sends without waiting for an answer, so a slow item cannot freeze the strip.
void TrayHost::send(const TrayEntry& e, const QString& method, const QVariantList& args) {
    auto call = QDBusMessage::createMethodCall(e.service, e.path, kItemInterface, method);
    call.setArguments(args);
    QDBusConnection::sessionBus().call(call, QDBus::NoBlock);
}

void TrayHost::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient bg(0, 0, 0, height());
    bg.setColorAt(0, QColor(0xf2, 0xf2, 0xf2));
    bg.setColorAt(1, QColor(0xd9, 0xd9, 0xd9));
    p.fillRect(rect(), bg);
    p.setPen(QColor(0xa8, 0xa8, 0xa8));
    p.drawLine(0, height() - 1, width(), height() - 1);
    // Pictures are scaled to their slots, and a denser one would look ragged without smoothing.
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const auto& e : entries_)
        if (!e.picture.isNull()) p.drawImage(QRectF(e.rect), e.picture);
}

void TrayHost::mouseReleaseEvent(QMouseEvent* event) {
    TrayEntry* e = entryAt(event->position().toPoint());
    if (!e) return;
    // Items receive screen coordinates, as they can't know the strip's own.
    const QPoint g = event->globalPosition().toPoint();
    if (event->button() == Qt::LeftButton)
        send(*e, QStringLiteral("Activate"), {g.x(), g.y()});
    else if (event->button() == Qt::RightButton)
        send(*e, QStringLiteral("ContextMenu"), {g.x(), g.y()});
    else if (event->button() == Qt::MiddleButton)
        send(*e, QStringLiteral("SecondaryActivate"), {g.x(), g.y()});
}

void TrayHost::wheelEvent(QWheelEvent* event) {
    TrayEntry* e = entryAt(event->position().toPoint());
    if (!e) return;
    const QPoint d = event->angleDelta();
    // Each axis is sent as its own call, vertical first, and an axis that did not move is left
    // out. One notch of a common wheel is 120.
    if (d.y()) send(*e, QStringLiteral("Scroll"), {d.y(), QStringLiteral("vertical")});
    if (d.x()) send(*e, QStringLiteral("Scroll"), {d.x(), QStringLiteral("horizontal")});
}

QVariantMap TrayHost::itemInfo(const QString& service) const {
    // The cast only reaches the non-const find(); nothing is changed through the pointer.
    auto* e = const_cast<TrayHost*>(this)->find(service);
    if (!e) return {};
    // The slot is given in points, while the picture's width and height below are its own pixels,
    // 0 when there is none.
    const QRect g(mapToGlobal(e->rect.topLeft()), e->rect.size());
    return {{QStringLiteral("x"), g.x()},
            {QStringLiteral("y"), g.y()},
            {QStringLiteral("width"), g.width()},
            {QStringLiteral("height"), g.height()},
            {QStringLiteral("toolTip"), e->toolTip},
            {QStringLiteral("title"), e->title},
            {QStringLiteral("iconUpdates"), e->iconUpdates},
            {QStringLiteral("pictureWidth"), e->picture.width()},
            {QStringLiteral("pictureHeight"), e->picture.height()}};
}

// Does what a mouse click would, without a mouse event, at the middle of the slot: a 22-point slot
// at x 1254 of a strip at the origin gives 1264, 10. True means that the call was sent, not that
// the item acted on it.
bool TrayHost::click(const QString& service, const QString& button) {
    TrayEntry* e = find(service);
    if (!e) return false;
    const QPoint g = mapToGlobal(e->rect.center());
    if (button == QLatin1String("left"))
        send(*e, QStringLiteral("Activate"), {g.x(), g.y()});
    else if (button == QLatin1String("right"))
        send(*e, QStringLiteral("ContextMenu"), {g.x(), g.y()});
    else if (button == QLatin1String("middle"))
        send(*e, QStringLiteral("SecondaryActivate"), {g.x(), g.y()});
    else
        return false;
    return true;
}

bool TrayHost::scroll(const QString& service, int delta, const QString& orientation) {
    TrayEntry* e = find(service);
    if (!e || (orientation != QLatin1String("vertical") && orientation != QLatin1String("horizontal"))) return false;
    // The delta goes out unchanged, and unlike in wheelEvent() a zero is sent too.
    send(*e, QStringLiteral("Scroll"), {delta, orientation});
    return true;
}

// Renders the widget itself, so windows lying over the strip don't show in the picture.
bool TrayHost::saveStrip(const QString& path) { return grab().toImage().save(path, "PNG"); }

bool TrayHost::saveScreen(const QString& path) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return false;
    repaint();  // the latest pictures on the screen first
    QCoreApplication::processEvents();
    // Window 0 stands for the whole screen, so open menus and other windows are included.
    const QImage picture = screen->grabWindow(0).toImage();
    return !picture.isNull() && picture.save(path, "PNG");
}
