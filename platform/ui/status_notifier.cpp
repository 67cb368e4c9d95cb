// The desktop tray back-ends of StatusItem: a StatusNotifierItem of our own on
// the session bus, and the X11 tray's QSystemTrayIcon where no watcher is.

#include "platform/ui/status_backends.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusServiceWatcher>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QtEndian>
#include <atomic>

namespace vb::ui::tray {

// On the bus this is the struct (iiay), so the order and types of the fields are fixed by what
// hosts expect to read.
struct SniPixmap {
    int width = 0;
    int height = 0;
    QByteArray bytes;  // ARGB32, network byte order
};
using SniPixmapList = QList<SniPixmap>;
// Goes out as (sa(iiay)ss). The nested list uses the SniPixmap operators below.
struct SniToolTip {
    QString iconName;
    SniPixmapList icon;
    QString title;
    QString text;
};

}  // namespace vb::ui::tray

// Qt's macro specialises a template of the global namespace, so the namespace is closed before it
// and opened again after it.
Q_DECLARE_METATYPE(vb::ui::tray::SniPixmap)
Q_DECLARE_METATYPE(vb::ui::tray::SniToolTip)

namespace vb::ui::tray {

QDBusArgument& operator<<(QDBusArgument& arg, const SniPixmap& p) {
    arg.beginStructure();
    arg << p.width << p.height << p.bytes;
    arg.endStructure();
    return arg;
}
// Has to read the fields in exactly the order operator<< writes them. qDBusRegisterMetaType needs
// both directions, even for a type the item just sends.
const QDBusArgument& operator>>(const QDBusArgument& arg, SniPixmap& p) {
    arg.beginStructure();
    arg >> p.width >> p.height >> p.bytes;
    arg.endStructure();
    return arg;
}
QDBusArgument& operator<<(QDBusArgument& arg, const SniToolTip& t) {
    arg.beginStructure();
    arg << t.iconName << t.icon << t.title << t.text;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, SniToolTip& t) {
    arg.beginStructure();
    arg >> t.iconName >> t.icon >> t.title >> t.text;
    arg.endStructure();
    return arg;
}

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");

// The initialiser of a function-local static runs once, under the language's own lock, so every
// NotifierItem may call this at no further cost.
void registerTypes() {
    static const bool once = [] {
        qDBusRegisterMetaType<SniPixmap>();
        qDBusRegisterMetaType<SniPixmapList>();
        qDBusRegisterMetaType<SniToolTip>();
        return true;
    }();
    (void)once;
}

// Format_ARGB32 holds a pixel as one host-order number without premultiplied alpha, and the
// big-endian store turns it into the bytes A, R, G, B on any machine: 0x80FF0000 becomes 80 FF 00
// 00. A null image gives a 0x0 pixmap with no bytes.
SniPixmap pixmapOf(const QImage& image) {
    SniPixmap p;
    if (image.isNull()) return p;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    p.width = argb.width();
    p.height = argb.height();
    // Widened before multiplying, so that a large picture does not overflow int. A 22x22 image
    // takes 1936 bytes.
    p.bytes.resize(qsizetype(p.width) * p.height * 4);
    auto* out = reinterpret_cast<uchar*>(p.bytes.data());
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const quint32*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x, out += 4) qToBigEndian<quint32>(line[x], out);
    }
    return p;
}

class NotifierItem;

// org.kde.StatusNotifierItem
class ItemAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(vb::ui::tray::SniPixmapList IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ iconName)
    Q_PROPERTY(QString AttentionIconName READ iconName)
    Q_PROPERTY(vb::ui::tray::SniToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
public:
    explicit ItemAdaptor(NotifierItem* item);
    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const;
    QString title() const;
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    // Read for three properties, IconName, OverlayIconName and AttentionIconName, so a name
    // returned here would show up in all of them.
    QString iconName() const { return QString(); }
    SniPixmapList iconPixmap() const;
    SniToolTip toolTip() const;
    bool itemIsMenu() const { return false; }

public slots:
    // Hosts call these slots by name and argument types over D-Bus, so renaming one or changing a
    // parameter breaks the interface.
    void Activate(int x, int y);
    void ContextMenu(int x, int y);
    void SecondaryActivate(int x, int y);
    void Scroll(int delta, const QString& orientation);

signals:
    // The first three signals carry no value: a host has to read the property again, so the new
    // value must be stored before the signal is emitted.
    void NewTitle();
    void NewIcon();
    void NewToolTip();
    void NewStatus(const QString& status);

private:
    // Not owned. The item is the QObject parent and deletes the adaptor, so the pointer holds as
    // long as the adaptor is in use.
    NotifierItem* item_;
};

