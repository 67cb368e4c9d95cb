#pragma once
// The tweak sites of the options page: each reads the preferences file of one
// domain into a dictionary, shows it in its controls, asks the page for the
// confirmation sheet when the user changes a control ("ShowAlertWindowNotification"
// with the site as object) and, once confirmed, hands the setting texts to the
// system-tweak manager, which writes them with the defaults tool and restarts
// the domain's program. A cancelled change puts the controls back from the
// dictionary.
//
//   QxDockSite dock(QxPrefenceManager::shareManger());
//   dock.buildControls(dockTab);   // the controls, in the tab's view
//   dock.loadCurrentSite();        // read "com.apple.dock.plist" and show it
//
// A setting text is the key, the type flag and the value separated by single
// blanks ("autohide -bool yes", "no-glass -float 1.000000"). Main thread only.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class QCheckBox;
class QComboBox;
#include <QFileDialog>
class QLineEdit;
class QButtonGroup;
class QPushButton;
class QRadioButton;
class QxPrefenceManager;
namespace vb::ui {
class View;
}

// The page-local notifications of the options page (default centre).
inline constexpr const char* kShowAlertWindowNotification = "ShowAlertWindowNotification";
inline constexpr const char* kShowWaitingViewNotification = "ShowWaitingView";
inline constexpr const char* kHiddenWaitingViewNotification = "HiddenWaitingView";

// What the confirmation sheet tells the site whose change it confirms.
class QxOptionViewControllerDelegate {
public:
    virtual ~QxOptionViewControllerDelegate() = default;
    // YES confirmed, NO cancelled.
    virtual void alertWindowDidClose(bool confirmed) = 0;
};

class QxBaseSite : public QObject, public QxOptionViewControllerDelegate {
    Q_OBJECT
public:
    // manager: the process's (shareManger()) when null.
    explicit QxBaseSite(QxPrefenceManager* manager = nullptr, QObject* parent = nullptr);

    QxPrefenceManager* prefenceManager() const { return prefenceManager_; }

    // Makes the site's controls in `view` (the tab that shows them).
    virtual void buildControls(vb::ui::View* view);
    // Reads the preferences file and shows it.
    virtual void loadCurrentSite() {}
    // Puts every control back from the dictionary.
    virtual void setDefaultSiteValue() {}
    virtual void resetSite(QObject* sender);
    void alertWindowDidClose(bool confirmed) override;

    // The view the site's controls live in (file sheets hang from its window).
    vb::ui::View* view() const { return view_; }
    // Where the site's refusals go (the page's header bar); none by default.
    void setShowMessage(std::function<void(const QString&)> show) { showMessage_ = std::move(show); }

    // A stored value read as a boolean: numbers by their value, texts as the
    // Mac reads them ("1", "YES", "true" are yes), anything else no.
    static bool boolAnswer(const QVariant& value);

protected:
    // "ShowAlertWindowNotification" with this site as object.
    void postAlert();
    void showMessage(const QString& text) const;

    QxPrefenceManager* prefenceManager_;
    QPointer<vb::ui::View> view_;
    std::function<void(const QString&)> showMessage_;
};

class QxDockSite : public QxBaseSite {
    Q_OBJECT
public:
    enum Pop { Appear = 0, MiniKinds = 1, Position = 2, DockAlign = 3 };
    explicit QxDockSite(QxPrefenceManager* manager = nullptr, QObject* parent = nullptr);

    void buildControls(vb::ui::View* view) override;
    void loadCurrentSite() override;
    void setDefaultSiteValue() override;
    void resetSite(QObject* sender) override;
    void alertWindowDidClose(bool confirmed) override;

    // A pop-up's choice (its selected tag) and a check box's click.
    void popUpButtonAction(QComboBox* sender);
    void changeDockSiteAction(QCheckBox* sender);

    // The nine check-box keys, paired by index with buttonArray().
    const QStringList& parametersArray() const { return parametersArray_; }
    const QList<QCheckBox*>& buttonArray() const { return buttonArray_; }
    QComboBox* popUp(Pop which) const { return popUps_.value(which); }
    // The tag a pop-up shows last.
    qint64 lastTag(Pop which) const { return tags_[which]; }
    const QVariantMap& dockPlist() const { return dockPlist_; }

    // The tag a pop-up shows for the stored dictionary.
    static qint64 tagForStored(Pop which, const QVariantMap& plist);
    // The setting text of a pop-up at a tag, and of a check box's key and value.
    static QString popUpSetting(Pop which, qint64 tag);
    static QString boolSetting(const QString& key, bool value);

private:
    QStringList parametersArray_;
    QList<QCheckBox*> buttonArray_;
    QList<QComboBox*> popUps_;
    qint64 tags_[4] = {0, 0, 0, 0};
    QVariantMap dockPlist_;
    QPointer<QComboBox> curPopUpButton_;
    QPointer<QCheckBox> curCheckButton_;
};

