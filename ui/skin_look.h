#pragma once

class QDialog;
class QWidget;

namespace quorvel {

// The look of the plain dialogs beside the skinned windows: the skin's dark red ground with white text,
// standard controls in the skin's colours, the accent for selections and progress; a fixed-size window
// with a close box and no maximise box.
void applySkinLook(QDialog& dialog);

// Selections and a progress bar's filled part in the skin's accent, with black text on it.
void useAccent(QWidget& widget);

}  // namespace quorvel