// Where a host that knows it tells the item its place (Qt screen coordinates).
class PlacementAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.velbrin.TrayItemPlacement")
public:
    explicit PlacementAdaptor(NotifierItem* item);
public slots:
    void SetGeometry(int x, int y, int width, int height);

private:
    NotifierItem* item_;
};

// Calls from a host enter through the adaptors and leave as the backend's signals; the setters go
// the other way, storing a value and announcing it through adaptor_. The adaptors are children of
// this object, which is how ExportAdaptors finds them.
class NotifierItem : public StatusItemBackend {
    Q_OBJECT
public:
    NotifierItem() {
        registerTypes();
        static std::atomic<int> counter{0};
        // The number keeps names apart within the process, the pid between processes: the first
        // item of process 4321 is org.kde.StatusNotifierItem-4321-1.
        const int n = ++counter;
        connectionName_ = QStringLiteral("vb-status-item-%1").arg(n);
        service_ = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(QCoreApplication::applicationPid()).arg(n);
        id_ = QStringLiteral("%1-%2").arg(QCoreApplication::applicationName()).arg(n);
        // A connection of its own lets several items export at the same kItemPath, since one
        // connection takes a single object per path. The name must be unique, as Qt hands back the
        // existing connection for a name already in use.
        bus_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_));
        // Created before the connection check because the setters use adaptor_ without testing it.
        // With no session bus the item then just stores its values.
        adaptor_ = new ItemAdaptor(this);
        new PlacementAdaptor(this);
        if (!bus_->isConnected()) return;
        // Name and object are in place before the watcher is told, so a host that looks the item
        // up at once finds it.
        bus_->registerService(service_);
        bus_->registerObject(kItemPath, this, QDBusConnection::ExportAdaptors);
        // A watcher that appears, or changes hands, is a new host: register there.
        watcher_ = new QDBusServiceWatcher(kWatcherService, *bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& owner) {
                    // An empty new owner means the watcher has left and there is nobody to
                    // register with. When it restarts, the first change is skipped and the second,
                    // with the new owner, registers again.
                    if (!owner.isEmpty()) registerWithWatcher();
                });
        // Covers a watcher that is already running, since the service watcher reports later
        // changes of owner and not the present one.
        registerWithWatcher();
    }

    // Leaves the bus first, so that no call reaches an item whose members are going. Our handle is
    // dropped before the disconnect by name, because Qt keeps a connection open while a
    // QDBusConnection still refers to it.
    ~NotifierItem() override {
        if (bus_ && bus_->isConnected()) {
            bus_->unregisterObject(kItemPath);
            bus_->unregisterService(service_);
        }
        bus_.reset();
        QDBusConnection::disconnectFromBus(connectionName_);
    }

    // Replaces the whole list. Null images are left out, and two of them give an empty list that
    // is still announced.
    void setPicture(const QImage& at1x, const QImage& at2x) override {
        pixmaps_.clear();
        if (!at1x.isNull()) pixmaps_.append(pixmapOf(at1x));
        if (!at2x.isNull()) pixmaps_.append(pixmapOf(at2x));
        emit adaptor_->NewIcon();
    }
    void setToolTip(const QString& toolTip) override {
        toolTip_ = toolTip;
        emit adaptor_->NewToolTip();
    }
    void setTitle(const QString& title) override {
        title_ = title;
        emit adaptor_->NewTitle();
    }

    void registerWithWatcher() {
        if (!bus_ || !bus_->isConnected()) return;
        auto call = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, kWatcherService,
                                                   QStringLiteral("RegisterStatusNotifierItem"));
        // Just the bus name is passed, so the host assumes the standard object path, which
        // kItemPath has to match.
        call << service_;
        // Does not wait for an answer, so a slow watcher cannot stall the caller; an error reply
        // goes unnoticed.
        bus_->call(call, QDBus::NoBlock);
    }

    // Public because ItemAdaptor reads them whenever a host asks for a property.
    QString id_, title_, toolTip_;
    SniPixmapList pixmaps_;