class QxFinderSite : public QxBaseSite {
    Q_OBJECT
public:
    // The path bar's columns: shown from the home folder, shown from the
    // disk, hidden.
    enum Column { PathBarAtHome = 0, PathBarFromDisk = 1, PathBarHidden = 2 };
    explicit QxFinderSite(QxPrefenceManager* manager = nullptr, QObject* parent = nullptr);

    void buildControls(vb::ui::View* view) override;
    void loadCurrentSite() override;
    void setDefaultSiteValue() override;
    void resetSite(QObject* sender) override;
    void alertWindowDidClose(bool confirmed) override;

    void changeFinderSiteAction(QCheckBox* sender);
    // The path-bar matrix's choice (its selected column).
    void pathMatrixActon(int column);

    const QStringList& parametersArray() const { return parametersArray_; }
    const QList<QCheckBox*>& buttonArray() const { return buttonArray_; }
    QRadioButton* pathColumn(int column) const { return columns_.value(column); }
    int selectedColumn() const;
    qint64 pathMatrixTag() const { return pathMatrixTag_; }
    const QVariantMap& finderPlist() const { return finderPlist_; }

    static int columnForStored(const QVariantMap& plist);

private:
    QStringList parametersArray_;
    QList<QCheckBox*> buttonArray_;
    QList<QRadioButton*> columns_;
    QButtonGroup* pathMatrix_ = nullptr;
    qint64 pathMatrixTag_ = PathBarHidden;
    QVariantMap finderPlist_;
    QPointer<QCheckBox> curCheckButton_;
};

class QxGeneralSite : public QxBaseSite {
    Q_OBJECT
public:
    explicit QxGeneralSite(QxPrefenceManager* manager = nullptr, QObject* parent = nullptr);

    void buildControls(vb::ui::View* view) override;
    void loadCurrentSite() override;
    void setDefaultSiteValue() override;
    void resetSite(QObject* sender) override;
    void alertWindowDidClose(bool confirmed) override;

    void changeScreenCaputreKind(QComboBox* sender);
    void applyScreenSet();
    // The folder chooser, a sheet on the site's window; its answer (a host
    // path) goes through openPanelDidEnd.
    void selectedPath();
    void openPanelDidEnd(bool accepted, const QString& hostPath);

    QComboBox* captureKindsButton() const { return captureKindsButton_; }
    QLineEdit* screenSavePath() const { return screenSavePath_; }
    QPushButton* applyButton() const { return applyButton_; }
    QPushButton* folderButton() const { return folderButton_; }
    QFileDialog* openPanel() const { return openPanel_; }
    qint64 caputureKindsTag() const { return caputureKindsTag_; }
    const QStringList& imageTypeArray() const { return imageTypeArray_; }
    const QVariantMap& screenCapturePlist() const { return screenCapturePlist_; }

    // The folder on show for the stored dictionary: "location", else the
    // Mac home's Desktop.
    static QString storedLocation(const QVariantMap& plist);
    // The clean Mac path of an existing folder under the system root that a
    // typed text names ("~" the Mac user's home); empty for anything else.
    static QString folderOfText(const QString& text);

private:
    QStringList imageTypeArray_;
    QComboBox* captureKindsButton_ = nullptr;
    QLineEdit* screenSavePath_ = nullptr;
    QPushButton* applyButton_ = nullptr;
    QPushButton* folderButton_ = nullptr;
    QPointer<QFileDialog> openPanel_;
    qint64 caputureKindsTag_ = 6;
    QVariantMap screenCapturePlist_;
    QString pendingLocation_;
};

class QxSafariSite : public QxBaseSite {
    Q_OBJECT
public:
    explicit QxSafariSite(QxPrefenceManager* manager = nullptr, QObject* parent = nullptr);

    void buildControls(vb::ui::View* view) override;
    void loadCurrentSite() override;
    void setDefaultSiteValue() override;
    void resetSite(QObject* sender) override;
    void alertWindowDidClose(bool confirmed) override;

    void applyHistory();

    QLineEdit* itemsCountTextField() const { return itemsCountTextField_; }
    QLineEdit* daysCountTextField() const { return daysCountTextField_; }
    QPushButton* applyButton() const { return applyButton_; }
    const QVariantMap& safariPlist() const { return safariPlist_; }

    // A whole number from 0 to 9,999 as typed; -1 for anything else.
    static int countOfText(const QString& text);

private:
    QLineEdit* itemsCountTextField_ = nullptr;
    QLineEdit* daysCountTextField_ = nullptr;
    QPushButton* applyButton_ = nullptr;
    QVariantMap safariPlist_;
    int pendingItems_ = 15;
    int pendingDays_ = 7;
};
