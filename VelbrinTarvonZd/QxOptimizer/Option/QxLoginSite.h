#pragma once
// QxLoginSite: the login-window tab of the options page. It sets the login
// window's message, hides its power-off buttons, and replaces or restores its
// background picture, each at once (no confirmation sheet). The message and
// the switch are keys of "/Library/Preferences/com.apple.loginwindow.plist",
// written whole through the system-tweak manager; the picture depends on the
// system version: on 10.6 the file's "DesktopPicture" names it, before 10.7.4
// it is the system's textured background image, from 10.7.4 on an entry of the
// system artwork file, rewritten on a background queue while the page shows
// its waiting view ("ShowWaitingView", then "HiddenWaitingView" posted from
// the worker).
//
// A write of the preferences that fails puts the dictionary and the controls
// back as they were and says so through the site's message sink. A chosen
// picture must lie under the system root and read as an image. Restoring the
// picture copies the default over the system's textured background only
// before 10.7.4, where that file is the login background. Main thread only,
// except the artwork rewrite.

#include <QImage>
#include <QPointer>

#include <functional>

#include "VelbrinTarvonZd/QxOptimizer/Option/QxOptionSites.h"

class QLabel;
class QProgressBar;

class QxLoginSite : public QxBaseSite {
    Q_OBJECT
public:
    enum Case { SnowLeopard, Early, Artwork };

    explicit QxLoginSite(QxPrefenceManager* manager = nullptr, QObject* parent = nullptr);
    ~QxLoginSite() override;

    void buildControls(vb::ui::View* view) override;
    void loadCurrentSite() override;
    void setDefaultSiteValue() override;
    void resetSite(QObject* sender) override;

    // The two check boxes, the message's apply button, the picture buttons.
    void changeLoginSiteAction(QCheckBox* sender);
    void loginTextApply();
    void selectedPath();
    void openPanelDidEnd(bool accepted, const QString& hostPath);
    void resetScreenImage();

    // The system-version case of curSysVersion().
    static Case caseOfVersion(const QString& version);
    Case versionCase() const { return caseOfVersion(curSysVersion_); }
    const QString& curSysVersion() const { return curSysVersion_; }

    // --- seams (tests) ----------------------------------------------------------------
    // The artwork rewrite (the manager's changeLoginBackImage by default); may throw.
    void setBackgroundChanger(std::function<bool(const QString& path, bool isReset)> change) {
        changeBackground_ = std::move(change);
    }
    // The reading of the current picture (the manager's getLoginBackImage by default).
    void setBackgroundReader(std::function<void(std::function<void(const QImage&)>)> read) {
        readBackground_ = std::move(read);
    }
    void setSendUserAction(std::function<void()> send) { sendUserAction_ = std::move(send); }

    // --- what the site shows --------------------------------------------------------------
    const QVariantMap& loginPlist() const { return loginPlist_; }
    const QString& loginPath() const { return loginPath_; }
    bool userChangeBackImage() const { return userChangeBackImage_; }
    QImage backgroundImage() const { return backgroundImage_; }
    QLabel* backgroundImageView() const { return backgroundView_; }
    QCheckBox* showMessageButton() const { return showMessageButton_; }
    QLineEdit* messageTextField() const { return messageTextField_; }
    QPushButton* applyMessageButton() const { return applyMessageButton_; }
    QCheckBox* hideCommandButton() const { return hideCommandButton_; }
    QPushButton* selectFileButton() const { return selectFileButton_; }
    QPushButton* resetImageButton() const { return resetImageButton_; }
    QProgressBar* indicaotr() const { return indicaotr_; }
    QFileDialog* openPanel() const { return openPanel_; }
    // The default picture of a restore: the second of the manager's pair.
    QString defaultPicture() const;

private:
    // Writes loginPlist; on failure puts `before` back and shows the controls.
    [[nodiscard]] bool savePlist(const QVariantMap& before);
    void setPicture(const QImage& image);
    // The artwork case of a change or a restore, on a global queue.
    void changeArtwork(const QString& path, bool isReset, const QImage& shown);
    void addUserExperienceInfo();

    QVariantMap loginPlist_;
    QString loginPath_;
    QString curSysVersion_;
    bool userChangeBackImage_ = false;
    QImage backgroundImage_;
    quint64 pictureGeneration_ = 0;  // the picture last set; a late scaling of an earlier one is dropped
    QLabel* backgroundView_ = nullptr;
    QCheckBox* showMessageButton_ = nullptr;
    QLineEdit* messageTextField_ = nullptr;
    QPushButton* applyMessageButton_ = nullptr;
    QCheckBox* hideCommandButton_ = nullptr;
    QPushButton* selectFileButton_ = nullptr;
    QPushButton* resetImageButton_ = nullptr;
    QProgressBar* indicaotr_ = nullptr;
    QPointer<QFileDialog> openPanel_;
    std::function<bool(const QString&, bool)> changeBackground_;
    std::function<void(std::function<void(const QImage&)>)> readBackground_;
    std::function<void()> sendUserAction_;
    // Late answers of a reading find the site gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
