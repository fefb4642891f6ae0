// The layout check: every window, dialog and control state in every language, drawn offscreen. A text
// whose ink runs past its control's rectangle or the clip it is drawn in, or that ends in an ellipsis
// without its whole text as the control's tip, is cut; the check names window, control, language and
// the overflow in pixels. With QUORVEL_GALLERY naming a folder, the same run writes every window in every
// language there as a PNG (scripts/gallery).

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <cmath>

#include "core/core_errors.h"
#include "core/text_table.h"
#include "programmer/run/panel_resources.h"
#include "programmer/version_line.h"
#include "ui/about_window.h"
#include "ui/configuration_dialog.h"
#include "ui/controls/color_edit.h"
#include "ui/controls/skin_button.h"
#include "ui/controls/skin_label.h"
#include "ui/programming_panel.h"
#include "ui/qt_text.h"
#include "ui/results_table_model.h"
#include "ui/startup_window.h"
#include "ui/tests/drawn_text.h"
#include "ui/tests/main_window_fixture.h"
#include "ui/update_dialog.h"
#include "update/update_exchange.h"

namespace quorvel {
namespace {

struct Cut {
    QString window;
    QString control;
    int language;
    double overflow;
    QString text;
};

// The English name of a language, for messages and file names.
QString languageLabel(int language) {
    const QString name = toQString(TextTable::languageNames()[static_cast<std::size_t>(language)]);
    const qsizetype dash = name.lastIndexOf(QStringLiteral("– "));
    return dash < 0 ? name : name.mid(dash + 2);
}

QString controlName(const QWidget& widget, const QString& drawn) {
    const QString kind = QString::fromLatin1(widget.metaObject()->className()).remove("quorvel::");
    if (!widget.objectName().isEmpty())
        return kind + " " + widget.objectName();
    return kind + " \"" + drawn.left(24) + "\"";
}

class LayoutCheck : public testing::MainWindowTest {
  protected:
    void SetUp() override {
        open("g1");
        identify();
        // Two keys with their brand and model, the third being chosen.
        const std::vector<int> rows = supportedRows(RemoteFamily::g1);
        for (int k = 0; k < 2; ++k) {
            doubleClickRow(rows[static_cast<std::size_t>(k)], ResultsTableModel::kModel);
            timers.advance(main_window::kAssignDelay);
        }
        gallery_ = qEnvironmentVariable("QUORVEL_GALLERY");
        if (!gallery_.isEmpty())
            QDir().mkpath(gallery_);
    }

    void setLanguage(int language) { app->settings.language = language; }

    // Every text drawn by `window` and the controls on it that are shown.
    void check(QWidget& window, const QString& name) {
        std::vector<QWidget*> widgets{&window};
        for (QWidget* child : window.findChildren<QWidget*>()) {
            // Typed field contents scroll inside their fields by design.
            if (child->isVisibleTo(&window) && !qobject_cast<QLineEdit*>(child))
                widgets.push_back(child);
        }
        for (QWidget* widget : widgets) {
            // Rows scrolled partly out of a table's view are not cut.
            const auto* area = qobject_cast<QAbstractScrollArea*>(widget->parentWidget());
            const bool scrolled = area && area->viewport() == widget;
            for (testing::DrawnText& drawn : testing::drawnTexts(*widget)) {
                if (scrolled) {
                    drawn.room.setTop(drawn.ink.top());
                    drawn.room.setBottom(drawn.ink.bottom());
                }
                const double overflow = drawn.overflow();
                const bool elidedWithoutTip = drawn.elided() && widget->toolTip().isEmpty();
                if (overflow > 0 || elidedWithoutTip)
                    cuts.push_back({name, controlName(*widget, drawn.text), app->settings.language, overflow,
                                    drawn.text});
            }
        }
    }

    void save(QWidget& window, const QString& name) {
        if (gallery_.isEmpty())
            return;
        const int language = app->settings.language;
        const QString file = QStringLiteral("%1/%2-%3-%4.png")
                                 .arg(gallery_, name)
                                 .arg(language, 2, 10, QLatin1Char('0'))
                                 .arg(languageLabel(language).toLower());
        EXPECT_TRUE(window.grab().save(file)) << file.toStdString();
    }

    void checkAndSave(QWidget& window, const QString& name) {
        check(window, name);
        save(window, name);
    }

    // Result rows with the widest row numbers the table can hold.
    void showWidestRows() {
        std::vector<SearchRow> rows;
        for (std::uint32_t r = 9980; r < 10000; ++r) {
            SearchRow row;
            row.row = r;
            row.typeName = u"TV";
            row.brand = u"Norvik";
            row.model = u"DV 450";
            row.code = 1234;
            row.hasKeyAssignment = r % 3 == 0;
            row.background = r % 2 ? 0xC0C0C0 : 0xE0E0E0;
            rows.push_back(row);
        }
        window->results().setRows(std::move(rows));
    }

