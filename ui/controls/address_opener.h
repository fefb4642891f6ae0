#pragma once

#include <QUrl>
#include <functional>

namespace quorvel {

// Asks the desktop to open an address (a web page, a new mail, a document). Whatever opens addresses takes
// one of these, so tests can put a recorder in place of the desktop; a failure to open is not reported.
using AddressOpener = std::function<void(const QUrl&)>;

// The desktop's opener: QDesktopServices::openUrl.
AddressOpener desktopOpener();

// The address a user means by `text`: "www.example.com" is a web page (http), a text with a scheme stays as
// it is.
QUrl webAddress(const QString& text);

}  // namespace quorvel
