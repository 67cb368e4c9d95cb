#pragma once
// The panel the toolbox page lays over its tiles for one tool: icon, name,
// average score, size, version, release date and description; a button that
// installs the tool (or uninstalls an installed one) and closes the panel;
// and, for an installed tool, a rating form that sends a score, a mail
// address and a comment to the maker's rating service.
//
//   auto* panel = new QxToolBoxPopoverViewController(tool, services, page);
//   panel->setCloseBlock([=] { ...; panel->view()->removeFromSuperview(); panel->deleteLater(); });
//   pageView->addSubview(panel->view());
//
// The rating request is a form POST to the address "urlToolBoxComment":
// "bundle", "version", "score" (0 to 10: the form's score times ten), "mail",
// "content" (the comment, at most 1000 characters: a longer one is cut to its
// first 1000) and "seria_number" when the machine tells its serial number. An
// answer whose "status" is true records the tool under "GradedTools" in the
// toolbox's store and goes back to the description. The mail address sent is
// kept under "kQxFeedBackInstallMail" and fills the form the next time.
//
// The answer is read without a document type or outside entities, at most
// 64 KiB; data that is not UTF-8 counts as no answer.
//
// Main thread only (the post service answers there). Closing the panel ends a
// request on its way.

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include "platform/ui/view.h"

class QLineEdit;
class QPlainTextEdit;
class QxBoxStoreManager;
class QxButtonBase;
class QxHeaderImageView;
class QxHeaderSpinner;
class QxHeaderTextField;
class QxPostWebService;
class QxScoreView;
class QxSizeTextField;
class QxTool;
namespace vb {
class UserDefaults;
}

// What the panel works with; a null member means the process's own.
struct QxToolBoxPanelServices {
    QxBoxStoreManager* store = nullptr;    // QxBoxStoreManager::sharedManager()
    vb::UserDefaults* defaults = nullptr;  // the standard defaults
    // The machine's serial number, or a null text (QxUserSystemHepler::serialNumber).
    std::function<QString()> serialNumber;
};

class QxToolBoxPopoverViewController : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxComment = 1000;
    static constexpr qsizetype kMaxAnswer = 64 * 1024;

    QxToolBoxPopoverViewController(std::shared_ptr<QxTool> tool, QxToolBoxPanelServices services = {},
                                   QObject* parent = nullptr);
    ~QxToolBoxPopoverViewController() override;

    std::shared_ptr<QxTool> tool() const { return tool_; }
    void setCloseBlock(std::function<void()> block) { closeBlcok_ = std::move(block); }

    vb::ui::View* view() const { return view_; }

    // The actions.
    void installClick();
    void closeClick();
    void gradeClick();
    void gradeBackClick();
    void gradeOKClick();

    // The whole text is a mail address.
    static bool isEmailAdress(const QString& text);
    // The answer's "status" and "msg" ("notice" replacing "msg"); nothing for
    // no data or data that is not UTF-8; an empty answer for anything that is
    // not such a document.
    static std::optional<QVariantMap> analyzeXML(const QByteArray& data);
    // The text's truth as a flag of an answer: "true", "yes", a non-zero number.
    static bool boolValue(const QString& text);

    QxHeaderImageView* iconView() const { return iconView_; }
    QxHeaderTextField* nameField() const { return nameField_; }
    QxHeaderTextField* versionField() const { return versionField_; }
    QxHeaderTextField* dateField() const { return dateField_; }
    QxSizeTextField* sizeField() const { return sizeField_; }
    QxScoreView* scoreView() const { return scoreView_; }
    QPlainTextEdit* descriptionView() const { return descriptionView_; }
    QxButtonBase* installButton() const { return installButton_; }
    QxButtonBase* scoreButton() const { return scoreButton_; }
    QxButtonBase* closeButton() const { return closeButton_; }
    vb::ui::View* rightView() const { return rightView_; }
    vb::ui::View* descriptionContentView() const { return descriptionContentView_; }
    vb::ui::View* gradeContentView() const { return gradeContentView_; }
    QxScoreView* gradeScoreView() const { return gradeScoreView_; }
    QLineEdit* emailField() const { return emailField_; }
    QPlainTextEdit* contentField() const { return contentField_; }
    QxButtonBase* gradeOKButton() const { return gradeOKButton_; }
    QxButtonBase* gradeBackButton() const { return gradeBackButton_; }
    QxHeaderSpinner* gradeLoadingView() const { return gradeLoadingView_; }
    QxHeaderTextField* gradeResultField() const { return gradeResultField_; }
    // The form is in the right part.
    bool isShowingGrade() const;
    // A rating request is on its way.
    bool isSending() const { return post_ != nullptr; }

private:
    void loadView();
    void awakeFromNib();
    void bindUI();
    void showContent(vb::ui::View* content);
    void receivedAnswer(const QByteArray& data);
    vb::UserDefaults& defaults() const;
    QxBoxStoreManager& store() const;

    std::shared_ptr<QxTool> tool_;
    QxToolBoxPanelServices services_;
    std::function<void()> closeBlcok_;
    std::unique_ptr<QxPostWebService> post_;

    QPointer<vb::ui::View> view_;
    QxHeaderImageView* iconView_ = nullptr;
    QxHeaderTextField *nameField_ = nullptr, *versionField_ = nullptr, *dateField_ = nullptr;
    QxSizeTextField* sizeField_ = nullptr;
    QxScoreView* scoreView_ = nullptr;
    QPlainTextEdit* descriptionView_ = nullptr;
    QxButtonBase *installButton_ = nullptr, *scoreButton_ = nullptr, *closeButton_ = nullptr;
    QPointer<vb::ui::View> rightView_, descriptionContentView_, gradeContentView_;
    QxScoreView* gradeScoreView_ = nullptr;
    QLineEdit* emailField_ = nullptr;
    QPlainTextEdit* contentField_ = nullptr;
    QxButtonBase *gradeOKButton_ = nullptr, *gradeBackButton_ = nullptr;
    QxHeaderSpinner* gradeLoadingView_ = nullptr;
    QxHeaderTextField* gradeResultField_ = nullptr;
};
