/*
 * Drives the configuration dialog through real clicks and keystrokes and checks what reaches the
 * settings. Each test opens a dialog on the fixture's settings, which start with a stored proxy
 * and language 0, changes some fields and leaves by Ok, Enter, Cancel or Escape where the outcome
 * matters. The settings may change only when the dialog is accepted. Messages go to a recorder, so
 * a refusal can be compared with its text.
 */
#include "ui/configuration_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <vector>

#include "core/settings.h"
#include "core/text_table.h"
#include "ui/qt_text.h"
#include "ui/tests/windows_test_support.h"

namespace quorvel {
namespace {

using testing::MessageRecorder;

// The text table holds a pointer to settings.language, so a test that sets another language before
// open() gets the dialog in that language. The settings are declared before the table and so
// outlive it.
class ConfigurationDialogTest : public ::testing::Test {
  protected:
    ConfigurationDialogTest() {
        testing::widgetApplication();
        texts.bindLanguage(&settings.language);
        settings.useProxy = 1;
        settings.proxyServer = u"stored.proxy.example";
        settings.proxyPort = 3128;
        settings.language = 0;
    }

    std::unique_ptr<ConfigurationDialog> open() {
        auto dialog = std::make_unique<ConfigurationDialog>(settings, texts, recorder.function());
        dialog->show();
        return dialog;
    }

    // Goes through key events rather than setText(), so the field's own input limits apply as they
    // do for a user. An empty text just leaves the field cleared.
    static void type(QLineEdit* field, const QString& text) {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    // On the indicator: a click beside a short label misses the button.
    static void choose(QRadioButton* button) {
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->height() / 2, button->height() / 2));
    }

    Settings settings;
    TextTable texts;
    MessageRecorder recorder;
};

TEST_F(ConfigurationDialogTest, ProxyFieldsAreValidatedBeforeAccepting) {
    struct Case {
        QString server;
        QString port;
        int refusedWith;  // 0: accepted
    };
    // Ports are tried on both sides of each limit: 0 and 65536 are refused, 1 and 65535 pass. The
    // first and third rows share a port and differ by one character in the server, yet only the
    // longer one is accepted.
    const Case cases[] = {
        {"10.0.0.1", "8080", ConfigurationDialog::kTextSpecifyServer},
        {"", "8080", ConfigurationDialog::kTextSpecifyServer},
        {"10.0.0.12", "8080", 0},
        {"10.0.0.12", "0", ConfigurationDialog::kTextPortRange},
        {"10.0.0.12", "1", 0},
        {"10.0.0.12", "65535", 0},
        {"10.0.0.12", "65536", ConfigurationDialog::kTextPortRange},
        {"10.0.0.12", "", ConfigurationDialog::kTextPortRange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.server + " port " + c.port).toStdString());
        // Messages from an earlier case would break the count of exactly one below.
        recorder.messages.clear();
        // An accepted case writes to the settings, and the next dialog opens from them, so the
        // copy is put back at the end of the round.
        Settings before = settings;
        auto dialog = open();
        type(dialog->serverField(), c.server);
        type(dialog->portField(), c.port);
        QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        if (c.refusedWith != 0) {
            ASSERT_EQ(recorder.messages.size(), 1u);
            EXPECT_EQ(recorder.messages[0], toQString(texts.text(c.refusedWith)));
            // A refusal leaves the dialog open with the typed values still there to correct, and
            // nothing stored.
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_EQ(dialog->serverField()->text(), c.server);
            EXPECT_EQ(dialog->portField()->text(), c.port);
            EXPECT_EQ(settings.proxyServer, before.proxyServer);
            EXPECT_EQ(settings.proxyPort, before.proxyPort);
        } else {
            EXPECT_TRUE(recorder.messages.empty());
            EXPECT_EQ(dialog->result(), QDialog::Accepted);
            EXPECT_EQ(settings.useProxy, 1);
            EXPECT_EQ(settings.proxyServer, toU16String(c.server));
            EXPECT_EQ(settings.proxyPort, c.port.toInt());
        }
        settings = before;
    }
}