private:
    QString connectionName_, service_;
    std::unique_ptr<QDBusConnection> bus_;
    // This and watcher_ are children of the item, deleted by QObject and not here.
    ItemAdaptor* adaptor_ = nullptr;
    QDBusServiceWatcher* watcher_ = nullptr;
};

// Relaying is off because the item emits the adaptor's own signals directly.
ItemAdaptor::ItemAdaptor(NotifierItem* item) : QDBusAbstractAdaptor(item), item_(item) { setAutoRelaySignals(false); }
QString ItemAdaptor::id() const { return item_->id_; }
QString ItemAdaptor::title() const { return item_->title_; }
SniPixmapList ItemAdaptor::iconPixmap() const { return item_->pixmaps_; }
// The text goes into the title field of the struct; the body stays empty.
SniToolTip ItemAdaptor::toolTip() const { return {QString(), {}, item_->toolTip_, QString()}; }
void ItemAdaptor::Activate(int x, int y) { emit item_->activateRequested(QPoint(x, y)); }
void ItemAdaptor::ContextMenu(int x, int y) { emit item_->contextMenuRequested(QPoint(x, y)); }
void ItemAdaptor::SecondaryActivate(int x, int y) { emit item_->secondaryActivateRequested(QPoint(x, y)); }
void ItemAdaptor::Scroll(int delta, const QString& orientation) {
    // Any other word counts as vertical, and case does not matter: "Horizontal" scrolls sideways.
    const bool horizontal = orientation.compare(QLatin1String("horizontal"), Qt::CaseInsensitive) == 0;
    emit item_->scrollRequested(delta, horizontal ? Qt::Horizontal : Qt::Vertical);
}

PlacementAdaptor::PlacementAdaptor(NotifierItem* item) : QDBusAbstractAdaptor(item), item_(item) {}
void PlacementAdaptor::SetGeometry(int x, int y, int width, int height) {
    // Keeps empty rectangles from the listeners: a report of 0x24 is dropped and the last place
    // stands.
    if (width <= 0 || height <= 0) return;
    emit item_->geometryChanged(QRect(x, y, width, height));
}

// --- the X11 tray ------------------------------------------------------------------

class LegacyTrayItem : public StatusItemBackend {
    Q_OBJECT
public:
    LegacyTrayItem() {
        connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // Qt has no signal for a moved tray icon, so the place is refreshed at each
            // activation, before the request that may depend on it.
            const QRect g = icon_.geometry();
            if (!g.isEmpty()) emit geometryChanged(g);
            // The activated signal carries no position, so the cursor stands in for it.
            const QPoint at = QCursor::pos();
            switch (reason) {
            case QSystemTrayIcon::Trigger:
            case QSystemTrayIcon::DoubleClick: emit activateRequested(at); break;
            case QSystemTrayIcon::Context: emit contextMenuRequested(at); break;
            case QSystemTrayIcon::MiddleClick: emit secondaryActivateRequested(at); break;
            default: break;
            }
        });
    }
    void setPicture(const QImage& at1x, const QImage& at2x) override {
        QIcon icon;
        if (!at1x.isNull()) icon.addPixmap(QPixmap::fromImage(at1x));
        if (!at2x.isNull()) {
            QPixmap p = QPixmap::fromImage(at2x);
            // Marks the pixmap as double density: 44x44 pixels count as 22x22, the same logical
            // size as the 1x picture.
            p.setDevicePixelRatio(2);
            icon.addPixmap(p);
        }
        icon_.setIcon(icon);
        // The icon is hidden until a first picture arrives, and again when both images are null.
        icon_.setVisible(!icon.isNull());
    }
    void setToolTip(const QString& toolTip) override { icon_.setToolTip(toolTip); }
    void setTitle(const QString&) override {}

private:
    QSystemTrayIcon icon_;
};

}  // namespace

// Asks over the shared session connection, so no item has to exist yet. The query waits for the
// bus; a failed reply yields false, the default of value().
bool watcherPresent() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    return bus.interface()->isServiceRegistered(kWatcherService).value();
}

std::unique_ptr<StatusItemBackend> makeNotifierItem() { return std::make_unique<NotifierItem>(); }

bool legacyTrayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

std::unique_ptr<StatusItemBackend> makeLegacyTrayItem() { return std::make_unique<LegacyTrayItem>(); }

}  // namespace vb::ui::tray

#include "status_notifier.moc"