    // A search for the model text `model`, with at most `maxResult` rows.
    void search(const QString& model, int maxResult) {
        app->settings.maxResult = maxResult;
        control<ColorEdit>("modelField").setText(model);
        window->searchForm().runSearch(true);
    }

    void mainWindowStates() {
        window->relabel();
        window->panel().refreshTexts();
        search(QStringLiteral("ZZZ-NO-SUCH"), 1000);
        checkAndSave(*window, "main-no-models");
        // More models than the table takes, and the widest row numbers.
        search(QString(), 20);
        showWidestRows();
        checkAndSave(*window, "main-choosing");

        // The panel over the form, with every text its status line and alignment light can show.
        ProgrammingPanel& panel = window->panel();
        window->steps().enterStep(0);
        for (int level = 0; level < 3; ++level) {
            panel.showAlignment(level, panel::kAlignmentBitmaps[level], panel::kAlignmentTexts[level]);
            check(panel, "panel");
        }
        for (std::int32_t id : {panel::kTextIdentifying, panel::kTextProgramming, panel::kTextProgrammed,
                                panel::kTextNotConnected, panel::kTextNotRecognised}) {
            panel.showStatus({false, static_cast<std::uint32_t>(id)});
            check(panel, "panel");
        }
        for (const ErrorCategoryRecord& category : TextTable::categoryRecords()) {
            panel.showStatus({true, category.category | 0x4D});
            check(panel, "panel");
        }
        panel.showStatus({false, static_cast<std::uint32_t>(panel::kTextIdentifying)});
        checkAndSave(*window, "main-identifying");
        window->steps().enterStep(3);
    }

    void startupWindow() {
        StartupWindow startup(*app, skin, [](QWidget*, const QString&) {});
        startup.okButton()->show();
        checkAndSave(startup, "startup");
    }

    void aboutWindow() {
        AboutWindow about(*app, skin, [](const QUrl&) {});
        about.programmerLabel()->setText(toQString(app->texts.text(AboutWindow::kTextNoProgrammer)));
        check(about, "about");
        about.programmerLabel()->setText(toQString(versionLine(app->texts, 0x0104, 0x0002, 0x70004D2)));
        checkAndSave(about, "about");
    }

    void configurationDialog() {
        ConfigurationDialog configuration(app->settings, app->texts, [](QWidget*, const QString&) {});
        checkAndSave(configuration, "configuration");
    }

    void updateDialog() {
        UpdateDialog update(app->updateEnvironment(), UpdateExchange::defaultUrl());
        std::vector<QString> statuses;
        for (std::int32_t id : {204, 205, 206, 200})
            statuses.push_back(toQString(app->texts.text(id)));
        for (const ErrorCategoryRecord& category : TextTable::categoryRecords())
            statuses.push_back(toQString(app->texts.errorText(category.category | 0x6274D)));
        for (std::int32_t button : {11, 10}) {
            for (const QString& status : statuses) {
                update.showStatus(status, toQString(app->texts.text(button)));
                check(update, "update");
            }
        }
        update.showStatus(statuses[2], toQString(app->texts.text(11)));
        update.progressBar()->setValue(40);
        save(update, "update");
        // A received file that could not be written.
        update.showStatus(toQString(app->texts.errorText(kFileWriteFailed)), toQString(app->texts.text(11)));
        update.progressBar()->setValue(100);
        checkAndSave(update, "update-save-error");
    }

    std::vector<Cut> cuts;

  private:
    QString gallery_;
};

TEST_F(LayoutCheck, EveryTextFitsItsControlInEveryLanguage) {
    for (int language = 0; language < kLanguageCount; ++language) {
        setLanguage(language);
        mainWindowStates();
        startupWindow();
        aboutWindow();
        configurationDialog();
        updateDialog();
    }
    // One report per control and language: the worst of its states.
    std::map<std::tuple<QString, QString, int>, Cut> worst;
    for (const Cut& cut : cuts) {
        Cut& kept = worst.try_emplace({cut.window, cut.control, cut.language}, cut).first->second;
        if (cut.overflow > kept.overflow)
            kept = cut;
    }
    std::string report;
    for (const auto& [key, cut] : worst) {
        report += QStringLiteral("%1 / %2 / %3: %4 px past its room (\"%5\")\n")
                      .arg(cut.window, cut.control, languageLabel(cut.language))
                      .arg(std::ceil(cut.overflow))
                      .arg(cut.text)
                      .toStdString();
    }
    EXPECT_TRUE(worst.empty()) << worst.size() << " texts cut:\n" << report;
}

}  // namespace
}  // namespace quorvel