TEST_F(ConfigurationDialogTest, FixedSizeWithoutAMaximiseBox) {
    const auto dialog = open();
    EXPECT_FALSE(dialog->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    // Equal minimum and maximum sizes are what makes a widget's size fixed in Qt.
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
}

TEST_F(ConfigurationDialogTest, PortFieldTakesAtMostFiveDigits) {
    auto dialog = open();
    // The letter and the dash are dropped, leaving 8, 0, 8, 1, 2, 3; the sixth digit no longer
    // fits, so "80812" remains.
    type(dialog->portField(), "8a0-8123");
    EXPECT_EQ(dialog->portField()->text(), "80812");
}

TEST_F(ConfigurationDialogTest, DirectKeepsTheStoredProxy) {
    auto dialog = open();
    ASSERT_TRUE(dialog->proxyButton()->isChecked());
    EXPECT_TRUE(dialog->serverField()->isEnabled());
    // This value must not reach the settings: with the direct connection chosen, only useProxy
    // changes and the stored server and port survive.
    type(dialog->serverField(), "x");
    choose(dialog->directButton());
    EXPECT_FALSE(dialog->serverField()->isEnabled());
    EXPECT_FALSE(dialog->portField()->isEnabled());
    // The contents stay while disabled.
    EXPECT_EQ(dialog->serverField()->text(), "x");
    // Sent to the dialog itself, so this also covers Enter as a way to accept.
    QTest::keyClick(dialog.get(), Qt::Key_Return);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(recorder.messages.empty());
    EXPECT_EQ(settings.useProxy, 0);
    EXPECT_EQ(settings.proxyServer, u"stored.proxy.example");
    EXPECT_EQ(settings.proxyPort, 3128);
}

TEST_F(ConfigurationDialogTest, OpensWithDirectAndDisabledFieldsWithoutProxy) {
    // Set before open(), so that the dialog starts from it. The stored server and port are still
    // shown, though greyed, and come back into use when the proxy is chosen.
    settings.useProxy = 0;
    auto dialog = open();
    EXPECT_TRUE(dialog->directButton()->isChecked());
    EXPECT_FALSE(dialog->serverField()->isEnabled());
    EXPECT_EQ(dialog->serverField()->text(), "stored.proxy.example");
    EXPECT_EQ(dialog->portField()->text(), "3128");
    choose(dialog->proxyButton());
    EXPECT_TRUE(dialog->serverField()->isEnabled());
    EXPECT_TRUE(dialog->portField()->isEnabled());
}

// A row's position is not its language number, so each item carries the number as its data. German
// stands in row 2, counted from 0, but carries 3.
TEST_F(ConfigurationDialogTest, LanguageListIsSortedAndCarriesEachIndex) {
    settings.language = 3;
    auto dialog = open();
    QComboBox* list = dialog->languageList();
    EXPECT_EQ(list->currentText(), QString::fromUtf8("Deutsch – German"));
    EXPECT_EQ(list->currentData().toInt(), 3);
    // Alphabetical as a reader expects: accented letters beside their base letter, Latin before Greek
    // before Cyrillic.
    const std::vector<int> expected{16, 11, 3, 0,  2,  5,  20, 1, 14, 13, 12,
                                    7,  6,  8, 19, 17, 21, 10, 9, 18, 4,  15};
    std::vector<int> order;
    for (int i = 0; i < list->count(); ++i) {
        const int index = list->itemData(i).toInt();
        // Ties name and number together: a list sorted by name with its numbers left behind would
        // fail here.
        EXPECT_EQ(list->itemText(i), toQString(texts.languageName(index)));
        order.push_back(index);
    }
    EXPECT_EQ(order, expected);
    // The dialog itself speaks the language it opened in.
    EXPECT_EQ(dialog->cancelButton()->text(), QString::fromUtf8("Löschen"));
    testing::saveScreenshot(*dialog, "configuration_dialog");

    // Finnish stands in row 17 but must be stored as 10, so saving the row position instead of the
    // item's data would be caught.
    list->setCurrentIndex(list->findText(QString::fromUtf8("Suomi – Finnish")));
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    EXPECT_EQ(settings.language, 10);
}

TEST_F(ConfigurationDialogTest, CancelAndEscapeChangeNothing) {
    // Both ways out run on the same settings without a reset, so the second round also starts from
    // what the first left behind.
    for (const bool escape : {false, true}) {
        auto dialog = open();
        type(dialog->serverField(), "another.proxy.example");
        type(dialog->portField(), "81");
        choose(dialog->directButton());
        // Row 0 carries language 16, not the stored 0, so this is a real change that has to be
        // thrown away.
        dialog->languageList()->setCurrentIndex(0);
        if (escape)
            QTest::keyClick(dialog.get(), Qt::Key_Escape);
        else
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        EXPECT_EQ(settings.useProxy, 1);
        EXPECT_EQ(settings.proxyServer, u"stored.proxy.example");
        EXPECT_EQ(settings.proxyPort, 3128);
        EXPECT_EQ(settings.language, 0);
    }
}

}  // namespace
}  // namespace quorvel
