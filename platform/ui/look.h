#pragma once
// The suite's look: one sans face with Helvetica's metrics (Liberation Sans),
// a type scale in points (1 point = 1 device-independent pixel, as the views'
// sizes are given), and a small palette shared by both programs.
//
//   vb::ui::look::install();                       // once, after QApplication
//   QFont f = vb::ui::look::font(13);               // or look::font(look::Body)
//   QColor link = vb::ui::look::color(vb::ui::look::Link);

#include "platform_ui_export.h"

#include <QColor>
#include <QFont>
#include <QString>

namespace vb::ui::look {

// The face the views name ("Helvetica", "Helvetica Neue", "Lucida Grande" and
// the system font all map to it).
PLATFORM_UI_EXPORT QString familyName();  // "Liberation Sans"

// Point sizes the views use.
enum TextStyle : int {
    Caption = 10,
    Small = 11,
    Label = 12,
    Body = 13,
    Emphasis = 14,
    Title = 15,
    Headline = 18,
    Large = 24,
    Display = 36,
};
PLATFORM_UI_EXPORT QFont font(qreal pointSize, bool bold = false);
inline QFont boldFont(qreal pointSize) { return font(pointSize, true); }

enum ColorRole {
    Text,               // black
    SecondaryText,      // (116, 121, 129): sidebar sub-entries
    SidebarText,        // (102, 118, 140): sidebar entries
    DisabledText,       // grid grey
    Grid,               // the grid colour switch titles grey into when off
    Link,               // (85, 160, 200): link-styled texts
    WindowBackground,   // (237, 237, 237)
    ContentBackground,  // white
    Separator,          // grey 180
    HeaderLight,        // grey 250 (header gradient middle)
    HeaderDark,         // grey 240 (header gradient ends)
    GaugeRing,          // (209, 209, 209)
    GaugeFill,          // (140, 191, 219)
    Accent,             // (51, 153, 230): selection and progress
    SelectedText,       // white: text on the selection
    Good,               // green of the colour ring
    Warning,            // yellow of the colour ring
    Danger,             // red of the colour ring
    TitleBar,           // the custom title bar's top colour
    TitleBarBottom,     // and its bottom colour
};
PLATFORM_UI_EXPORT QColor color(ColorRole role);

// Registers the face substitutions, sets the application font (Body) and a
// palette built from the roles above. Safe to call more than once.
PLATFORM_UI_EXPORT void install();

}  // namespace vb::ui::look
