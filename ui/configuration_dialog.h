#pragma once

#include <QDialog>
#include <cstddef>
#include <cstdint>

#include "ui/message_box.h"

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace quorvel {

struct Settings;
class TextTable;

// The modal dialog behind the Configuration command: direct or proxy access to the update server, the
// proxy's host and port, and the user's language. Accepting writes UseProxy, ProxyServer, ProxyPort and
// Language into the settings; cancelling changes nothing. The caller saves the settings.
class ConfigurationDialog : public QDialog {
    Q_OBJECT

  public:
    static constexpr std::int32_t kTextTitle = 180;
    static constexpr std::int32_t kTextConnectionGroup = 181;
    static constexpr std::int32_t kTextDirect = 182;
    static constexpr std::int32_t kTextViaProxy = 183;
    static constexpr std::int32_t kTextProxyServer = 184;
    static constexpr std::int32_t kTextProxyPort = 185;
    static constexpr std::int32_t kTextLanguage = 186;
    static constexpr std::int32_t kTextSpecifyServer = 202;
    static constexpr std::int32_t kTextPortRange = 203;
    static constexpr std::int32_t kTextOk = 10;
    static constexpr std::int32_t kTextCancel = 11;

    static constexpr int kServerFieldLimit = 120;
    static constexpr int kPortFieldLimit = 5;
    // A proxy host must be longer than this.
    static constexpr int kShortestRefusedServer = 8;
    static constexpr int kLowestPort = 1;
    static constexpr int kHighestPort = 65535;

    ConfigurationDialog(Settings& settings, TextTable& texts, ShowMessage showMessage,
                        QWidget* parent = nullptr);

    // The controls, for the windows' tests.
    QRadioButton* directButton() const { return direct_; }
    QRadioButton* proxyButton() const { return viaProxy_; }
    QLineEdit* serverField() const { return server_; }
    QLineEdit* portField() const { return port_; }
    QComboBox* languageList() const { return language_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

    void accept() override;

  private:
    void createControls();
    void fillLanguages();
    void enableProxyFields(bool enabled);

    Settings& settings_;
    TextTable& texts_;
    ShowMessage showMessage_;
    QGroupBox* connectionGroup_ = nullptr;
    QRadioButton* direct_ = nullptr;
    QRadioButton* viaProxy_ = nullptr;
    QButtonGroup* access_ = nullptr;
    QLabel* serverLabel_ = nullptr;
    QLineEdit* server_ = nullptr;
    QLabel* portLabel_ = nullptr;
    QLineEdit* port_ = nullptr;
    QGroupBox* languageGroup_ = nullptr;
    QComboBox* language_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace quorvel
