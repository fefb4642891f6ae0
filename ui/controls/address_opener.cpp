/*
 * Opens addresses through the desktop's URL handler and turns typed text into a QUrl.
 */
#include "ui/controls/address_opener.h"

#include <QDesktopServices>

namespace quorvel {

AddressOpener desktopOpener() {
    return [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

QUrl webAddress(const QString& text) {
    return QUrl::fromUserInput(text.trimmed());
}

}  // namespace quorvel
