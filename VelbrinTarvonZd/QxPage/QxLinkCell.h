#pragma once
// The text links of the home page and the introduction panel: a button cell
// whose title is drawn in the link blue, underlined over its whole length.

#include <QColor>

#include <memory>

#include "platform/ui/cells.h"
#include "platform/ui/drawing.h"

inline const QColor kLinkBlue(85, 160, 200);

class QxLinkCell : public vb::cells::ButtonCell {
public:
    using ButtonCell::ButtonCell;
    std::unique_ptr<vb::cells::Cell> copy() const override { return std::make_unique<QxLinkCell>(*this); }
    vb::ui::AttributedString attributedTitle() const override {
        vb::ui::TextAttributes attributes(font(), kLinkBlue);
        attributes.underline = true;
        return vb::ui::AttributedString(title(), attributes);
    }
};
