/*
 * Reads and changes the login window's message, power-off switch and background picture.
 * loadCurrentSite has to run before an edit, because it fills loginPlist_ and loginPath_, which
 * the writes use, and asks for the current picture. Message and switch edits change loginPlist_,
 * go out through savePlist and are rolled back when the write fails. Picture edits split three
 * ways on the system version: a key in the plist, a copied system file, or a change run on a
 * worker that reports back to the main thread. QPointer guards and a generation count drop worker
 * results that come too late.
 */
#include "VelbrinTarvonZd/QxOptimizer/Option/QxLoginSite.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryFile>

#include <exception>

#include "QxOptimizer/QxPrefence/QxPrefenceManager.h"
#include "outside/QxUtility/QxUserInfo.h"
#include "outside/QxUtility/QxUserSystemClient.h"
#include "platform/bundles/resources.h"
#include "platform/dispatch/dispatch.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/look.h"
#include "platform/ui/open_panel.h"
#include "platform/ui/view.h"

namespace {

constexpr const char* kLog = "optimizer";
const QString kAppKitBackground = QStringLiteral(
    "/System/Library/Frameworks/AppKit.framework/Versions/C/Resources/"
    "NSTexturedFullScreenBackgroundColor.png");
const QString kMessageKey = QStringLiteral("LoginwindowText");
const QString kPowerOffKey = QStringLiteral("PowerOffDisabled");
const QString kPictureKey = QStringLiteral("DesktopPicture");
// Pictures larger than this on a side are not read.
constexpr int kMaxPictureSide = 16384;
// Pictures of more pixels than this are scaled to the picture view on a
// worker (a screen-sized picture takes milliseconds); smaller ones at once.
constexpr qint64 kScaleAtOncePixels = 512 * 512;

// Scales to the largest size that keeps the proportions and fits the room: 1920 by 1200 into 236
// by 146 gives about 233 by 146. A picture smaller than the room is enlarged.
QImage fitted(const QImage& image, const QSize& room) {
    return image.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QString local(const char* key) { return QXLOCALESTRING(QString::fromLatin1(key)); }

// The picture at a host path, read by its content; null when it is none.
QImage readPicture(const QString& hostPath) {
    // The format comes from the bytes, so a PNG named ".jpg" still reads. The size is asked before
    // decoding, so a picture 16385 wide is refused without its pixels being loaded. A format that
    // can't tell its size in advance goes on to read(), which returns null on failure.
    QImageReader reader(hostPath);
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kMaxPictureSide || size.height() > kMaxPictureSide)) return {};
    return reader.read();
}

void post(const char* name) { vb::NotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(name)); }

}  // namespace

// Both default functions capture the manager and not the site, so the artwork worker can run its
// copy of changeBackground_ without touching a site that may be destroyed meanwhile.
QxLoginSite::QxLoginSite(QxPrefenceManager* manager, QObject* parent) : QxBaseSite(manager, parent) {
    curSysVersion_ = prefenceManager_->curSysVersion();
    QxPrefenceManager* engine = prefenceManager_;
    changeBackground_ = [engine](const QString& path, bool isReset) {
        return engine->changeLoginBackImage(path, isReset);
    };
    readBackground_ = [engine](std::function<void(const QImage&)> done) { engine->getLoginBackImage(std::move(done)); };
}

QxLoginSite::~QxLoginSite() { *alive_ = false; }

// "10.6.8" is SnowLeopard by its first two groups, whatever follows them. Of the rest, "10.7.3" is
// Early and "10.7.4" is Artwork. The 10.6 test has to come first, since 10.6 also sorts before
// 10.7.4.
QxLoginSite::Case QxLoginSite::caseOfVersion(const QString& version) {
    const QStringList groups = version.trimmed().split(u'.');
    if (groups.size() >= 2 && groups[0] == QLatin1String("10") && groups[1].toInt() == 6) return SnowLeopard;
    if (QxPrefenceManager::compareVersions(version, QStringLiteral("10.7.4")) < 0) return Early;
    return Artwork;
}

