#pragma once
// The stand-in tray host: it owns org.kde.StatusNotifierWatcher on the
// session bus, keeps the items that register (dropping an item when its bus
// name goes) and draws them in a strip of the status bar's thickness along
// the top of the screen, from the right (ordered by bus name). A click on an
// item sends it Activate (left), ContextMenu (right) or SecondaryActivate
// (middle) with the pointer's screen point; the wheel sends Scroll. Each item is told where it
// stands (com.velbrin.TrayItemPlacement.SetGeometry) when it offers that.
//
// For tests and the run's pictures the host answers on its own interface
// com.velbrin.TrayHost at /TrayHost: Items(), ItemInfo(service) (x, y, width,
// height, toolTip, title, iconUpdates: the pictures received), Click(service,
// button) at the item's centre, Scroll(service, delta, orientation),
// SaveStrip(path) and SaveScreen(path). Calls naming an unknown item answer
// false and do nothing.

#include <QDBusAbstractAdaptor>
#include <QDBusContext>
#include <QDBusServiceWatcher>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

struct TrayEntry {
    QString service;  // bus name (or unique name) of the item
    QString path;     // its object path
    QImage picture;   // the best picture for the strip's height
    QString toolTip, title;
    int iconUpdates = 0;
    QRect rect;  // in the strip
};

class TrayHost : public QWidget {
    Q_OBJECT
public:
    explicit TrayHost(int thickness);
    bool start();  // owns the watcher's name; false when it is taken

    // --- the watcher ---
    void registerItem(const QString& service, const QString& path);
    QStringList registeredItems() const;

    // --- the host's own calls ---
    QStringList items() const { return registeredItems(); }
    QVariantMap itemInfo(const QString& service) const;
    bool click(const QString& service, const QString& button);
    bool scroll(const QString& service, int delta, const QString& orientation);
    bool saveStrip(const QString& path);
    bool saveScreen(const QString& path);

signals:
    void itemRegistered(const QString& service);
    void itemUnregistered(const QString& service);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QString key(const TrayEntry& e) const { return e.service + e.path; }
    TrayEntry* find(const QString& service);
    TrayEntry* entryAt(QPoint p);
    void fetchIcon(const QString& service);
    void fetchToolTip(const QString& service);
    void layoutItems();
    void send(const TrayEntry& e, const QString& method, const QVariantList& args);
    void remove(const QString& service);

    friend class EntryWatch;
    int thickness_;
    QList<TrayEntry> entries_;
    QDBusServiceWatcher* owners_ = nullptr;
};

// Hears an item's change signals.
class EntryWatch : public QObject {
    Q_OBJECT
public:
    EntryWatch(TrayHost* host, const QString& service) : QObject(host), host_(host), service_(service) {}
    QString service() const { return service_; }
public slots:
    void iconChanged();
    void toolTipChanged();

private:
    TrayHost* host_;
    QString service_;
};

class WatcherAdaptor : public QDBusAbstractAdaptor, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredStatusNotifierItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    explicit WatcherAdaptor(TrayHost* host);
    QStringList registeredStatusNotifierItems() const { return host_->registeredItems(); }
    bool isStatusNotifierHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
public slots:
    void RegisterStatusNotifierItem(const QString& service);
    void RegisterStatusNotifierHost(const QString& service);
signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    TrayHost* host_;
};

class HostAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.velbrin.TrayHost")
public:
    explicit HostAdaptor(TrayHost* host) : QDBusAbstractAdaptor(host), host_(host) {}
public slots:
    QStringList Items() { return host_->items(); }
    QVariantMap ItemInfo(const QString& service) { return host_->itemInfo(service); }
    bool Click(const QString& service, const QString& button) { return host_->click(service, button); }
    bool Scroll(const QString& service, int delta, const QString& orientation) {
        return host_->scroll(service, delta, orientation);
    }
    bool SaveStrip(const QString& path) { return host_->saveStrip(path); }
    bool SaveScreen(const QString& path) { return host_->saveScreen(path); }

private:
    TrayHost* host_;
};
