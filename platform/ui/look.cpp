/*
 * Supplies the views' font and colours and makes them the application's defaults. font() and
 * color() are the single source: install() builds the application font and palette from them, and
 * prepareFonts() goes through the same font() so that it warms up the fonts the views will ask
 * for. install() needs the application object to exist already if it is to set more than the
 * family substitutions.
 */
#include "platform/ui/look.h"
#include "platform/ui/font_warmup.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPalette>
#include <QTextLayout>
#include <QThreadPool>

#include <atomic>

namespace vb::ui::look {

// Has the same letter widths as Arial, so another family here would change how texts fit.
QString familyName() { return QStringLiteral("Liberation Sans"); }

QFont font(qreal pointSize, bool bold) {
    QFont f(familyName());
    // The views' sizes are in points of a 72-dpi screen: one point per pixel.
    f.setPixelSize(qMax(1, qRound(pointSize)));
    f.setBold(bold);
    // Guides Qt's choice of a fallback when the family is not installed.
    f.setStyleHint(QFont::SansSerif);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

QColor color(ColorRole role) {
    switch (role) {
    case Text: return QColor(0, 0, 0);
    case SecondaryText: return QColor(116, 121, 129);
    case SidebarText: return QColor(102, 118, 140);
    case DisabledText: return QColor(128, 128, 128);
    case Grid: return QColor(128, 128, 128);
    case Link: return QColor(85, 160, 200);
    case WindowBackground: return QColor(237, 237, 237);
    case ContentBackground: return QColor(255, 255, 255);
    case Separator: return QColor(180, 180, 180);
    case HeaderLight: return QColor(250, 250, 250);
    case HeaderDark: return QColor(240, 240, 240);
    case GaugeRing: return QColor(209, 209, 209);
    case GaugeFill: return QColor(140, 191, 219);
    case Accent: return QColor(51, 153, 230);
    case SelectedText: return QColor(255, 255, 255);
    case Good: return QColor(76, 187, 86);
    case Warning: return QColor(240, 196, 50);
    case Danger: return QColor(222, 66, 52);
    case TitleBar: return QColor(232, 236, 241);
    case TitleBarBottom: return QColor(208, 214, 222);
    }
    // Reached only by a value outside the listed roles; the result is an invalid colour.
    return QColor();
}

void install() {
    const QString face = familyName();
    for (const char* alias :
         {"Helvetica", "Helvetica Neue", "Lucida Grande", ".AppleSystemUIFont", "System Font", "Arial"})
        QFont::insertSubstitution(QString::fromLatin1(alias), face);
    // Without a widget application there is no font or palette to set, but the substitutions above
    // still hold.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    QApplication::setFont(font(Body));
    // Starts from the current palette, so roles not set below keep their colours.
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, color(WindowBackground));
    palette.setColor(QPalette::Base, color(ContentBackground));
    palette.setColor(QPalette::WindowText, color(Text));
    palette.setColor(QPalette::Text, color(Text));
    palette.setColor(QPalette::ButtonText, color(Text));
    // Must follow the calls above: setColor() without a group writes all groups, the disabled one
    // included.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, color(DisabledText));
    palette.setColor(QPalette::Disabled, QPalette::Text, color(DisabledText));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, color(DisabledText));
    palette.setColor(QPalette::Highlight, color(Accent));
    palette.setColor(QPalette::HighlightedText, color(SelectedText));
    palette.setColor(QPalette::Link, color(Link));
    QApplication::setPalette(palette);
}

// The layouts are thrown away; the point is that Qt finds and loads the fonts ahead of their first
// use. Nine styles in two weights make 18 fonts.
void prepareFonts() {
    // Latin letters, digits and the punctuation of the views' texts.
    static const QString sample = QStringLiteral("Ag09 %.,:()-/…");
    QFontDatabase::families();
    for (TextStyle size : {Caption, Small, Label, Body, Emphasis, Title, Headline, Large, Display}) {
        for (bool bold : {false, true}) {
            const QFont f = font(size, bold);
            QTextLayout layout(sample, f);
            layout.beginLayout();
            // The text is shaped here, and only between beginLayout() and endLayout().
            layout.createLine();
            layout.endLayout();
            QFontMetricsF(f).height();
        }
    }
}

void prepareFontsInBackground() {
    static std::atomic<bool> started{false};
    // The exchange is atomic, so of several callers at once just one sees false and starts the
    // work.
    if (started.exchange(true)) return;
    // Returns at once and gives no sign when the fonts are ready.
    QThreadPool::globalInstance()->start([] { prepareFonts(); });
}

}  // namespace vb::ui::look