QString QxLoginSite::defaultPicture() const { return prefenceManager_->secondDefaultPicture(); }

// The base call stores view_, which selectedPath needs as the owner of its panel. The boxes are
// wired to clicked, which Qt emits for the user's clicks and not for setChecked, so filling the
// controls from the plist does not write it back.
void QxLoginSite::buildControls(vb::ui::View* view) {
    QxBaseSite::buildControls(view);
    const QFont font = vb::ui::look::font(vb::ui::look::Label);
    showMessageButton_ = new QCheckBox(local("Optimizer-8-49"), view);
    showMessageButton_->setFont(font);
    showMessageButton_->setGeometry(QRect(24, 20, 360, 22));
    connect(showMessageButton_, &QCheckBox::clicked, this, [this] { changeLoginSiteAction(showMessageButton_); });
    messageTextField_ = new QLineEdit(view);
    messageTextField_->setGeometry(QRect(44, 48, 360, 24));
    applyMessageButton_ = new QPushButton(local("Optimizer-8-45"), view);
    applyMessageButton_->setGeometry(QRect(412, 47, 80, 26));
    connect(applyMessageButton_, &QPushButton::clicked, this, [this] { loginTextApply(); });
    hideCommandButton_ = new QCheckBox(local("Optimizer-8-50"), view);
    hideCommandButton_->setFont(font);
    hideCommandButton_->setGeometry(QRect(24, 86, 360, 22));
    connect(hideCommandButton_, &QCheckBox::clicked, this, [this] { changeLoginSiteAction(hideCommandButton_); });

    auto* title = new QLabel(local("Optimizer-8-53"), view);
    title->setFont(font);
    title->setGeometry(QRect(24, 124, 300, 22));
    backgroundView_ = new QLabel(view);
    backgroundView_->setGeometry(QRect(24, 150, 240, 150));
    backgroundView_->setAlignment(Qt::AlignCenter);
    backgroundView_->setStyleSheet(QStringLiteral("QLabel { background: #d8dbe0; border: 1px solid #a0a4aa; }"));
    indicaotr_ = new QProgressBar(view);
    indicaotr_->setTextVisible(false);
    // An empty range makes Qt draw a busy bar with no percentage, as the length of the reading is
    // unknown.
    indicaotr_->setRange(0, 0);
    indicaotr_->setGeometry(QRect(84, 220, 120, 10));
    indicaotr_->hide();
    selectFileButton_ = new QPushButton(local("Optimizer-8-51"), view);
    selectFileButton_->setGeometry(QRect(280, 150, 150, 26));
    connect(selectFileButton_, &QPushButton::clicked, this, [this] { selectedPath(); });
    resetImageButton_ = new QPushButton(local("Optimizer-8-52"), view);
    resetImageButton_->setGeometry(QRect(280, 184, 150, 26));
    connect(resetImageButton_, &QPushButton::clicked, this, [this] { resetScreenImage(); });
}

// Keeps the full picture in backgroundImage_ and shows a scaled one. The generation rises before
// the early returns, so clearing the picture also cancels a scaling still under way.
void QxLoginSite::setPicture(const QImage& image) {
    backgroundImage_ = image;
    const quint64 generation = ++pictureGeneration_;
    if (!backgroundView_) return;
    if (image.isNull()) {
        backgroundView_->setPixmap(QPixmap());
        return;
    }
    // The 240 by 150 view gives a room of 236 by 146, which keeps the picture clear of the style
    // sheet's border.
    const QSize room = backgroundView_->size() - QSize(4, 4);
    // The product is taken in 64 bits so that large sides can't overflow an int. A 512 by 512
    // picture is still scaled here, while 1920 by 1200 (2,304,000 pixels) goes to the worker.
    if (qint64(image.width()) * image.height() <= kScaleAtOncePixels) {
        backgroundView_->setPixmap(QPixmap::fromImage(fitted(image, room)));
        return;
    }
    // The worker handles QImage values alone; the QPixmap is made back on the main thread, where
    // Qt wants it. The QPointer is passed through the worker and tested on the main thread.
    QPointer<QxLoginSite> self(this);
    vb::dispatch::asyncGlobal([self, image, room, generation] {
        QImage shown = fitted(image, room);
        vb::dispatch::asyncMain([self, shown = std::move(shown), generation] {
            // If generation 3 is still being scaled when another picture becomes generation 4, the
            // result of 3 fails this test and the newer picture stays.
            if (self && self->pictureGeneration_ == generation && self->backgroundView_)
                self->backgroundView_->setPixmap(QPixmap::fromImage(shown));
        });
    });
}

