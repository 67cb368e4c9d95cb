#pragma once
// The preferences panel: a toolbar of five pages (General, Cleaner, Stat,
// Security, Privacy) over the page shown. Choosing a page swaps the page view
// and resizes the panel to it, its top edge staying where it is. Closing only
// hides the panel and remembers the page under "lastChooseToolbarIdentifier";
// the next start opens on that page.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

#include "VelbrinTarvonZd/QxHome/Preference/QxPreferencePages.h"

class QToolBar;
class QAction;
class QVBoxLayout;

namespace vb {
class UserDefaults;
}

class QxPreferenceWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kToolbarIdentifier = "PreferenceToolbarIdentifier";
    static constexpr const char* kLastChooseToolbarIdentifier = "lastChooseToolbarIdentifier";
    // The page identifiers in toolbar order.
    static QStringList toolbarIdentifiers();

    // monitorBundle: the monitor's bundle path, for the General page's login item.
    explicit QxPreferenceWindow(QString monitorBundle, vb::UserDefaults* defaults = nullptr,
                                vb::UserDefaults* globalDefaults = nullptr, QWidget* parent = nullptr);
    ~QxPreferenceWindow() override;

    // Fresh page controllers; shows the page stored at the last close (General
    // when none or an unknown one is stored).
    void initPreferenceView();
    void setChoosedToolbarIdentifier(const QString& identifier);
    // A toolbar item chosen: the page already shown changes nothing.
    void actionToolBarFunction(const QString& identifier);
    void identifierToOpenView(const QString& identifier);
    void displayRedrawView(QWidget* view);
    void updateView(QWidget* view);
    // Hides the panel; stores the page shown when one was chosen.
    void closePanel();
    // Puts the panel in the middle of its screen's free area.
    void center();
    // The application delegate's preferenceAction, handed to every General page.
    void setPreferenceAction(std::function<void()> action);

    QString preChoosedToolbarIdentifier() const { return preChoosed_; }
    QString title() const { return windowTitle(); }
    QWidget* currentView() const { return current_; }
    // Page changes that resized the panel (one per real change).
    int animationCount() const { return animations_; }
    // The label of a toolbar item ("" for an unknown identifier).
    static QString labelFor(const QString& identifier);

    QxGeneralPreferenceViewController* generalPreferenceViewController() const { return general_.get(); }
    QxCleanerPreferenceViewController* cleanerPreferenceViewController() const { return cleaner_.get(); }
    QxPasterPrefereceViewController* pasterPrefereceViewController() const { return paster_.get(); }
    QxSecurityPrefereceViewController* securityPrefereceController() const { return security_.get(); }
    QxBlankPrefereceViewController* blankPrefereceViewController() const { return blank_.get(); }
    QToolBar* toolbar() const { return toolbar_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    // The Close shortcut (Ctrl+W) closes the panel, as its close button does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QxBasePreferenceViewController* pageFor(const QString& identifier) const;

    QString monitorBundle_;
    std::function<void()> preferenceAction_;
    vb::UserDefaults* defaults_;
    vb::UserDefaults* global_;
    QString preChoosed_;
    std::unique_ptr<QxGeneralPreferenceViewController> general_;
    std::unique_ptr<QxCleanerPreferenceViewController> cleaner_;
    std::unique_ptr<QxPasterPrefereceViewController> paster_;
    std::unique_ptr<QxSecurityPrefereceViewController> security_;
    std::unique_ptr<QxBlankPrefereceViewController> blank_;
    QToolBar* toolbar_ = nullptr;
    QWidget* content_ = nullptr;
    QPointer<QWidget> current_;
    int animations_ = 0;
};
