#include "ui/message_box.h"

#include <QMessageBox>
#include <QPushButton>

namespace quorvel {

void showProgramMessage(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(kProgramName), text, QMessageBox::Ok, parent);
    box.exec();
}

bool askProgramQuestion(QWidget* parent, const QString& question, const QString& goAhead,
                        const QString& keep) {
    QMessageBox box(QMessageBox::Question, QString::fromLatin1(kProgramName), question, QMessageBox::NoButton,
                    parent);
    QPushButton* yes = box.addButton(goAhead, QMessageBox::YesRole);
    QPushButton* no = box.addButton(keep, QMessageBox::NoRole);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

}  // namespace quorvel
