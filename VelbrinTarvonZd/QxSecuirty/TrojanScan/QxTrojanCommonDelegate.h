#pragma once
// What the quarantine and trust lists tell the trojan page that laid them over
// its content: they have taken themselves away, so the page shows its own
// content again.

class QxTrojanCommonDelegate {
public:
    virtual ~QxTrojanCommonDelegate() = default;
    virtual void disApperaView() = 0;
};
