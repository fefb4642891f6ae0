/*
 * Dresses ordinary Qt dialogs by changing a copy of the widget's palette and setting it back, so
 * standard controls still draw themselves but in the skin's colours. One function sets a whole
 * dialog's window buttons, ground and colours; the other changes just one widget's selection
 * colours.
 */
#include "ui/skin_look.h"

#include <QDialog>
#include <QLinearGradient>
#include <QPalette>

#include "ui/skin/skin_colours.h"

namespace quorvel {

using namespace skin_colours;

// Changing window flags hides a window that is already on screen, so call this before showing the
// dialog.
void applySkinLook(QDialog& dialog) {
    dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Object mode measures the gradient from 0 to 1 over the painted area, so it spans a dialog of
    // any height.
    QLinearGradient ground(0, 0, 0, 1);
    ground.setCoordinateMode(QGradient::ObjectMode);
    ground.setColorAt(0, kGroundTop);
    ground.setColorAt(1, kGroundBottom);
    QPalette colours = dialog.palette();
    colours.setBrush(QPalette::Window, ground);
    colours.setColor(QPalette::WindowText, Qt::white);
    colours.setColor(QPalette::Button, kPanel);
    colours.setColor(QPalette::ButtonText, Qt::white);
    colours.setColor(QPalette::Light, kPanel.lighter(160));
    colours.setColor(QPalette::Midlight, kPanel.lighter(130));
    colours.setColor(QPalette::Mid, kPanel.darker(130));
    colours.setColor(QPalette::Dark, kGroundBottom);
    colours.setColor(QPalette::Shadow, Qt::black);
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Text, Qt::black);
    // setColor without a group writes all the groups, so the disabled shades must be set after the
    // general ones.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText})
        colours.setColor(QPalette::Disabled, role, QColor(0xB0, 0x90, 0x92));
    colours.setColor(QPalette::Disabled, QPalette::Base, QColor(0xE0, 0xE0, 0xE0));
    colours.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    colours.setColor(QPalette::Highlight, kAccent);
    colours.setColor(QPalette::HighlightedText, Qt::black);
    dialog.setPalette(colours);
    dialog.setAutoFillBackground(true);
}

// The disabled group is left out, so a disabled widget keeps its former highlight.
void useAccent(QWidget& widget) {
    QPalette colours = widget.palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        colours.setColor(group, QPalette::Highlight, kAccent);
        colours.setColor(group, QPalette::HighlightedText, Qt::black);
    }
    widget.setPalette(colours);
}

}  // namespace quorvel
