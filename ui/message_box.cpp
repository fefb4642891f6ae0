#include "ui/message_box.h"

#include <QAbstractButton>
#include <QMessageBox>

namespace quorvel {

void showProgramMessage(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(kProgramName), text, QMessageBox::Ok, parent);
    box.exec();
}

std::unique_ptr<QMessageBox> programQuestionBox(QWidget* parent, const Question& question) {
    auto box = std::make_unique<QMessageBox>(QMessageBox::Question, QString::fromLatin1(kProgramName),
                                             question.text, QMessageBox::Yes | QMessageBox::No, parent);
    // The standard buttons keep their roles (Esc, Enter and the close box follow them); only the
    // captions are the program's.
    box->button(QMessageBox::Yes)->setText(question.yes);
    box->button(QMessageBox::No)->setText(question.no);
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::No);
    return box;
}

bool askProgramQuestion(QWidget* parent, const Question& question, std::function<void()>& withdraw) {
    const std::unique_ptr<QMessageBox> box = programQuestionBox(parent, question);
    withdraw = [b = box.get()] { b->done(QMessageBox::No); };
    const bool yes = box->exec() == QMessageBox::Yes;
    withdraw = nullptr;
    return yes;
}

}  // namespace quorvel