// Fills the dictionary and its path, starts the reading of the picture, then sets the controls.
// The reading may answer during the call or later, and either is handled.
void QxLoginSite::loadCurrentSite() {
    loginPlist_ = prefenceManager_->loadSiteWithOptionType(QxOptionLoginWindow);
    loginPath_ = QStringLiteral("/Library/Preferences/com.apple.loginwindow.plist");
    const Case now = versionCase();
    // Decided before the reading starts, so that an answer given at once can still hide the bar.
    if (indicaotr_) {
        indicaotr_->setVisible(now == Artwork);
    }
    QPointer<QxLoginSite> self(this);
    readBackground_([self](const QImage& image) {
        if (!self) return;
        if (self->indicaotr_) self->indicaotr_->hide();
        // A null answer leaves the present picture alone. Once changeArtwork has set the flag, an
        // older reading can no longer cover the user's choice.
        if (!image.isNull() && !self->userChangeBackImage_) self->setPicture(image);
    });
    setDefaultSiteValue();
}

// Sets the controls from loginPlist_ without writing. The message box follows the presence of the
// key, not its text, so a stored empty message still ticks the box and enables the field.
void QxLoginSite::setDefaultSiteValue() {
    const bool hasMessage = loginPlist_.contains(kMessageKey);
    if (showMessageButton_) {
        const QSignalBlocker quiet(showMessageButton_);
        showMessageButton_->setChecked(hasMessage);
    }
    if (messageTextField_) {
        messageTextField_->setText(hasMessage ? loginPlist_.value(kMessageKey).toString() : QString());
        messageTextField_->setEnabled(hasMessage);
    }
    if (applyMessageButton_) applyMessageButton_->setEnabled(hasMessage);
    if (hideCommandButton_) {
        const QSignalBlocker quiet(hideCommandButton_);
        hideCommandButton_->setChecked(loginPlist_.contains(kPowerOffKey) &&
                                       boolAnswer(loginPlist_.value(kPowerOffKey)));
    }
}

// The caller copies loginPlist_ before editing it and passes the copy as `before`. On failure the
// copy is put back first, because setDefaultSiteValue reads loginPlist_ to redraw the controls.
bool QxLoginSite::savePlist(const QVariantMap& before) {
    if (prefenceManager_->savePrefence(loginPlist_, loginPath_)) return true;
    vb::logAt(vb::LogLevel::Warning, kLog, "the login window's preferences were not written");
    loginPlist_ = before;
    setDefaultSiteValue();
    showMessage(local("Optimizer-8-57"));
    return false;
}

// Ticking the message box writes nothing: it empties and enables the field, and the key is stored
// by loginTextApply. Unticking removes the key and writes at once, and the power-off box writes on
// both changes.
void QxLoginSite::changeLoginSiteAction(QCheckBox* sender) {
    const QVariantMap before = loginPlist_;
    if (sender == showMessageButton_) {
        const bool on = showMessageButton_->isChecked();
        messageTextField_->setEnabled(on);
        applyMessageButton_->setEnabled(on);
        messageTextField_->clear();
        if (!on) {
            loginPlist_.remove(kMessageKey);
            // Not written: the page shows the values as they were, and a message.
            if (!savePlist(before)) return;
        }
    } else if (sender == hideCommandButton_) {
        loginPlist_.insert(kPowerOffKey, hideCommandButton_->isChecked());
        if (!savePlist(before)) return;
    } else {
        return;
    }
    addUserExperienceInfo();
}

