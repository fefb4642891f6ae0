#include "ui/message_box.h"

#include <QMessageBox>

namespace quorvel {

void showProgramMessage(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(kProgramName), text, QMessageBox::Ok, parent);
    box.exec();
}

}  // namespace quorvel
