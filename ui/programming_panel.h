#pragma once

#include <QRect>
#include <QWidget>
#include <filesystem>
#include <functional>

#include "linker/remote_image.h"
#include "programmer/run/remote_image_adapter.h"
#include "programmer/run/run_engine.h"
#include "programmer/run/run_host.h"

class QProgressBar;

namespace quorvel {

class AppContext;
class PictureBox;
class Skin;
class SkinLabel;
class WindowTimers;

// The child panel of the main window in which identification and programming runs take place: the press
// animation, the alignment light and its text, the status line with its activity icon, and the progress
// bar. The run itself is the run engine; the panel is its host, with a window timer for each of its timers.
class ProgrammingPanel : public QWidget, public RunHost, private ProgrammerLog {
    Q_OBJECT

  public:
    static constexpr QSize kSize{564, 516};

    struct Services {
        // The system's notification sound.
        std::function<void()> beep;
        // Where a G1 programming run leaves the user region it sends.
        std::filesystem::path dumpPath = "qvl.bin";
    };

    // `timers` and `skin` must outlive the panel.
    ProgrammingPanel(AppContext& app, const Skin& skin, WindowTimers& timers, Services services,
                     QWidget* parent = nullptr);
    ~ProgrammingPanel() override;

    // Shows the panel at `rectangle` of its parent and begins a run there, replacing one under way. A
    // programming run builds its image from the models of the device keys as AppContext holds them when
    // it builds.
    void start(RunMode mode, bool forceFull, const QRect& rectangle, RunOwner* owner);
    // Hiding the panel, however it is asked for (hide(), setVisible(false), through a QWidget*), abandons
    // a run under way without a report.
    void setVisible(bool visible) override;
    // Shows every text again in the current language.
    void refreshTexts();

    const RunEngine& engine() const { return engine_; }
    // The text the status line shows, and the picture ids on show, for tests and screenshots.
    QString statusText() const;
    QString alignmentText() const;
    int pressPicture() const;
    int alignmentPicture() const;
    int activityPicture() const;
    const QProgressBar& progressBar() const { return *progress_; }

    // RunHost.
    void armTimer(RunTimer timer, std::chrono::milliseconds delay) override;
    void stopTimer(RunTimer timer) override;
    void wait(std::chrono::milliseconds pause) override;
    void beep() override;
    void setPanelVisible(bool visible) override;
    void showStatus(const StatusLine& status) override;
    void showAlignment(int level, std::int32_t bitmap, std::int32_t textId) override;
    void showPicture(PanelPicture picture, std::int32_t bitmap) override;
    void setProgressRange(std::uint32_t maximum) override;
    void setProgressPosition(std::uint32_t position) override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void programmerSeen(std::uint32_t versionHigh, std::uint32_t versionLow, std::uint32_t serial) override;
    void showFixedTexts();
    void step();

    AppContext& app_;
    const Skin& skin_;
    WindowTimers& timers_;
    Services services_;
    RemoteImage image_;
    RemoteImageAdapter builder_;
    // AppContext's models of the device keys in the run's form, copied before every step.
    RunDeviceCodes deviceCodes_{};
    RunEngine engine_;
    std::uint32_t progressMaximum_ = 100;

    PictureBox* press_;
    PictureBox* lamp_;
    SkinLabel* placeRemote_;
    SkinLabel* pressKeys_;
    PictureBox* activity_;
    SkinLabel* status_;
    SkinLabel* progressCaption_;
    QProgressBar* progress_;
    SkinLabel* alignment_;
};

}  // namespace quorvel
