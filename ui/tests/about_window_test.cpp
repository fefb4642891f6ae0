/*
 * Checks the about window against a simulated programmer, and the date text it shows. The fixture
 * hands the simulator to the context but keeps a pointer to it, so a test can plug and unplug the
 * programmer under an open window. Tests call pollProgrammer() themselves instead of waiting for
 * the timer, and clicked links land in a list instead of being opened.
 */
#include "ui/about_window.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <QTest>
#include <QTimer>
#include <vector>

#include "build_settings.h"
#include "simulator/simulator_backend.h"
#include "ui/controls/skin_button.h"
#include "ui/controls/skin_label.h"
#include "ui/skin/skin.h"
#include "ui/tests/app_context_fixture.h"

namespace quorvel {
namespace {

TEST(UtcDateTextTest, FormatsTheCalendarDayInUtc) {
    struct Case {
        std::uint32_t seconds;
        const char16_t* text;
    };
    // 1392508800 is midnight UTC at the start of Feb 16 2014, so one second less must give Feb 15;
    // 0x5300D600 falls at 15:15:12 on the same day. The largest 32-bit value must count as
    // unsigned and reach 2106.
    const Case cases[] = {
        {0x5300D600, u"Feb 16 2014"},     {0, u"Jan 01 1970"},          {1392508800, u"Feb 16 2014"},
        {1392508800 - 1, u"Feb 15 2014"}, {0xFFFFFFFF, u"Feb 07 2106"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utcDateText(u"%b %d %Y", c.seconds, 127), c.text) << c.seconds;
    // The last argument limits the length: "2014-02" is cut to its first four characters.
    EXPECT_EQ(utcDateText(u"%Y-%m", 0x5300D600, 4), u"2014");
}

// Counts the paintings of a widget.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        // False lets the event go on to the widget, which still paints as usual.
        return false;
    }
};

class AboutWindowTest : public testing::AppContextTest {
  protected:
    AboutWindowTest() {
        SimulatorProfile profile;
        builtInProfile("g1", profile);
        auto backend = std::make_unique<SimulatorBackend>(profile);
        // Taken before the move below empties backend; the simulator itself stays at the same
        // address when its owner changes.
        simulator = backend.get();
        simulator->unplug();
        identity = profile.programmer;
        makeContext(std::move(backend));
    }

    std::unique_ptr<AboutWindow> open() {
        auto window =
            std::make_unique<AboutWindow>(*context, skin, [this](const QUrl& url) { opened.push_back(url); });
        window->show();
        return window;
    }

    Skin skin;
    SimulatorBackend* simulator = nullptr;
    ProgrammerIdentity identity;
    std::vector<QUrl> opened;
};

TEST_F(AboutWindowTest, ShowsVersionDataDateAndLinks) {
    loadCatalogue(catalogueOf(0x5300D600));
    auto window = open();
    EXPECT_EQ(window->windowTitle(), "Quorvel Electronics");
    EXPECT_EQ(window->size(), skin.size(168));
    EXPECT_EQ(window->versionLabel()->text(), "Quorvel v. 5.1.2");
    EXPECT_EQ(window->dateLabel()->text(), "Data updated to Feb 16 2014");
    EXPECT_EQ(window->programmerLabel()->text(), "");
    const QString web = QString::fromUtf8(build::kWebHost.data(), build::kWebHost.size());
    const QString mail = QString::fromUtf8(build::kContactEmail.data(), build::kContactEmail.size());
    EXPECT_EQ(window->webLabel()->text(), web);
    EXPECT_EQ(window->mailLabel()->text(), mail);

    QTest::mouseClick(window->webLabel(), Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseClick(window->mailLabel(), Qt::LeftButton, {}, QPoint(2, 2));
    // Stops the test here if a click was lost, since the next lines index the list.
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].host(), web);
    EXPECT_EQ(opened[1], QUrl("mailto:" + mail));
}

TEST_F(AboutWindowTest, ProgrammerLineFollowsTheProgrammerAndIsNotRedrawnWhileItStays) {
    auto window = open();
    QTimer& poll = window->programmerPollTimer();
    EXPECT_TRUE(poll.isActive());
    EXPECT_EQ(poll.interval(), AboutWindow::kFirstPollMs);
    window->pollProgrammer();
    EXPECT_EQ(window->programmerLabel()->text(), "Programmer not connected");
    EXPECT_TRUE(poll.isActive());
    EXPECT_EQ(poll.interval(), AboutWindow::kPollMs);

    // The programmer starts answering: the very next poll, at most a quarter second later, shows it.
    simulator->plugIn();
    // The poll can report the programmer only over an open port, so the test opens it after
    // plugging in.
    ASSERT_EQ(context->programmer.port().open(build::kProgrammerProductId, build::kProgrammerProductId), 0u);
    window->pollProgrammer();
    const QString line = window->programmerLabel()->text();
    EXPECT_TRUE(line.startsWith("Programmer v. ")) << line.toStdString();
    // The serial number is shown as its upper and lower 16 bits: 131077 would read "2.5".
    EXPECT_TRUE(
        line.endsWith(QString(" sn. %1.%2").arg(identity.serial / 65536).arg(identity.serial % 65536)))
        << line.toStdString();
    testing::saveScreenshot(*window, "about_window");

    // Delivers the paint still pending from the text change, which the counter would otherwise
    // count.
    QCoreApplication::processEvents();
    PaintCounter counter(window->programmerLabel());
    window->pollProgrammer();
    window->pollProgrammer();
    // Gives any repaint asked for by the two polls its chance to happen; without this a count of 0
    // would prove nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);
    EXPECT_EQ(window->programmerLabel()->text(), line);

    simulator->unplug();
    // No events are processed between this poll and the check of the count, so the label has to be
    // repainted during the call itself.
    window->pollProgrammer();
    EXPECT_EQ(window->programmerLabel()->text(), "Programmer not connected");
    EXPECT_GT(counter.paints, 0);
}

TEST_F(AboutWindowTest, OkEnterAndEscapeClose) {
    // Key 0 stands for a click on Ok. Each way out gets a fresh window, and each must also stop
    // the poll timer, not just hide the window.
    for (const int key : {0, int{Qt::Key_Return}, int{Qt::Key_Escape}}) {
        auto window = open();
        if (key == 0)
            QTest::mouseClick(window->okButton(), Qt::LeftButton);
        else
            QTest::keyClick(window.get(), static_cast<Qt::Key>(key));
        EXPECT_FALSE(window->isVisible()) << key;
        EXPECT_FALSE(window->programmerPollTimer().isActive()) << key;
    }
}

}  // namespace
}  // namespace quorvel
