#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <memory>

#include "ui/message_box.h"

class QLabel;
class QTimer;

namespace quorvel {

class AppContext;
class Skin;
class SkinButton;
class SkinLabel;

// The first window of the run: five instructions on the start-up picture while the code database loads,
// 50 ms after the window opened. A failed load is shown in a message box. The Ok button appears only after
// the load and is the one way on: Enter and Esc do nothing, and the close box closes only once loaded.
class StartupWindow : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kLoadTimerId = 1001;
    static constexpr int kOkButtonId = 1001;
    static constexpr int kFirstInstructionId = 1003;
    static constexpr int kClosingLineId = 1008;
    static constexpr int kInstructionCount = 5;
    static constexpr std::int32_t kTextCaption = 1;
    static constexpr std::int32_t kTextFirstInstruction = 100;
    static constexpr std::int32_t kTextClosingLine = 105;
    static constexpr std::int32_t kTextOk = 10;
    static constexpr int kFontPixels = 12;

    StartupWindow(AppContext& context, const Skin& skin, ShowMessage showMessage, QWidget* parent = nullptr);
    ~StartupWindow() override;

    bool loaded() const { return loaded_; }
    SkinButton* okButton() const { return ok_; }
    SkinLabel* instruction(int i) const { return instructions_[static_cast<std::size_t>(i)]; }
    SkinLabel* closingLine() const { return closing_; }
    QTimer& loadTimer() const { return *loadTimer_; }

    void done(int result) override;

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void load();

    AppContext& context_;
    ShowMessage showMessage_;
    std::unique_ptr<QTimer> loadTimer_;
    QLabel* background_ = nullptr;
    std::array<SkinLabel*, kInstructionCount> instructions_{};
    SkinLabel* closing_ = nullptr;
    SkinButton* ok_ = nullptr;
    bool loaded_ = false;
    bool opened_ = false;
};

}  // namespace quorvel
