/*
 * Lets the user choose a direct or proxy connection and the program's language. The constructor
 * lays out the controls from a template in dialog units, then loads them from the Settings object
 * it was given. Nothing is written back until accept, which checks the proxy fields first and
 * stays open with a message if one is refused. Cancel leaves the settings as they were. The
 * settings and texts are held by reference, so both must outlive the dialog.
 */
#include "ui/configuration_dialog.h"

#include <QButtonGroup>
#include <QCollator>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <algorithm>
#include <utility>
#include <vector>

#include "core/settings.h"
#include "core/text_table.h"
#include "ui/controls/fitted_text.h"
#include "ui/dialog_units.h"
#include "ui/qt_text.h"
#include "ui/skin/skin_fonts.h"
#include "ui/skin_look.h"

namespace quorvel {

namespace {

// The template, in dialog units: left, top, width, height.
struct TemplateRect {
    int left, top, width, height;
};
constexpr int kDialogWidth = 295;
constexpr int kDialogHeight = 143;
// Positions count from the dialog's corner, not from the group box, because the controls are the
// dialog's own children. The server field, for example, runs from 105 to 286, inside the group's 5
// to 291.
constexpr TemplateRect kConnectionGroup{5, 4, 286, 60};
constexpr TemplateRect kDirect{13, 15, 132, 14};
constexpr TemplateRect kViaProxy{154, 15, 132, 14};
constexpr TemplateRect kServerLabel{9, 32, 92, 12};
constexpr TemplateRect kServer{105, 31, 181, 12};
constexpr TemplateRect kPortLabel{9, 48, 92, 12};
constexpr TemplateRect kPort{105, 46, 38, 12};
constexpr TemplateRect kLanguageGroup{5, 65, 286, 37};
// The height is that of the dropped list; the closed box is as high as its font needs.
constexpr TemplateRect kLanguage{106, 79, 181, 104};
// The two buttons sit symmetrically: Ok starts 59 units from the left edge, and Cancel ends at 172
// + 64 = 236, which is 59 short of the width of 295.
constexpr TemplateRect kOk{59, 120, 64, 14};
constexpr TemplateRect kCancel{172, 120, 64, 14};

void place(QWidget* widget, const DialogUnits& units, const TemplateRect& r) {
    widget->setGeometry(units.rect(r.left, r.top, r.width, r.height));
}

}  // namespace

ConfigurationDialog::ConfigurationDialog(Settings& settings, TextTable& texts, ShowMessage showMessage,
                                         QWidget* parent)
    : QDialog(parent), settings_(settings), texts_(texts), showMessage_(std::move(showMessage)) {
    // The font must be set before createControls, which derives its dialog units from font(); set
    // later, it would leave the controls sized for another font.
    setFont(DialogUnits::templateFont());
    applySkinLook(*this);
    createControls();

    const bool useProxy = settings_.useProxy != 0;
    (useProxy ? viaProxy_ : direct_)->setChecked(true);
    server_->setText(toQString(settings_.proxyServer));
    port_->setText(QString::number(settings_.proxyPort));
    // This call is needed for a direct connection: viaProxy_ starts unchecked, so checking direct_
    // does not toggle it, and the connected slot would leave the proxy fields enabled.
    enableProxyFields(useProxy);
    fillLanguages();
}

void ConfigurationDialog::createControls() {
    const DialogUnits units(font());
    setFixedSize(units.size(kDialogWidth, kDialogHeight));
    setWindowTitle(toQString(texts_.text(kTextTitle)));

    const QFont font = this->font();
    // Each group box is made before the controls that lie over it, since later siblings are
    // stacked on top of earlier ones.
    connectionGroup_ = new QGroupBox(this);
    place(connectionGroup_, units, kConnectionGroup);
    setFittedTitle(*connectionGroup_, toQString(texts_.text(kTextConnectionGroup)), font);
    direct_ = new QRadioButton(this);
    place(direct_, units, kDirect);
    setFittedText(*direct_, toQString(texts_.text(kTextDirect)), font);
    viaProxy_ = new QRadioButton(this);
    place(viaProxy_, units, kViaProxy);
    setFittedText(*viaProxy_, toQString(texts_.text(kTextViaProxy)), font);
    // The group makes the two choices exclusive, so accept needs to look at direct_ alone.
    access_ = new QButtonGroup(this);
    access_->addButton(direct_);
    access_->addButton(viaProxy_);
    connect(viaProxy_, &QRadioButton::toggled, this, &ConfigurationDialog::enableProxyFields);

    serverLabel_ = new QLabel(this);
    serverLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    place(serverLabel_, units, kServerLabel);
    setFittedText(*serverLabel_, toQString(texts_.text(kTextProxyServer)), font);
    server_ = new QLineEdit(this);
    server_->setMaxLength(kServerFieldLimit);
    place(server_, units, kServer);

    portLabel_ = new QLabel(this);
    portLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    place(portLabel_, units, kPortLabel);
    setFittedText(*portLabel_, toQString(texts_.text(kTextProxyPort)), font);
    port_ = new QLineEdit(this);
    port_->setMaxLength(kPortFieldLimit);
    // This keeps out everything but digits, yet allows an empty field and numbers beyond the port
    // range; accept tests for both.
    port_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), port_));
    place(port_, units, kPort);

    languageGroup_ = new QGroupBox(this);
    place(languageGroup_, units, kLanguageGroup);
    setFittedTitle(*languageGroup_, toQString(texts_.text(kTextLanguage)), font);
    language_ = new QComboBox(this);
    const QRect list = units.rect(kLanguage.left, kLanguage.top, kLanguage.width, kLanguage.height);
    language_->setGeometry(list.x(), list.y(), list.width(), language_->sizeHint().height());
    // The template's list height becomes a count of rows, rounded down: 200 pixels with 16-pixel
    // lines would give 12. At least one row is kept.
    language_->setMaxVisibleItems(std::max(1, list.height() / language_->fontMetrics().height()));

    ok_ = new QPushButton(this);
    ok_->setDefault(true);
    place(ok_, units, kOk);
    setFittedText(*ok_, toQString(texts_.text(kTextOk)), font);
    cancel_ = new QPushButton(this);
    // Without this, Cancel would become the default button on taking the focus, and Enter would
    // discard the input; now Enter still goes to Ok.
    cancel_->setAutoDefault(false);
    place(cancel_, units, kCancel);
    setFittedText(*cancel_, toQString(texts_.text(kTextCancel)), font);
    connect(ok_, &QPushButton::clicked, this, &ConfigurationDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &ConfigurationDialog::reject);
}