// Applying an empty text counts as unticking the box. The box is cleared first because
// changeLoginSiteAction reads its state to decide whether to remove the key.
void QxLoginSite::loginTextApply() {
    const QString text = messageTextField_->text();
    if (text.isEmpty()) {
        {
            const QSignalBlocker quiet(showMessageButton_);
            showMessageButton_->setChecked(false);
        }
        changeLoginSiteAction(showMessageButton_);
        return;
    }
    const QVariantMap before = loginPlist_;
    loginPlist_.insert(kMessageKey, text);
    if (!savePlist(before)) return;
    addUserExperienceInfo();
}

void QxLoginSite::selectedPath() {
    if (!view_) return;
    // The panel is built once and used again. It belongs to the window, so the QPointer turns null
    // if the window destroys it, and the next call builds a new one.
    if (!openPanel_) {
        openPanel_ = new QFileDialog(view_->window());
        openPanel_->setOption(QFileDialog::DontUseNativeDialog);
        openPanel_->setOption(QFileDialog::ReadOnly);  // no new folders
        openPanel_->setAcceptMode(QFileDialog::AcceptOpen);
        openPanel_->setFileMode(QFileDialog::ExistingFile);
        QStringList patterns;
        for (const char* type : {"jpg", "jpe", "jpeg", "bmp", "png", "tiff", "tif", "gif"})
            patterns << QStringLiteral("*.") + QString::fromLatin1(type);
        openPanel_->setNameFilter(patterns.join(u' '));
        openPanel_->setWindowModality(Qt::WindowModal);
        // open() returns at once, so the choice arrives here. value(0) turns an empty selection
        // into an empty path, which openPanelDidEnd ignores.
        connect(openPanel_, &QFileDialog::finished, this, [this](int result) {
            const QStringList files = openPanel_ ? openPanel_->selectedFiles() : QStringList();
            openPanelDidEnd(result == QDialog::Accepted, files.value(0));
        });
    }
    QString start = vb::root::hostPath(QStringLiteral("/Library/Desktop Pictures"));
    if (!QFileInfo(start).isDir()) start = vb::root::home();
    openPanel_->setDirectory(start);
    openPanel_->open();
}

// Checks the choice before anything is written: it must map to a Mac path under the root, decode
// as a picture and be a plain file. The plist and the copy then get the Mac path, while reading
// uses the host path.
void QxLoginSite::openPanelDidEnd(bool accepted, const QString& hostPath) {
    if (!accepted || hostPath.isEmpty()) return;
    const QString path = vb::ui::macPathInsideRoot(hostPath);
    if (path.isEmpty()) {
        showMessage(local("Optimizer-8-55"));
        return;
    }
    const QImage image = readPicture(vb::root::hostPath(path));
    if (image.isNull() || !QFileInfo(vb::root::hostPath(path)).isFile()) {
        showMessage(local("Optimizer-8-56"));
        return;
    }
    switch (versionCase()) {
    case SnowLeopard: {
        const QVariantMap before = loginPlist_;
        loginPlist_.insert(kPictureKey, path);
        if (savePlist(before)) setPicture(image);
        break;
    }
    case Early:
        if (prefenceManager_->coypFilePath(path, kAppKitBackground))
            setPicture(image);
        else
            showMessage(local("Optimizer-8-58"));
        break;
    case Artwork: changeArtwork(path, false, image); break;
    }
    // Sent whichever way the case went, and in the Artwork case without waiting for the worker.
    addUserExperienceInfo();
}

