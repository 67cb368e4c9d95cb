/*
 * Builds a fixed-size panel for one tool and runs its two exchangeable right-hand contents, the
 * description and a rating form. Construction creates every view, then fills them from the tool
 * and subscribes to its property changes, so later updates reach the fields one by one. A click on
 * send validates the mail address, stores it, posts the form and leaves the rest to
 * receivedAnswer, which unlocks the form, parses the XML reply and, on a true status, records the
 * tool and returns to the description. The post object marks a request in progress and must go
 * before the views its handler touches.
 */
#include "VelbrinTarvonZd/QxToolBox/QxToolBoxPopoverViewController.h"

#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <cmath>

#include "External/QxHeaderView/QxHeaderParts.h"
#include "QxBaseImageUtil/QxBaseImageUtil.h"
#include "QxBaseImageUtil/QxSizeTextField.h"
#include "QxController/QxButtonBase.h"
#include "QxController/QxScoreView.h"
#include "QxToolBox/QxBoxStoreManager.h"
#include "QxToolBox/QxTool.h"
#include "VelbrinTarvonZd/QxToolBox/QxToolBoxItem.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "outside/QxUtility/QxUserInfo.h"
#include "outside/QxUtility/QxWebService.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/ui/look.h"

#include "platform/defaults/keys.h"
namespace {

const QString kGradedTools = QStringLiteral("GradedTools");
// In points. The layout in loadView derives from this size once and is not recomputed, so a change
// here shifts whatever is measured from the top or right edge.
constexpr QSizeF kPanelSize{470, 300};
// Shared by the divider in PanelView and the column layout in loadView, which keeps the line
// between the two parts.
constexpr double kLeftWidth = 150;

QString text(const char* key) { return QXLOCALESTRING(QString::fromLatin1(key)); }

// The panel: white, a thin border, round corners.
class PanelView : public vb::ui::View {
public:
    using vb::ui::View::View;

protected:
    void drawRect(QPainter& painter, const QRectF&) override {
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-point inset centres the 1-wide pen inside the bounds; on the edge itself, half
        // of the border would be clipped away.
        const QRectF r = qtRect(bounds()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(r, 8, 8);
        painter.fillPath(path, Qt::white);
        painter.setPen(QPen(QColor(190, 198, 207), 1));
        painter.drawPath(path);
        painter.setPen(QPen(QColor(226, 230, 235), 1));
        // With the inset this gives x = 0.5 + 150 = 150.5, left of the right-hand content, which
        // starts at 160.
        const qreal x = r.left() + kLeftWidth;
        painter.drawLine(QPointF(x, r.top() + 16), QPointF(x, r.bottom() - 16));
    }
};

// A cross in a light circle, the panel's close mark.
QImage closeImage() {
    QImage image(QSize(40, 40), QImage::Format_ARGB32_Premultiplied);
    // Forty pixels at ratio 2 make a 20 by 20 drawing area, so the coordinates below are in points
    // and match the close button's frame.
    image.setDevicePixelRatio(2.0);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(230, 234, 239));
    p.drawEllipse(QRectF(1, 1, 18, 18));
    p.setPen(QPen(QColor(110, 118, 128), 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(6.5, 6.5), QPointF(13.5, 13.5));
    p.drawLine(QPointF(13.5, 6.5), QPointF(6.5, 13.5));
    return image;
}

// The background image is made for exactly this frame size, and `type` selects which one. The
// parent view owns the button; callers keep a plain pointer.
QxButtonBase* panelButton(vb::ui::View* parent, const QRectF& frame, int type, const QString& title) {
    auto* button = new QxButtonBase(frame, parent);
    button->setImage(QxBaseImageUtil::baseButtonImage(type, frame.size(), QString()));
    button->setTitle(title);
    button->setTitleColor(Qt::white);
    QFont font = vb::ui::look::font(12);
    font.setBold(true);
    button->setTitleFont(font);
    return button;
}

// The parent view owns the field. Text too long for the frame is truncated in its last visible
// line instead of making the field grow.
QxHeaderTextField* label(vb::ui::View* parent, const QRectF& frame, qreal size, const QColor& color,
                         bool bold = false) {
    auto* field = new QxHeaderTextField(frame, parent);
    QFont font = vb::ui::look::font(size);
    font.setBold(bold);
    field->setFont(font);
    field->setTextColor(color);
    field->setTruncatesLastVisibleLine(true);
    return field;
}

// A Qt widget placed in a view by a frame in the view's coordinates.
template <class Widget>
Widget* placed(vb::ui::View* parent, const QRectF& frame) {
    auto* widget = new Widget(parent);
    // Frames here count from the bottom, Qt's from the top, so the parent must already have its
    // final height. The description's frame, y 0 and height 204 in a view 280 high, lands at Qt y
    // = 280 - 204 = 76.
    widget->setGeometry(parent->qtRect(frame).toRect());
    return widget;
}

QString releaseText(const QDateTime& date) {
    if (!date.isValid()) return QString();
    // The offset can be a fixed text because the date is converted to UTC first; dropping the
    // conversion would mislabel local times.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

// The first `limit` characters, not splitting a character written as two.
QString cut(const QString& text, int limit) {
    if (text.size() <= limit) return text;
    // `limit` counts UTF-16 units and must be at least 1. With limit 1000 and a surrogate pair at
    // indexes 999 and 1000, the end moves back to 999, so the pair is dropped whole instead of
    // leaving half a character.
    int end = limit;
    if (text.at(end - 1).isHighSurrogate()) --end;
    return text.left(end);
}

}  // namespace

QxToolBoxPopoverViewController::QxToolBoxPopoverViewController(std::shared_ptr<QxTool> tool,
                                                               QxToolBoxPanelServices services, QObject* parent)
    : QObject(parent), tool_(std::move(tool)), services_(std::move(services)) {
    // All views exist once the constructor returns, so the accessors and actions can be used
    // straight away.
    loadView();
}

QxToolBoxPopoverViewController::~QxToolBoxPopoverViewController() {
    // Goes first because the request's handler uses this object and its views; left to member
    // destruction, it would outlive the views deleted below.
    post_.reset();
    // The content not on display has no parent, so deleting view_ would not reach it. The
    // displayed one has a parent and goes with the view tree.
    if (descriptionContentView_ && !descriptionContentView_->parent()) delete descriptionContentView_.data();
    if (gradeContentView_ && !gradeContentView_->parent()) delete gradeContentView_.data();
    // The guarded pointer is null if a parent widget has already deleted the panel, and deleting
    // null does nothing.
    delete view_.data();
}

vb::UserDefaults& QxToolBoxPopoverViewController::defaults() const {
    return services_.defaults ? *services_.defaults : vb::UserDefaults::standard();
}

QxBoxStoreManager& QxToolBoxPopoverViewController::store() const {
    return services_.store ? *services_.store : *QxBoxStoreManager::sharedManager();
}

void QxToolBoxPopoverViewController::loadView() {
    const double w = kPanelSize.width(), h = kPanelSize.height();
    // Made without a parent: the caller places it in a page, and the destructor deletes it if it
    // still exists then.
    view_ = new PanelView(QRectF(QPointF(0, 0), kPanelSize), nullptr);

    // Left: the tool and its buttons.
    iconView_ = new QxHeaderImageView(QRectF(35, h - 106, 80, 80), view_);
    iconView_->setScaling(QxHeaderImageView::ProportionallyUpOrDown);
    nameField_ = label(view_, QRectF(10, h - 132, kLeftWidth - 20, 20), 14, QColor(40, 40, 40), true);
    nameField_->setAlignment(vb::ui::AttributedString::Center);
    scoreView_ = new QxScoreView(QRectF(30, h - 158, 90, 18), view_);
    // The title stays empty until awakeFromNib knows whether the tool is installed.
    installButton_ = panelButton(view_, QRectF(25, 70, 100, 30), 2, QString());
    installButton_->setAction([this](QxButtonBase*) { installClick(); });
    scoreButton_ = panelButton(view_, QRectF(25, 30, 100, 30), 3, text("ToolBoxPanel-Rate"));
    scoreButton_->setAction([this](QxButtonBase*) { gradeClick(); });
    closeButton_ = new QxButtonBase(QRectF(w - 30, h - 30, 20, 20), view_);
    closeButton_->setImage(closeImage());
    closeButton_->setAction([this](QxButtonBase*) { closeClick(); });

    // The width is 470 - 150 - 40 = 280, from x 160 to 440, so the content ends where the close
    // button begins.
    rightView_ = new vb::ui::View(QRectF(kLeftWidth + 10, 10, w - kLeftWidth - 40, h - 20), view_);
    const QRectF content = rightView_->bounds();
    const double cw = content.width(), ch = content.height();

    // The description.
    descriptionContentView_ = new vb::ui::View(content, nullptr);
    const QColor grey(120, 120, 120), dark(60, 60, 60);
    auto* versionTitle = label(descriptionContentView_, QRectF(0, ch - 26, 80, 18), 11, grey);
    versionTitle->setStringValue(text("ToolBoxPanel-Version"));
    versionField_ = label(descriptionContentView_, QRectF(80, ch - 26, cw - 80, 18), 11, dark);
    auto* sizeTitle = label(descriptionContentView_, QRectF(0, ch - 46, 80, 18), 11, grey);
    sizeTitle->setStringValue(text("ToolBoxPanel-Size"));
    sizeField_ = new QxSizeTextField(QRectF(82, ch - 46, cw - 82, 18), descriptionContentView_);
    sizeField_->setTextColor(dark);
    sizeField_->setFont(vb::ui::look::font(11));
    auto* dateTitle = label(descriptionContentView_, QRectF(0, ch - 66, 80, 18), 11, grey);
    dateTitle->setStringValue(text("ToolBoxPanel-Date"));
    dateField_ = label(descriptionContentView_, QRectF(80, ch - 66, cw - 80, 18), 11, dark);
    // The height of ch - 76 = 204 leaves a gap of 10 below the date row, which starts at 214.
    descriptionView_ = placed<QPlainTextEdit>(descriptionContentView_, QRectF(0, 0, cw, ch - 76));
    descriptionView_->setReadOnly(true);
    descriptionView_->setFrameShape(QFrame::NoFrame);
    descriptionView_->setFont(vb::ui::look::font(12));
    descriptionView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // The rating form.
    gradeContentView_ = new vb::ui::View(content, nullptr);
    auto* scoreTitle = label(gradeContentView_, QRectF(0, ch - 26, 80, 18), 11, grey);
    scoreTitle->setStringValue(text("ToolBoxPanel-Score"));
    gradeScoreView_ = new QxScoreView(QRectF(80, ch - 27, 90, 18), gradeContentView_);
    auto* mailTitle = label(gradeContentView_, QRectF(0, ch - 52, 80, 18), 11, grey);
    mailTitle->setStringValue(text("ToolBoxPanel-Mail"));
    emailField_ = placed<QLineEdit>(gradeContentView_, QRectF(80, ch - 56, cw - 80, 24));
    auto* commentTitle = label(gradeContentView_, QRectF(0, ch - 80, 80, 18), 11, grey);
    commentTitle->setStringValue(text("ToolBoxPanel-Comment"));
    // Spans y 74 to 194, between the result line, which ends at 66, and the comment title at 200.
    contentField_ = placed<QPlainTextEdit>(gradeContentView_, QRectF(0, 74, cw, ch - 160));
    contentField_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    gradeResultField_ = label(gradeContentView_, QRectF(0, 44, cw, 22), 11, QColor(200, 60, 50));
    gradeResultField_->setHidden(true);
    gradeLoadingView_ = new QxHeaderSpinner(QRectF(cw - 196, 9, 16, 16), gradeContentView_);
    gradeLoadingView_->setHidden(true);
    gradeBackButton_ = panelButton(gradeContentView_, QRectF(cw - 172, 2, 80, 30), 1, text("ToolBoxPanel-Back"));
    gradeBackButton_->setAction([this](QxButtonBase*) { gradeBackClick(); });
    gradeOKButton_ = panelButton(gradeContentView_, QRectF(cw - 82, 2, 80, 30), 2, text("ToolBoxPanel-Send"));
    gradeOKButton_->setAction([this](QxButtonBase*) { gradeOKClick(); });

    // Must come last, as it fills and connects fields created above.
    awakeFromNib();
}

void QxToolBoxPopoverViewController::awakeFromNib() {
    iconView_->setImage(tool_->icon());
    for (QxScoreView* score : {scoreView_, gradeScoreView_}) {
        score->setBgImg(QxToolBoxItem::image(QStringLiteral("poor")));
        score->setShowImg(QxToolBoxItem::image(QStringLiteral("good")));
    }
    // Only the form's score takes input; the one in the left column just displays the tool's
    // score.
    gradeScoreView_->setCanTouch(true);
    // The form starts at full score, so sending it untouched reports 10.
    gradeScoreView_->setProgress(1.0);
    showContent(descriptionContentView_);
    bindUI();
    QPalette palette = descriptionView_->palette();
    palette.setColor(QPalette::Text, QColor(60, 60, 60));
    descriptionView_->setPalette(palette);
    // Read once at loading. bindUI does not follow this property, so the install button's title
    // and the rating button's visibility stay as set here while the panel is open.
    const bool installed = tool_->installed();
    scoreButton_->setHidden(!installed);
    installButton_->setTitle(text(installed ? "ToolBox-1-8" : "ToolBox-1-12"));
}

void QxToolBoxPopoverViewController::bindUI() {
    // An empty key refreshes every field, a property name only its own, and an unknown name
    // nothing. One function thus serves both the first fill and later changes.
    auto show = [this](const QString& key) {
        if (key.isEmpty() || key == QLatin1String("icon")) iconView_->setImage(tool_->icon());
        if (key.isEmpty() || key == QLatin1String("descriptionStr"))
            descriptionView_->setPlainText(tool_->descriptionStr());
        if (key.isEmpty() || key == QLatin1String("name")) nameField_->setStringValue(tool_->name());
        // An unknown size is passed as an invalid variant, which keeps it distinct from a size of
        // 0.
        if (key.isEmpty() || key == QLatin1String("fileSize"))
            sizeField_->setSize(tool_->fileSize() ? QVariant::fromValue<quint64>(quint64(*tool_->fileSize()))
                                                  : QVariant());
        if (key.isEmpty() || key == QLatin1String("latestVersion"))
            versionField_->setStringValue(tool_->latestVersion());
        if (key.isEmpty() || key == QLatin1String("releaseDate"))
            dateField_->setStringValue(releaseText(tool_->releaseDate()));
        if (key.isEmpty() || key == QLatin1String("score")) scoreView_->setProgress(tool_->score());
    };
    show(QString());
    // With `this` as context, Qt drops the connection when the controller is destroyed, even if
    // others still hold the tool.
    connect(tool_.get(), &QxTool::propertyChanged, this, show);
}

// Detaches the other content before attaching the requested one, so rightView_ holds one at a
// time. `content` must not be null; asking for the content already shown changes nothing.
void QxToolBoxPopoverViewController::showContent(vb::ui::View* content) {
    for (vb::ui::View* other : {descriptionContentView_.data(), gradeContentView_.data()})
        if (other && other != content && other->superview() == rightView_) {
            other->removeFromSuperview();
            other->hide();
        }
    // Qt hides a widget when its parent changes, so show() is needed at each switch. The frame is
    // set first so that the content appears in its place.
    if (content->superview() != rightView_) {
        rightView_->addSubview(content);
        content->setFrame(rightView_->bounds());
        content->show();
    }
}

bool QxToolBoxPopoverViewController::isShowingGrade() const {
    return gradeContentView_ && gradeContentView_->superview() == rightView_;
}

// Checks the installed state at the moment of the click, not the one behind the button's title.
void QxToolBoxPopoverViewController::installClick() {
    if (tool_->installed())
        tool_->uninstall();
    else
        tool_->startDownload();
    // Runs last because the block is expected to take the panel down; nothing after it may rely on
    // the panel.
    if (closeBlcok_) closeBlcok_();
}

void QxToolBoxPopoverViewController::closeClick() {
    if (closeBlcok_) closeBlcok_();
}

void QxToolBoxPopoverViewController::gradeClick() {
    // A stored address replaces what the field holds; without one, the typed text stays. Comment
    // and score are left as they were.
    const QString mail = defaults().stringForKey(QxKey::kQxFeedBackInstallMail);
    if (!mail.isEmpty()) emailField_->setText(mail);
    showContent(gradeContentView_);
}

void QxToolBoxPopoverViewController::gradeBackClick() { showContent(descriptionContentView_); }

// The whole text must match, so surrounding spaces or an empty text fail. The part after the last
// dot needs 2 to 4 letters or digits: "info" passes, "museum" does not.
bool QxToolBoxPopoverViewController::isEmailAdress(const QString& text) {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z0-9]{2,4}")));
    return pattern.match(text).hasMatch();
}

void QxToolBoxPopoverViewController::gradeOKClick() {
    const QString mail = emailField_->text();
    const QString comment = cut(contentField_->toPlainText(), kMaxComment);
    // Leaves before anything is stored, locked or sent, so the user can correct the address and
    // press send again.
    if (!isEmailAdress(mail)) {
        gradeResultField_->setHidden(false);
        gradeResultField_->setStringValue(text("ToolBox-1-15"));
        emailField_->setFocus();
        return;
    }
    // Blocks a second click while a request is out, since a new post_ would replace the running
    // one. receivedAnswer enables the button again.
    gradeOKButton_->setEnabled(false);
    gradeLoadingView_->setHidden(false);
    gradeLoadingView_->startAnimation();
    // Clears the message of an earlier try; an answer that brings no message then leaves the line
    // blank.
    gradeResultField_->setStringValue(QString());
    // Stored before sending, so the address is remembered even if the request fails.
    defaults().setObject(mail, QxKey::kQxFeedBackInstallMail);
    defaults().synchronize();

    // The score is rounded to three decimals: a progress of 0.876543 becomes 8.76543, then 8765
    // after scaling and rounding, and is sent as 8.765.
    QVariantMap fields{{QStringLiteral("bundle"), tool_->bundleID()},
                       {QStringLiteral("version"), tool_->version()},
                       {QStringLiteral("score"), std::round(gradeScoreView_->progress() * 10 * 1000) / 1000},
                       {QStringLiteral("mail"), mail},
                       {QStringLiteral("content"), comment}};
    // The injected function takes precedence over the system's value. An empty serial leaves the
    // field out of the form instead of sending it blank.
    const QString serial = services_.serialNumber ? services_.serialNumber() : QxUserSystemHepler::serialNumber();
    if (!serial.isEmpty()) fields.insert(QStringLiteral("seria_number"), serial);
    post_ = std::make_unique<QxPostWebService>();
    post_->setUrl(QxGlobalManager::sharedManager()->urlToolBoxComment());
    post_->setPostDic(fields);
    // The handler may use `this` because post_ belongs to this object and is reset first in its
    // destructor.
    post_->startWithHandler([this](QxWebService*, const vb::Error* error, const QByteArray& data) {
        // The error only reaches the log; what the user sees depends on whether data came with it.
        if (error) vb::log("rating not sent: %s", qPrintable(error->text()));
        receivedAnswer(data);
    });
}

// Releasing post_ makes isSending() false at once, while the object itself lives until the queued
// call, because its handler is still on the stack here.
void QxToolBoxPopoverViewController::receivedAnswer(const QByteArray& data) {
    // The service is done with its request; it goes once this handler returns.
    if (post_)
        QMetaObject::invokeMethod(
            this, [done = post_.release()] { delete done; }, Qt::QueuedConnection);
    // The form is unlocked before the answer is judged, so each exit below allows another try.
    gradeOKButton_->setEnabled(true);
    gradeResultField_->setHidden(false);
    gradeLoadingView_->setHidden(true);
    gradeLoadingView_->stopAnimation();
    // No value means no usable answer and shows the general failure text. An empty map is
    // different: it shows no message, and its missing status counts as false.
    const std::optional<QVariantMap> answer = data.isNull() ? std::nullopt : analyzeXML(data);
    if (!answer) {
        gradeResultField_->setStringValue(text("ToolBox-1-14"));
        return;
    }
    if (answer->contains(QStringLiteral("msg")))
        gradeResultField_->setStringValue(answer->value(QStringLiteral("msg")).toString());
    // A missing status converts to an empty text, which boolValue takes as false, so the form
    // stays open.
    if (boolValue(answer->value(QStringLiteral("status")).toString())) {
        // The stored map is read, extended and written back whole, which keeps the entries of
        // other tools. Rating the same tool again just overwrites its entry.
        QVariantMap graded = store().dataFromKey(kGradedTools).toMap();
        graded.insert(tool_->bundleID(), true);
        store().storeData(graded, kGradedTools);
        gradeBackClick();
    }
}

// Collects the first status, msg and notice found directly under the root element. The caller must
// tell no value from an empty map, as they lead to different messages.
std::optional<QVariantMap> QxToolBoxPopoverViewController::analyzeXML(const QByteArray& data) {
    if (data.isNull()) return std::nullopt;
    QVariantMap answer;
    if (data.size() > kMaxAnswer) return answer;  // not read: an answer without status or message
    // Stateless makes a sequence cut off at the end of the data an error; otherwise the decoder
    // would hold it back, waiting for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(data);
    // Checked after the text is built, because the decoding happens in the conversion to QString.
    if (decoder.hasError()) return std::nullopt;
    QXmlStreamReader reader(text);
    QString status, msg, notice;
    bool haveStatus = false, haveMsg = false, haveNotice = false;
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // Stops at the document type, before any element that could use entities declared in it is
        // read.
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference) return QVariantMap();
        if (token == QXmlStreamReader::EndElement) {
            --depth;
            continue;
        }
        if (token != QXmlStreamReader::StartElement) continue;
        ++depth;
        // The root has depth 1 and its children depth 2. A status nested deeper, at depth 3, is
        // ignored.
        if (depth != 2) continue;
        const auto name = reader.name();
        QString* slot = nullptr;
        bool* seen = nullptr;
        if (name == QLatin1String("status"))
            slot = &status, seen = &haveStatus;
        else if (name == QLatin1String("msg"))
            slot = &msg, seen = &haveMsg;
        else if (name == QLatin1String("notice"))
            slot = &notice, seen = &haveNotice;
        // The first occurrence wins. Skipped elements are walked through normally, and their end
        // tokens bring the depth back down.
        if (!slot || *seen) continue;
        *slot = reader.readElementText(QXmlStreamReader::IncludeChildElements);
        *seen = true;
        --depth;  // readElementText consumed the end of the element
    }
    // Values already read are discarded if the document turns out malformed, so a truncated answer
    // cannot count as a success.
    if (reader.hasError()) return QVariantMap();
    // The flags separate an element that is present but empty from one that is absent; only the
    // former gets a key.
    if (haveStatus) answer.insert(QStringLiteral("status"), status);
    if (haveMsg) answer.insert(QStringLiteral("msg"), msg);
    // Must follow the msg insertion, since the later insert under the same key replaces the
    // earlier value.
    if (haveNotice) answer.insert(QStringLiteral("msg"), notice);
    return answer;
}

// Decides by the first significant character: "yes" and "True" are true, "no" and an empty text
// false. For " +007" it skips the space, the sign and the zeros and finds 7, so true. Only the
// whole part counts: "0.5" stops at the dot and is false.
bool QxToolBoxPopoverViewController::boolValue(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace()) ++i;
    if (i == text.size()) return false;
    const QChar first = text.at(i);
    if (first == u'Y' || first == u'y' || first == u'T' || first == u't') return true;
    if (first == u'+' || first == u'-') ++i;
    while (i < text.size() && text.at(i) == u'0') ++i;
    // The bounds check covers texts such as "000" or "-", where nothing is left after the
    // skipping.
    return i < text.size() && text.at(i) >= u'1' && text.at(i) <= u'9';
}
