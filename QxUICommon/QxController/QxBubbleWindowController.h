#pragma once
// QxBubbleWindowController: a see-through bubble with a message and an OK
// button. Its window is the interface "BubbleWindowController": a
// QxCustomOurWindow whose content is a QxCustomOurView (the bubble's shape),
// with the message field and the OK button on it. Confirming counts, in the
// user defaults under defaultKey(), how often the bubble was confirmed.
//
//   auto* bubble = new QxBubbleWindowController;
//   bubble->setDefaultKey("TipShownCount");
//   bubble->setWindowShapeImage(shape);
//   bubble->setDisplayValue(text);
//   bubble->setDisplayPoint({400, 300});
//   mainWindow->addChildWindow(bubble->window());
//   bubble->showWindow();
//
// Main thread only.

#include "qxuicommon_export.h"

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>

class QLabel;
class QxButtonBase;
class QxCustomOurView;
class QxCustomOurWindow;

class QXUICOMMON_EXPORT QxBubbleWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kWindowNibName = "BubbleWindowController";

    // Loads the interface "BubbleWindowController" (the window is made, not shown).
    // The controller owns the window.
    QxBubbleWindowController();
    ~QxBubbleWindowController() override;

    QString windowNibName() const { return QString::fromLatin1(kWindowNibName); }
    QxCustomOurWindow* window() const { return window_; }
    // Outlets of the interface.
    QxCustomOurView* customOurView() const { return customOurView_; }
    QLabel* displayTextField() const { return displayTextField_; }
    QxButtonBase* okButton() const { return okButton_; }

    // The user-defaults key of the confirmation count.
    QString defaultKey() const { return defaultKey_; }
    void setDefaultKey(const QString& key) { defaultKey_ = key; }

    // Gives the shape to the view, displays the window at once, then switches
    // its shadow off and on so that the shadow follows the new shape.
    void setWindowShapeImage(const QImage& image);
    // Shows the text in the message field, in white.
    void setDisplayValue(const QString& text);
    // Moves the window's origin there (screen coordinates, bottom-left origin).
    void setDisplayPoint(QPointF point);
    // Orders the window front.
    void showWindow();

    // The OK action: detaches the window from its parent window, closes it and
    // adds 1 to the integer stored under defaultKey() (absent counts as 0).
    void Ok(QObject* sender = nullptr);

private:
    QPointer<QxCustomOurWindow> window_;  // deleted with the controller unless gone before
    QxCustomOurView* customOurView_ = nullptr;
    QLabel* displayTextField_ = nullptr;
    QxButtonBase* okButton_ = nullptr;
    QString defaultKey_;
};