void ConfigurationDialog::fillLanguages() {
    // The list sorts itself by name, so an item's place says nothing about its language index: each item
    // carries its index.
    std::vector<std::pair<QString, int>> items;
    for (int index = 0; index < kLanguageCount; ++index)
        items.emplace_back(toQString(texts_.languageName(index)), index);
    QCollator collator{QLocale(QLocale::English, QLocale::UnitedStates)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names that compare equal keep the order of their language indexes.
    std::stable_sort(items.begin(), items.end(),
                     [&](const auto& a, const auto& b) { return collator.compare(a.first, b.first) < 0; });
    // Each name in the face its script needs, the closed box in that of the chosen one.
    for (const auto& [name, index] : items) {
        language_->addItem(name, index);
        language_->setItemData(language_->count() - 1, fontForText(font(), name), Qt::FontRole);
    }
    connect(language_, &QComboBox::currentIndexChanged, this,
            [this](int item) { language_->setFont(fontForText(font(), language_->itemText(item))); });
    // A stored language that is not in the list makes findData return -1, which leaves nothing
    // selected; accept then keeps the stored value.
    language_->setCurrentIndex(language_->findData(settings_.language));
}

// Serves both the radio button's signal and the constructor. Disabled fields keep their text, so
// switching to direct and back loses nothing typed.
void ConfigurationDialog::enableProxyFields(bool enabled) {
    server_->setEnabled(enabled);
    port_->setEnabled(enabled);
}

void ConfigurationDialog::accept() {
    const bool useProxy = !direct_->isChecked();
    if (useProxy) {
        const QString server = server_->text();
        // The limit itself is refused too: a server name has to be longer than
        // kShortestRefusedServer.
        if (server.size() <= kShortestRefusedServer) {
            showMessage_(this, toQString(texts_.text(kTextSpecifyServer)));
            return;
        }
        bool isNumber = false;
        const int port = port_->text().toInt(&isNumber);
        // toInt reports failure for an empty field and for a number too large for int, so both get
        // the same message as a port out of range.
        if (!isNumber || port < kLowestPort || port > kHighestPort) {
            showMessage_(this, toQString(texts_.text(kTextPortRange)));
            return;
        }
        // Reached only when both fields have passed, so a refusal never leaves a new server beside
        // an old port. With a direct connection the block is skipped, and the stored server and
        // port stay for later use, whatever the disabled fields hold.
        settings_.proxyServer = toU16String(server);
        settings_.proxyPort = port;
    }
    settings_.useProxy = useProxy ? 1 : 0;
    // The item's data is the language index, unlike its row, which depends on the sorting. With
    // nothing selected the data is invalid and the language stays unchanged.
    if (const QVariant index = language_->currentData(); index.isValid())
        settings_.language = index.toInt();
    QDialog::accept();
}

}  // namespace quorvel
