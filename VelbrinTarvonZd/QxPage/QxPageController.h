#pragma once
// The base of the main window's page controllers. A controller owns its
// page's view, made on first use (loadView); the main window puts that view
// into its content area and takes it out again when another page comes to the
// front, so a page's view lies in a window exactly while it is shown.
//
//   class QxToolBoxViewController : public QxPageController {
//   public:
//       QxToolBoxViewController() : QxPageController(QStringLiteral("Left-1-15")) {}
//   };
//
// Until a page's own views are built it shows an empty page: its title and,
// below it, the part of the page that is in front (showPart).
//
// A page reaches the main window only through its host (QxPageHost), set by
// the window when it makes the page from its row of the page table
// (QxPageRow.h); a page never includes the main window or another page.

#include <QObject>
#include <QPointer>
#include <QString>

#include "platform/ui/view.h"

class QxPageHost;

// An empty page: the title centred, the part of the page in front below it.
class QxEmptyPageView : public vb::ui::View {
    Q_OBJECT
public:
    explicit QxEmptyPageView(const QRectF& frame = QRectF(0, 0, 600, 440), QWidget* parent = nullptr);
    bool isFlipped() const override { return true; }

    QString title() const { return title_; }
    void setTitle(const QString& title);
    QString part() const { return part_; }
    void setPart(const QString& part);

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

private:
    QString title_, part_;
};

class QxPageController : public QObject {
    Q_OBJECT
public:
    // titleKey: the text key of the page's title.
    explicit QxPageController(QString titleKey, QObject* parent = nullptr);
    ~QxPageController() override;

    // Makes the page's view when there is none.
    virtual void loadView();
    // The page's view, loaded when needed.
    vb::ui::View* view();
    bool isViewLoaded() const { return view_ != nullptr; }
    // The view lies in a window (the main window shows the page).
    bool isViewInWindow() const;

    // The page's localised title.
    QString title() const;
    QString titleKey() const { return titleKey_; }
    // The text key of the part of the page in front ("" for the page's home).
    QString shownPart() const { return part_; }

    // The main window that shows the page (not owned; null until the window
    // made the page, and for pages made by tests without one).
    QxPageHost* host() const { return host_; }
    void setHost(QxPageHost* host) { host_ = host; }

protected:
    // Puts the part named by the localised text of `key` in front ("" for the
    // page's home).
    void showPart(const QString& key);
    // A page that builds its own view gives it here (owned by the controller).
    void setView(vb::ui::View* view);

private:
    QString titleKey_;
    QString part_;
    QPointer<vb::ui::View> view_;
    QxPageHost* host_ = nullptr;
};
