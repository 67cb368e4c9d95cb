#pragma once
// The open panel, as a sheet on one of the kit's windows, and the file names
// of a drop: both answer Mac paths, and only paths inside the system root.
//
//   auto* panel = vb::ui::OpenPanel::openPanel();
//   panel->setCanChooseDirectories(true);
//   panel->setCanChooseFiles(false);
//   panel->setAllowsMultipleSelection(true);
//   panel->beginSheetModalForWindow(window, [panel](int result) {
//       if (result == vb::ui::ModalResponseOK) add(panel->paths());
//   });
//
// The panel is Qt's own file dialog (never the desktop's), window-modal on the
// window it hangs from, starting in the user's Mac home under the root. An
// item outside the root (or a link that leads out of it) cannot be chosen:
// the panel stays open and says so in one line under its buttons.

#include "platform_ui_export.h"

#include "platform/ui/window.h"

#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>

class QFileDialog;
class QLabel;
class QMimeData;

namespace vb::ui {

class PLATFORM_UI_EXPORT OpenPanel : public Window {
    Q_OBJECT
public:
    // A new panel that deletes itself once its completion has run.
    static OpenPanel* openPanel();
    explicit OpenPanel(QWidget* parent = nullptr);
    ~OpenPanel() override;

    // Mac defaults: files, not folders, one at a time, folders may be made.
    void setCanChooseFiles(bool can) { canChooseFiles_ = can; }
    bool canChooseFiles() const { return canChooseFiles_; }
    void setCanChooseDirectories(bool can) { canChooseDirectories_ = can; }
    bool canChooseDirectories() const { return canChooseDirectories_; }
    void setAllowsMultipleSelection(bool allows) { allowsMultiple_ = allows; }
    bool allowsMultipleSelection() const { return allowsMultiple_; }
    void setCanCreateDirectories(bool can) { canCreateDirectories_ = can; }
    bool canCreateDirectories() const { return canCreateDirectories_; }
    // The face of the choose button ("Open" when empty).
    void setPrompt(const QString& prompt) { prompt_ = prompt; }
    QString prompt() const { return prompt_; }
    // Sizes of the panel (points); equal to its frame size they fix it.
    void setMinSize(const QSizeF& size);
    void setMaxSize(const QSizeF& size);
    // The Mac folder it starts in; the user's Mac home by default.
    void setDirectory(const QString& macPath) { directory_ = macPath; }

    // Shows the panel as a sheet on `window` (on its own without one); the
    // handler gets ModalResponseOK or ModalResponseCancel.
    void beginSheetModalForWindow(Window* window, std::function<void(int result)> handler);

    // The chosen items as Mac paths, in the order chosen (the Mac panel's
    // URLs); empty unless the panel ended with OK.
    QStringList paths() const { return paths_; }

    // Its own widgets, for tests and for callers that dress it.
    QFileDialog* dialog() const;
    QLabel* hintLabel() const { return hint_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Dialog;
    friend class Dialog;
    bool choose(const QStringList& hostPaths);
    void finish(int result);

    bool canChooseFiles_ = true;
    bool canChooseDirectories_ = false;
    bool allowsMultiple_ = false;
    bool canCreateDirectories_ = true;
    bool deleteAfterUse_ = false;
    bool running_ = false;
    QString prompt_;
    QString directory_;
    QStringList paths_;
    Dialog* dialog_ = nullptr;
    QLabel* hint_ = nullptr;
    std::function<void(int)> handler_;
};

// The Mac path of a host path that lies inside the system root (following
// its links); empty for anything outside it or missing.
PLATFORM_UI_EXPORT QString macPathInsideRoot(const QString& hostPath);

// The dropped local files and folders as Mac paths, in drop order; URLs that
// are not local files, missing items and items outside the root are left out.
PLATFORM_UI_EXPORT QStringList macPathsFromDrop(const QMimeData* data);

}  // namespace vb::ui
