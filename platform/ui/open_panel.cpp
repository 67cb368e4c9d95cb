/*
 * Embeds Qt's file dialog in one of the kit's windows and lets a choice through only when each
 * chosen item maps to a Mac path under the system root. beginSheetModalForWindow() copies the
 * stored settings into the dialog and starts a run. The dialog's accept() then hands the selected
 * host paths to choose(), which either fills paths_ or shows the hint and leaves the dialog open.
 * Closing the dialog leads to finish(), which takes the panel down and so brings the result to the
 * handler. Drops go through the same path check without a panel.
 */
#include "platform/ui/open_panel.h"

#include "platform/files/canonical_path.h"
#include "platform/files/rootpath.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

namespace vb::ui {

QString macPathInsideRoot(const QString& hostPath) {
    if (hostPath.isEmpty()) return QString();
    // cleanPath() folds dots as text before the mapping, so /a/b/../c is checked as /a/c.
    const QString mac = vb::root::macPath(QDir::cleanPath(QFileInfo(hostPath).absoluteFilePath()));
    if (mac.isEmpty()) return QString();
    const auto real = vb::root::canonicalPath(mac);
    if (!real || !real->exists) return QString();
    if (real->isSymLink) {
        // Where the link itself leads must lie inside the root too.
        const QString target = QFileInfo(real->hostPath).canonicalFilePath();
        // canonicalFilePath() is empty for a link whose target is missing, so a dangling link is
        // refused.
        if (target.isEmpty()) return QString();
        // Resolved as well, because the target is free of links and can only be compared with a
        // root that is too.
        const QString rootReal = QFileInfo(vb::root::hostPath(QStringLiteral("/"))).canonicalFilePath();
        // The added slash keeps siblings out: with the root at /srv/mac, /srv/mac2/x does not
        // start with /srv/mac/. A root of / holds everything and skips the test, since the prefix
        // would become two slashes.
        if (rootReal != QLatin1String("/") && target != rootReal && !target.startsWith(rootReal + u'/'))
            return QString();
    }
    return real->macPath;
}

QStringList macPathsFromDrop(const QMimeData* data) {
    QStringList paths;
    if (!data) return paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        const QString mac = macPathInsideRoot(url.toLocalFile());
        if (!mac.isEmpty()) paths << mac;
    }
    return paths;
}

// Qt's file dialog, embedded in the panel, whose choice the panel checks.
class OpenPanel::Dialog : public QFileDialog {
public:
    Dialog(OpenPanel* panel, QWidget* parent) : QFileDialog(parent), panel_(panel) {}
    // Runs for the choose button. It settles which items count as chosen and closes the dialog
    // only after choose() agrees.
    void accept() override {
        QStringList chosen = selectedFiles();
        if (chosen.isEmpty() && panel_->canChooseDirectories_ && !panel_->canChooseFiles_)
            chosen << directory().absolutePath();  // nothing selected: the folder shown
        if (chosen.isEmpty()) return;
        // Typed places add to what was selected before: one item means the last.
        if (!panel_->allowsMultiple_) chosen = QStringList{chosen.last()};
        const bool anyFolder =
            std::any_of(chosen.begin(), chosen.end(), [](const QString& p) { return QFileInfo(p).isDir(); });
        if (anyFolder && !panel_->canChooseDirectories_) {
            QFileDialog::accept();  // steps into the folder
            return;
        }
        if (panel_->choose(chosen)) {
            // QDialog's accept closes with Accepted. QFileDialog's own would step into a chosen
            // folder instead, as the file mode set for a run is always one for existing files.
            QDialog::accept();
            return;
        }
        // A refused choice is not kept for the next one; the typed name stays.
        const QString typed = lineEdit() ? lineEdit()->text() : QString();
        // The typed name is read before this, since a change of selection can rewrite the name
        // field.
        if (auto* list = findChild<QAbstractItemView*>(QStringLiteral("listView")))
            if (list->selectionModel()) list->selectionModel()->clearSelection();
        if (lineEdit()) lineEdit()->setText(typed);
    }

private:
    // Found by the object name Qt gives the field inside its dialog; callers check for null.
    QLineEdit* lineEdit() const { return findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }

    OpenPanel* panel_;
};

// Only panels made here delete themselves, and only at the end of a run; one built with the
// constructor can be run again.
OpenPanel* OpenPanel::openPanel() {
    auto* panel = new OpenPanel();
    panel->deleteAfterUse_ = true;
    return panel;
}

