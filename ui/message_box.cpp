#include "ui/message_box.h"

#include <QMessageBox>

namespace quorvel {

void showProgramMessage(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(kProgramName), text, QMessageBox::Ok, parent);
    box.exec();
}

std::unique_ptr<QMessageBox> programQuestionBox(QWidget* parent, const QString& question) {
    auto box = std::make_unique<QMessageBox>(QMessageBox::Question, QString::fromLatin1(kProgramName),
                                             question, QMessageBox::Yes | QMessageBox::No, parent);
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::No);
    return box;
}

bool askProgramQuestion(QWidget* parent, const QString& question) {
    return programQuestionBox(parent, question)->exec() == QMessageBox::Yes;
}

}  // namespace quorvel
