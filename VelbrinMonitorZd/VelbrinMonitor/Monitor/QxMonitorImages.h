#pragma once
// The monitor's named pictures, drawn in code at 2x: the pop window's tab
// buttons ("popButton_cpu", "popButton_ram", "popButton_fan", "popButton_Net")
// the fan bar's track and fill ("fanProgressBg", "fanProgressShow"), the
// network rows' bar and arrows ("netCellBack", "netSpeedUp", "netSpeedDown"), the product's mark in the menu
// bar and as a logo ("menuBarIcon", "productLogo"), the file alert's symbols and
// background ("scanSafe_lite", "security_warning_lite", "alertFileBack"), the
// uninstall window's background ("unInstallBg") and the memory view's fill
// ("memoryFill"); the floating windows' bodies and loading picture
// ("minMoveWindoContent", "minWindowContent", "launch"), their glyph buttons
// ("windowlock", "windowlock_down", "status_display1", "normal_display1",
// "displayTemp", "displayCPU", "displayNetWork", "logoButton", "enteredButton"),
// the status item's RAM bar ("statusPurgeBack", "statusMemoryNormal",
// "statusMemoryHigh", "statusWndBack"). An
// unknown name answers a null image.

#include <QImage>
#include <QString>

QImage QxMonitorImage(const QString& name);
