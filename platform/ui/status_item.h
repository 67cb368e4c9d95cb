#pragma once
// An item in the desktop's tray (the status bar's items): a picture of a
// view, a tooltip, clicks and wheel steps.
//
//   auto* item = new vb::ui::StatusItem(29, owner);   // length in points
//   item->setToolTip("Velbrin");
//   item->setView(iconView);        // the view's drawing is the item's picture
//   ...
//   item->refresh();                // the view changed: sent when its pixels did
//   delete item;                    // removed from the tray; the view is kept
//
// The tray host sends clicks with their screen point: a primary click is
// delivered to the view as a left mouse-down and mouse-up at that point (the
// deepest view under it, passed up while ignored), a context click as a
// right mouse-down and mouse-up, a middle click as the other button's. Wheel
// steps over the item reach the view as scroll-wheel events of one step each
// (deltaY 1 up, -1 down; deltaX 1 left, -1 right). The signals report the same.
//
// The picture is the view rendered at the tray's height (the status bar's
// thickness) at 1x and 2x; it is sent to the host again only when its pixels
// changed. refresh() renders it now; the item also looks twice a second,
// unless told its view draws a fixed picture (setWatchesView(false)).
//
// frame() is where the item stands, in Mac screen coordinates, for placing
// windows under it: the host's geometry when the host tells it, else a
// rectangle of the item's length and the status bar's thickness centred on
// the last click (before any click: at the right end of the menu-bar strip).
//
// On Linux the item is a StatusNotifierItem on the session bus, registered
// with the desktop's org.kde.StatusNotifierWatcher (again whenever a new
// watcher appears); where only the older X11 tray is offered, a
// QSystemTrayIcon serves. isAvailable() answers whether either is there.
// Tests install a FakeStatusTray, which takes every item made while it lives.

#include "platform_ui_export.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QString>
#include <memory>

class QTimer;
class QWidget;

namespace vb::ui {

class View;

// What a tray gives an item: it shows what the item sends and reports the
// user's clicks and wheel steps, with points in Qt's screen coordinates.
class PLATFORM_UI_EXPORT StatusItemBackend : public QObject {
    Q_OBJECT
public:
    // The picture at 1x and 2x (sent only when it changed).
    virtual void setPicture(const QImage& at1x, const QImage& at2x) = 0;
    virtual void setToolTip(const QString& toolTip) = 0;
    virtual void setTitle(const QString& title) = 0;

signals:
    void activateRequested(QPoint screenPoint);
    void contextMenuRequested(QPoint screenPoint);
    void secondaryActivateRequested(QPoint screenPoint);
    // Wheel units as the host counts them (120 a notch); positive is up or left.
    void scrollRequested(int delta, Qt::Orientation orientation);
    // The host told where the item stands.
    void geometryChanged(QRect screenRect);
};

class PLATFORM_UI_EXPORT StatusItem : public QObject {
    Q_OBJECT
public:
    // The desktop offers a tray (a StatusNotifierWatcher on the session bus,
    // or the X11 tray), or a FakeStatusTray says so.
    static bool isAvailable();

    explicit StatusItem(qreal length, QObject* parent = nullptr);
    // Removes the item from the tray; the view is given back unparented.
    ~StatusItem() override;

    qreal length() const { return length_; }
    void setLength(qreal length);
    QString title() const { return title_; }
    void setTitle(const QString& title);
    QString toolTip() const { return toolTip_; }
    void setToolTip(const QString& toolTip);
    // The view whose drawing is the item's picture; the item holds it in a
    // hidden window of its own but does not own it. Null takes it out.
    View* view() const;
    void setView(View* view);
    // Renders the view and sends the picture when its pixels changed.
    void refresh();
    // Whether the item looks at its view twice a second (the default). An
    // item whose view always draws the same picture is not looked at again:
    // its owner calls refresh() should it ever change.
    bool watchesView() const { return watchesView_; }
    void setWatchesView(bool watches);
    // The picture last sent (1x).
    QImage picture() const { return sent1x_; }

    // Mac screen coordinates (see above).
    QRectF frame() const;
    // The last click's point (Mac screen coordinates).
    QPointF lastClickPoint() const { return lastClick_; }

    StatusItemBackend* backend() const { return backend_.get(); }

signals:
    // Mac screen points, after the view got the click.
    void activated(QPointF screenPoint);
    void contextMenuRequested(QPointF screenPoint);
    void secondaryActivated(QPointF screenPoint);
    // One step: positive up or left.
    void scrolled(int steps, Qt::Orientation orientation);

private:
    QPointF clickPoint(QPoint qtScreenPoint);
    void deliverClick(QPointF screenPoint, int button);
    void onScroll(int delta, Qt::Orientation orientation);

    std::unique_ptr<StatusItemBackend> backend_;
    qreal length_;
    QString title_, toolTip_;
    QPointer<View> view_;
    QWidget* holder_ = nullptr;
    QTimer* poll_ = nullptr;
    bool watchesView_ = true;
    QImage sent1x_;
    QPointF lastClick_;
    bool clicked_ = false;
    QRect hostGeometry_;
    int scrollRest_[2] = {0, 0};
};

// A tray for tests: every StatusItem made while it lives gets a fake back-end
// that records what is sent and lets the test click.
class PLATFORM_UI_EXPORT FakeStatusTray {
public:
    class Item : public StatusItemBackend {
    public:
        void setPicture(const QImage& at1x, const QImage& at2x) override {
            picture1x = at1x;
            picture2x = at2x;
            ++pictureSends;
        }
        void setToolTip(const QString& text) override { toolTip = text; }
        void setTitle(const QString& text) override { title = text; }
        // What the host would send (Qt screen coordinates).
        void activate(QPoint p) { emit activateRequested(p); }
        void contextMenu(QPoint p) { emit contextMenuRequested(p); }
        void secondaryActivate(QPoint p) { emit secondaryActivateRequested(p); }
        void scroll(int delta, Qt::Orientation o) { emit scrollRequested(delta, o); }
        void tellGeometry(QRect r) { emit geometryChanged(r); }

        QImage picture1x, picture2x;
        int pictureSends = 0;
        QString toolTip, title;
    };

    explicit FakeStatusTray(bool available = true);
    ~FakeStatusTray();
    FakeStatusTray(const FakeStatusTray&) = delete;
    FakeStatusTray& operator=(const FakeStatusTray&) = delete;

    bool available = true;
    // The items now in the tray, in the order they were made.
    QList<Item*> items() const;

private:
    friend class StatusItem;
    FakeStatusTray* previous_;
    QList<QPointer<Item>> items_;
};

}  // namespace vb::ui
