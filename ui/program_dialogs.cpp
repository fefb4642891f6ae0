/*
 * Opens the configuration, update and information windows on the stack and runs each until it
 * closes, so none of them outlives its call. The context and the skin are held by reference and
 * must outlive this object.
 */
#include "ui/program_dialogs.h"

#include <ctime>

#include "context/app_context.h"
#include "ui/about_window.h"
#include "ui/configuration_dialog.h"
#include "ui/message_window.h"
#include "ui/update_dialog.h"

namespace quorvel {

ProgramDialogs::ProgramDialogs(AppContext& context, const Skin& skin, AddressOpener opener,
                               ShowMessage showMessage)
    : context_(context), skin_(skin), opener_(std::move(opener)), showMessage_(std::move(showMessage)) {}

bool ProgramDialogs::runConfiguration(QWidget* parent) {
    ConfigurationDialog dialog(context_.settings, context_.texts, showMessage_, parent);
    // Closing or cancelling the dialog gives false.
    return dialog.exec() == QDialog::Accepted;
}

void ProgramDialogs::runUpdate(QWidget* parent) {
    UpdateDialog dialog(context_.updateEnvironment(), UpdateExchange::defaultUrl(), parent);
    dialog.exec();
}

void ProgramDialogs::runAbout(QWidget* parent) {
    AboutWindow window(context_, skin_, opener_, parent);
    window.exec();
}

void ProgramDialogs::showNextMessage(QWidget* mainWindow) {
    // The qualified name is needed: unqualified, it would find this method, which takes only a
    // parent.
    quorvel::showNextMessage(context_, mainWindow, opener_, static_cast<std::uint32_t>(std::time(nullptr)));
}

}  // namespace quorvel