// Runs the change on a worker between the two waiting-view notifications. `shown` is the picture
// the page takes on success; for a restore it is the default picture and `path` is empty.
void QxLoginSite::changeArtwork(const QString& path, bool isReset, const QImage& shown) {
    userChangeBackImage_ = true;
    if (indicaotr_) indicaotr_->hide();
    post(kShowWaitingViewNotification);
    QPointer<QxLoginSite> self(this);
    // Copied here on the main thread, so the worker never reads the site's member.
    const std::function<bool(const QString&, bool)> change = changeBackground_;
    vb::dispatch::asyncGlobal([self, change, path, isReset, shown] {
        bool changed = false;
        bool raised = false;
        // An exception must not leave the worker's block, so it becomes a flag. `changed` stays
        // false then, and the main thread shows the failure message as well as disabling both
        // picture buttons.
        try {
            changed = change(path, isReset);
        } catch (const std::exception& e) {
            raised = true;
            vb::logAt(vb::LogLevel::Warning, kLog, "the login background change failed: %s", e.what());
        } catch (...) {
            raised = true;
            vb::logAt(vb::LogLevel::Warning, kLog, "the login background change failed");
        }
        vb::dispatch::asyncMain([self, changed, raised, shown] {
            if (!self) return;
            if (raised) {
                self->selectFileButton_->setEnabled(false);
                self->resetImageButton_->setEnabled(false);
            }
            if (changed)
                self->setPicture(shown);
            else
                self->showMessage(local("Optimizer-8-58"));
        });
        // Posted outside the main-thread block, so the waiting view is told to close after a
        // failure or when the site is gone.
        post(kHiddenWaitingViewNotification);
    });
}

// Reads the default picture first and changes nothing when it can't be read. After that it follows
// the same three cases as openPanelDidEnd.
void QxLoginSite::resetScreenImage() {
    const QString source = defaultPicture();
    const QImage picture = readPicture(source);
    if (picture.isNull()) return;
    switch (versionCase()) {
    case SnowLeopard: {
        const QVariantMap before = loginPlist_;
        loginPlist_.remove(kPictureKey);
        if (savePlist(before)) setPicture(picture);
        break;
    }
    case Early: {
        // The default copied into a file of this Mac first: the copy takes Mac paths.
        bool copied = false;
        // The folder has to exist before the temporary file is opened, since QTemporaryFile does
        // not create it.
        QDir().mkpath(vb::root::productFolder());
        QTemporaryFile staged(vb::root::productFolder() + QStringLiteral("/tmp_XXXXXX.png"));
        QFile in(source);
        if (staged.open() && in.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = in.readAll();
            // A short write fails the comparison. The flush puts the bytes on disk before the copy
            // opens the file by name, and the copy has to finish in this block because `staged`
            // deletes its file when it goes out of scope.
            if (staged.write(bytes) == bytes.size() && staged.flush())
                copied = prefenceManager_->coypFilePath(vb::root::macPath(staged.fileName()), kAppKitBackground);
        }
        if (copied)
            setPicture(picture);
        else
            showMessage(local("Optimizer-8-58"));
        break;
    }
    case Artwork: changeArtwork(QString(), true, picture); break;
    }
    addUserExperienceInfo();
}

// Both keys leave the dictionary before the picture is restored, so on 10.6 the write made there
// already lacks them. `before` is loaded again from the manager, since loginPlist_ no longer holds
// the old values to fall back on.
void QxLoginSite::resetSite(QObject*) {
    loginPlist_.remove(kPowerOffKey);
    loginPlist_.remove(kMessageKey);
    resetScreenImage();
    const QVariantMap before = prefenceManager_->loadSiteWithOptionType(QxOptionLoginWindow);
    // Not written: the page already shows the values kept, and a message.
    if (savePlist(before)) loadCurrentSite();
}

void QxLoginSite::addUserExperienceInfo() {
    if (sendUserAction_)
        sendUserAction_();
    else
        QxUserSystemClient::sharedManager()->sendUserAction(QxExperienceInfo::userActionExperience());
}