OpenPanel::OpenPanel(QWidget* parent) : Window(QRectF(0, 0, 640, 420), BorderlessWindowMask, parent) {
    dialog_ = new Dialog(this, contentView());
    // Drops the dialog's window flag, so that it sits inside the content view as a plain child.
    dialog_->setWindowFlags(Qt::Widget);
    // A native dialog would have no Qt layout to hold the hint and no widgets for accept() to
    // find.
    dialog_->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog_->setSizeGripEnabled(false);
    hint_ = new QLabel(dialog_);
    hint_->setObjectName(QStringLiteral("outsideRootHint"));
    hint_->setWordWrap(false);
    hint_->setTextFormat(Qt::PlainText);
    hint_->hide();
    if (auto* grid = qobject_cast<QGridLayout*>(dialog_->layout()))
        grid->addWidget(hint_, grid->rowCount(), 0, 1, grid->columnCount());
    connect(dialog_, &QDialog::finished, this,
            [this](int result) { finish(result == QDialog::Accepted ? ModalResponseOK : ModalResponseCancel); });
}

OpenPanel::~OpenPanel() = default;

QFileDialog* OpenPanel::dialog() const { return dialog_; }

void OpenPanel::setMinSize(const QSizeF& size) { setMinimumSize(size.toSize()); }
void OpenPanel::setMaxSize(const QSizeF& size) { setMaximumSize(size.toSize()); }

// The dialog is in no layout of the panel, so its geometry follows the content view by hand.
void OpenPanel::resizeEvent(QResizeEvent* event) {
    Window::resizeEvent(event);
    dialog_->setGeometry(contentView()->rect());
}

// All or nothing: the first item with a problem sets the hint and returns false with paths_
// untouched.
bool OpenPanel::choose(const QStringList& hostPaths) {
    QStringList macs;
    for (const QString& host : hostPaths) {
        const QFileInfo info(host);
        const QString mac = macPathInsideRoot(host);
        QString problem;
        // A dangling link has exists() false but isSymLink() true, so it is not called missing
        // here and goes on to the later checks.
        if (!info.exists() && !info.isSymLink())
            problem = QStringLiteral("“%1” does not exist.");
        else if (info.isDir() ? !canChooseDirectories_ : !canChooseFiles_)
            problem = info.isDir() ? QStringLiteral("“%1” is a folder; choose a file.")
                                   : QStringLiteral("“%1” is a file; choose a folder.");
        else if (mac.isEmpty())
            problem = QStringLiteral("“%1” lies outside this Mac's system root and cannot be chosen.");
        if (!problem.isEmpty()) {
            // A path such as / has no file name, so the whole path is shown.
            hint_->setText(problem.arg(info.fileName().isEmpty() ? host : info.fileName()));
            hint_->show();
            return false;
        }
        macs << mac;
    }
    hint_->hide();
    paths_ = macs;
    return true;
}

void OpenPanel::beginSheetModalForWindow(Window* window, std::function<void(int)> handler) {
    paths_.clear();
    hint_->hide();
    // The mode asks for files even when folders may be chosen; accept() and choose() decide on the
    // kind.
    if (allowsMultiple_)
        dialog_->setFileMode(QFileDialog::ExistingFiles);
    else
        dialog_->setFileMode(QFileDialog::ExistingFile);
    dialog_->setOption(QFileDialog::ShowDirsOnly, canChooseDirectories_ && !canChooseFiles_);
    dialog_->setOption(QFileDialog::ReadOnly, !canCreateDirectories_);
    dialog_->setLabelText(QFileDialog::Accept, prompt_.isEmpty() ? QStringLiteral("Open") : prompt_);
    const QString start = vb::root::hostPath(directory_.isEmpty() ? vb::root::macHome() : directory_);
    // Falls back to the root folder when the start folder is not there.
    dialog_->setDirectory(QFileInfo(start).isDir() ? start : vb::root::hostPath(QStringLiteral("/")));
    dialog_->setSidebarUrls(
        {QUrl::fromLocalFile(vb::root::home()), QUrl::fromLocalFile(vb::root::hostPath(QStringLiteral("/")))});
    dialog_->setGeometry(contentView()->rect());
    dialog_->show();
    handler_ = std::move(handler);
    running_ = true;
    if (window) {
        window->beginSheet(this, [this](int result) {
            // Moved out before the call, so a handler that begins another run can store its own.
            if (auto run = std::move(handler_)) run(result);
        });
    } else {
        makeKeyAndOrderFront();
    }
}

void OpenPanel::finish(int result) {
    // Cleared at once below, so a second finished signal while the panel closes does nothing.
    if (!running_) return;
    running_ = false;
    if (result != ModalResponseOK) paths_.clear();
    if (Window* parent = sheetParent()) {
        parent->endSheet(this, result);
    } else {
        orderOut();
        if (auto run = std::move(handler_)) run(result);
    }
    // Deferred, because this runs inside a signal of the panel's own dialog.
    if (deleteAfterUse_) deleteLater();
}

}  // namespace vb::ui
