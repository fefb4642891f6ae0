#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "context/app_context.h"
#include "programmer/run/run_engine.h"
#include "ui/controls/color_edit.h"
#include "ui/controls/fitted_text.h"
#include "ui/controls/skin_button.h"
#include "ui/controls/skin_label.h"
#include "ui/main_window_dialogs.h"
#include "ui/picture_box.h"
#include "ui/programming_panel.h"
#include "ui/qt_text.h"
#include "ui/results_table.h"
#include "ui/results_table_model.h"
#include "ui/skin/skin.h"
#include "ui/skin/skin_fonts.h"
#include "ui/skinned_window.h"
#include "ui/window_timers.h"

namespace quorvel {

using namespace main_window;

namespace {

const QRect kHowToRect = fromEdges(236, 6, 788, 134);
const QRect kIdentifyRect = fromEdges(40, 6, 186, 56);
const QRect kRemoteNameRect = fromEdges(11, 59, 215, 75);
const QRect kProgramRect = fromEdges(24, 510, 202, 572);
const QRect kBrandCaptionRect = fromEdges(228, 130, 410, 146);
const QRect kModelCaptionRect = fromEdges(416, 130, 598, 146);
// The brand box's edit part; its list drops down to 548.
const QRect kBrandBoxRect = fromEdges(228, 148, 410, 172);
// Limits how many entries the open brand list shows; see setMaxVisibleItems() in createControls().
constexpr int kBrandListBottom = 548;
const QRect kModelFieldRect = fromEdges(416, 148, 598, 172);
const QRect kSearchRect = fromEdges(604, 148, 695, 172);
const QRect kResetRect = fromEdges(701, 148, 792, 172);
const QRect kTableRect = fromEdges(228, 224, 792, 572);
// The line below a table that more models match than it shows, in the skin's free strip under it.
const QRect kMoreNoteRect = fromEdges(228, 576, 792, 592);
constexpr int kTypeBoxLeft = 228;
constexpr int kTypeBoxTop = 182;
constexpr int kTypeBoxWidth = 70;
constexpr int kTypeBoxHeight = 18;
// Sixteen boxes make two lines, which end at 182 + 2 * 18 = 218, just above the table at 224.
constexpr int kTypeBoxesPerRow = 8;

// Device key row k (1 to 6) starts at t = 84 + 70 (k - 1).
constexpr int keyRowTop(int k) {
    // Row 6 starts at 84 + 70 * 5 = 434; its model label ends at 494, which leaves room for the
    // Program button at 510.
    return 84 + 70 * (k - 1);
}
QRect keyMapRect(int t) {
    return fromEdges(16, t, 52, t + 21);
}
QRect deviceKeyRect(int t) {
    return fromEdges(80, t, 192, t + 24);
}
QRect clearMarkRect(int t) {
    return fromEdges(203, t + 4, 215, t + 16);
}
QRect keyBrandRect(int t) {
    return fromEdges(11, t + 28, 215, t + 44);
}
// The lowest part of a row ends at t + 60, ten pixels before the next row starts at t + 70.
QRect keyModelRect(int t) {
    return fromEdges(11, t + 44, 215, t + 60);
}

// "No models found"; "More models match. Narrow the search to see them all."
constexpr std::int32_t kTextNoModels = 133;
constexpr std::int32_t kTextMoreModels = 134;
// The answers of a question: "Yes", "No".
constexpr std::int32_t kTextYes = 135;
constexpr std::int32_t kTextNo = 136;

constexpr int kTextLimit = 64;
constexpr int kNormalHeight = 11;
constexpr int kBoldHeight = 12;

const QColor kWhite{255, 255, 255};
const QColor kLightText{207, 206, 221};
const QColor kGreyBlueText{185, 184, 205};
const QColor kEmptyNoteText{96, 96, 96};

// The click rules name the table's columns as the table does.
static_assert(SearchForm::kRowNumberColumn == ResultsTableModel::kRowNumber &&
              SearchForm::kCodeColumn == ResultsTableModel::kCode &&
              SearchForm::kKeysColumn == ResultsTableModel::kKeys);

// Entry i here, in menuActions_ and in kMenuTexts is the same menu item, so the three orders must
// agree.
constexpr std::array<int, 4> kMenuCommands{kCommandExit, kCommandConfiguration, kCommandUpdate, kCommandInfo};
// Column 0 of the header stays empty.
constexpr std::array<std::int32_t, ResultsTableModel::kColumnCount> kHeaderTexts{
    0, kTextType, kTextBrand, kTextModel, kTextCode, kTextKeys};

// The client area: the background picture, over which every control stands.
class ClientArea : public QWidget {
  public:
    ClientArea(const Skin& skin, QWidget* parent) : QWidget(parent), skin_(skin) {
        // The window's layout takes its fixed size from this widget, so nothing else sets the
        // window's size.
        setFixedSize(MainWindow::kClientSize);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        // The pixmap is requested for the current pixel ratio on each paint, so the picture
        // follows the window to a screen with another scale.
        QPainter(this).drawPixmap(0, 0, skin_.pixmap(kBackground, devicePixelRatioF()));
    }

  private:
    // Held by reference: the skin must outlive the window.
    const Skin& skin_;
};

void loadPictures(SkinButton& button, const ButtonPictures& pictures) {
    button.loadPictures(pictures.up, pictures.down, pictures.focus, pictures.disabled);
}

// showKeys() receives the whole view on every publish, so a label whose text has not changed is
// left alone.
void setLabelText(SkinLabel& label, const QString& text) {
    if (label.text() != text)
        label.setText(text);
}

}  // namespace

// Members are initialised in the order of their declaration, so services_ and ownTimers_ must be
// declared before timers_, and timers_ before searchForm_, which receives it. The window makes its
// own timers only when the caller passes none; timers passed in must outlive the window.
MainWindow::MainWindow(AppContext& app, const Skin& skin, MainWindowDialogs& dialogs,
                       MainWindowServices services, QWidget* parent)
    : QDialog(parent),
      app_(app),
      skin_(skin),
      dialogs_(dialogs),
      services_(std::move(services)),
      ownTimers_(services_.timers ? nullptr : std::make_unique<QtWindowTimers>()),
      timers_(services_.timers ? *services_.timers : *ownTimers_),
      searchForm_(app.database, app.settings, timers_, static_cast<SearchFormView&>(*this)) {
    // Services left empty get their defaults here, so the rest of the class calls them without a
    // check. This has to precede the creation of the panel, which is given the beep.
    if (!services_.showMessage)
        services_.showMessage = showProgramMessage;
    if (!services_.ask)
        services_.ask = askProgramQuestion;
    if (!services_.openAddress)
        services_.openAddress = desktopOpener();
    if (!services_.ctrlHeld)
        services_.ctrlHeld = [] {
            // Asks the system for the keys held right now, not for the state stored with the last
            // event Qt delivered.
            return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
        };
    if (!services_.beep)
        services_.beep = [] { QApplication::beep(); };

    // CustomizeWindowHint switches off the default title bar hints, so each wanted one is listed.
    // There is no maximise button, as the window has a fixed size.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    // The menu, the fonts, the caption and the key-map mark of the results table.
    menu_ = new QMenuBar(this);
    for (std::size_t i = 0; i < menuActions_.size(); ++i) {
        menuActions_[i] = menu_->addAction(QString());
        // The command number travels with the action and is read back in connectControls(). The
        // texts stay empty until relabel().
        menuActions_[i]->setData(kMenuCommands[i]);
    }
    normalFont_ = skinFont(kNormalHeight, 400);
    boldFont_ = skinFont(kBoldHeight, 700);
    setWindowTitle(toQString(app_.texts.text(kTextCaption)));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(menu_);
    // Keeps the window exactly as large as the menu and the client area together.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    client_ = new ClientArea(skin_, this);
    layout->addWidget(client_);

    // Must come before the results model and relabel(), which both use the widgets created here.
    createControls();
    results_ = new ResultsTableModel(this);
    const qreal ratio = devicePixelRatioF();
    const QPixmap mark = skin_.pixmap(kKeyMapMark, ratio);
    // The copy is measured in device pixels. At a ratio of 1.5 it takes 48 by 24 pixels, and
    // setting the ratio on the copy makes it draw at 32 by 16 again.
    QPixmap image = mark.copy(QRect(0, 0, qRound(32 * ratio), qRound(16 * ratio)));
    image.setDevicePixelRatio(ratio);
    results_->setKeyMapMark(image);
    table_->setResults(results_);
    relabel();

    // Created after the other children of client_, so it is stacked above them and covers the
    // form.
    panel_ = new ProgrammingPanel(app_, skin_, timers_, {services_.beep, services_.dumpPath}, client_);
    panel_->setGeometry(kPanelRect);
    // Lets eventFilter() see the panel being shown and hidden, whoever causes it, and switch the
    // search form accordingly.
    panel_->installEventFilter(this);
    setWindowIcon(skin_.icon(kWindowIcon));

    // Assigned before open() is called, because open() leads to startRun(), which passes
    // steps_.get() to the panel as the owner of the run. The panel must exist by then too.
    steps_ = std::make_unique<DeviceKeySteps>(app_, timers_, static_cast<StepView&>(*this));
    connectControls();
    steps_->open();
    fillLists();
    app_.log.start(static_cast<std::uint32_t>(app_.settings.id), kLogProgramVersion,
                   app_.database.databaseDate());
    // Messages wait for a timer, so no dialog is opened from within the constructor.
    timers_.setHandler(kMessageTimerId, [this] { dialogs_.showNextMessage(this); });
    timers_.start(kMessageTimerId, kMessageDelay, false);
    searchForm_.open();
}

// The message handler captures this and the timers may be the caller's, so it is stopped and
// emptied first. The steps go while timers_ is still valid, as their destructor uses it. The panel
// is deleted by hand, since QWidget would delete its children only after the window's members,
// ownTimers_ among them, are gone.
MainWindow::~MainWindow() {
    timers_.stop(kMessageTimerId);
    timers_.setHandler(kMessageTimerId, {});
    searchForm_.close();
    steps_.reset();
    // The panel's timers may be the window's own, which go with the window's members.
    delete panel_;
}

void MainWindow::createControls() {
    QWidget* c = client_;
    // Labels that need no id of their own take -1.
    const auto label = [&](const QRect& rect, const QFont& font, const QColor& colour, int id = -1) {
        auto* l = new SkinLabel(c, id);
        l->setGeometry(rect);
        l->setTextColor(colour).setFontDescription(font).setTransparent(true);
        return l;
    };
    const auto button = [&](const QRect& rect, const ButtonPictures& pictures) {
        auto* b = new SkinButton(skin_, c);
        b->setGeometry(rect);
        b->setFontDescription(boldFont_);
        b->setTextColor(kWhite);
        b->setTextOffset(0);
        // Skin buttons take the focus by a click but are left out of the Tab order.
        b->setFocusPolicy(Qt::ClickFocus);
        loadPictures(*b, pictures);
        return b;
    };
    // The normal height with bold weight, for the clear marks and brand labels; boldFont_ is one
    // pixel taller.
    QFont boldNormal = normalFont_;
    boldNormal.setWeight(QFont::Bold);

    howTo_ = new PictureBox(skin_, c);
    howTo_->setGeometry(kHowToRect);
    howTo_->setObjectName("howTo");
    identifyButton_ = button(kIdentifyRect, kIdentifyPictures);
    identifyButton_->setObjectName("identifyButton");
    remoteName_ = label(kRemoteNameRect, normalFont_, kWhite);
    remoteName_->setObjectName("remoteName");
    for (int k = 1; k <= kKeyRows; ++k) {
        const int t = keyRowTop(k);
        KeyRow& row = keyRows_[k - 1];
        const QString n = QString::number(k);
        row.keyMap = button(keyMapRect(t), kKeyMapPictures);
        row.keyMap->setObjectName("keyMapButton" + n);
        row.key = button(deviceKeyRect(t), deviceKeyPictures(k, false));
        row.key->setObjectName("deviceKey" + n);
        // The ids run from 2191 for row 1 to 2196 for row 6.
        row.clear = label(clearMarkRect(t), boldNormal, kLightText, 2190 + k);
        row.clear->setAlignment(SkinLabel::Alignment::Right).setClickable(true).setText("X");
        row.clear->setObjectName("clearMark" + n);
        row.brand = label(keyBrandRect(t), boldNormal, kLightText);
        row.brand->setObjectName("brandLabel" + n);
        row.model = label(keyModelRect(t), normalFont_, kGreyBlueText);
        row.model->setAlignment(SkinLabel::Alignment::Right);
        row.model->setObjectName("modelLabel" + n);
    }
    programButton_ = button(kProgramRect, kProgramPictures);
    programButton_->setObjectName("programButton");
    // Stays disabled until showKeys() reports at least one key with a model.
    programButton_->setEnabled(false);
    brandCaption_ = label(kBrandCaptionRect, normalFont_, kLightText);
    modelCaption_ = label(kModelCaptionRect, normalFont_, kGreyBlueText);

    brandBox_ = new QComboBox(c);
    brandBox_->setObjectName("brandBox");
    brandBox_->setGeometry(kBrandBoxRect);
    // Must come first: only an editable box has the line edit that the completer and the length
    // limit apply to.
    brandBox_->setEditable(true);
    // Typed text is a search value: Enter must not add it to the list, and without a completer it
    // is not extended to a brand the user did not type.
    brandBox_->setInsertPolicy(QComboBox::NoInsert);
    brandBox_->setCompleter(nullptr);
    brandBox_->setFont(fontForText(boldFont_, {}));
    brandBox_->lineEdit()->setMaxLength(kTextLimit);
    brandBox_->setFocusPolicy(Qt::StrongFocus);
    const int itemHeight = std::max(1, QFontMetrics(boldFont_).height() + 2);
    // The space below the edit part divided by the height of an entry, estimated as the font
    // height plus 2. Both std::max calls guard the extremes: no division by zero and at least one
    // visible entry.
    brandBox_->setMaxVisibleItems(std::max(1, (kBrandListBottom - kBrandBoxRect.bottom() - 1) / itemHeight));

    modelField_ = new ColorEdit(c, 2203);
    modelField_->setObjectName("modelField");
    modelField_->setGeometry(kModelFieldRect);
    modelField_->setFont(fontForText(boldFont_, {}));
    modelField_->setMaxLength(kTextLimit);
    modelField_->setTextColor(Qt::black);
    modelField_->setFocusPolicy(Qt::StrongFocus);

    const auto pushButton = [&](const QRect& rect, Qt::FocusPolicy focus) {
        auto* b = new QPushButton(c);
        b->setGeometry(rect);
        b->setFont(boldFont_);
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then
        // click one of them.
        b->setAutoDefault(false);
        b->setDefault(false);
        b->setFocusPolicy(focus);
        return b;
    };
    searchButton_ = pushButton(kSearchRect, Qt::StrongFocus);
    searchButton_->setObjectName("searchButton");
    resetButton_ = pushButton(kResetRect, Qt::ClickFocus);
    resetButton_->setObjectName("resetButton");

    for (std::size_t i = 0; i < kTypeBoxCount; ++i) {
        auto* b = new QCheckBox(c);
        const int column = static_cast<int>(i) % kTypeBoxesPerRow;
        const int line = static_cast<int>(i) / kTypeBoxesPerRow;
        b->setGeometry(kTypeBoxLeft + kTypeBoxWidth * column, kTypeBoxTop + kTypeBoxHeight * line,
                       kTypeBoxWidth, kTypeBoxHeight);
        b->setFont(normalFont_);
        QPalette palette = b->palette();
        palette.setColor(QPalette::WindowText, kWhite);
        b->setPalette(palette);
        b->setAutoFillBackground(false);
        b->setFocusPolicy(Qt::ClickFocus);
        b->setObjectName("typeBox" + QString::number(i));
        typeBoxes_[i] = b;
    }

    table_ = new ResultsTable(c);
    table_->setObjectName("resultsTable");
    table_->setGeometry(kTableRect);
    table_->setFont(normalFont_);
    table_->horizontalHeader()->setFont(normalFont_);
    table_->setFocusPolicy(Qt::StrongFocus);

    // A child of the viewport, so it lies over the rows and disappears together with the table.
    emptyNote_ = new QLabel(table_->viewport());
    emptyNote_->setObjectName("emptyNote");
    emptyNote_->setAlignment(Qt::AlignCenter);
    emptyNote_->setWordWrap(true);
    emptyNote_->setFont(boldFont_);
    QPalette notePalette = emptyNote_->palette();
    notePalette.setColor(QPalette::WindowText, kEmptyNoteText);
    emptyNote_->setPalette(notePalette);
    // Clicks pass through the note to the table underneath.
    emptyNote_->setAttribute(Qt::WA_TransparentForMouseEvents);
    emptyNote_->hide();
    // Resizing the viewport does not resize its children; eventFilter() fits the note to it.
    table_->viewport()->installEventFilter(this);
    moreNote_ = label(kMoreNoteRect, normalFont_, kLightText);
    moreNote_->setObjectName("moreNote");
    moreNote_->setAlignment(SkinLabel::Alignment::Right);
    moreNote_->hide();
}

void MainWindow::connectControls() {
    for (QAction* action : menuActions_) {
        // One handler serves all the actions and tells them apart by the number stored in data().
        connect(action, &QAction::triggered, this, [this, action] {
            switch (action->data().toInt()) {
                case kCommandExit:
                    exitCommand();
                    break;
                case kCommandConfiguration:
                    configurationCommand();
                    break;
                case kCommandUpdate:
                    updateCommand();
                    break;
                case kCommandInfo:
                    infoCommand();
                    break;
            }
        });
    }
    connect(identifyButton_, &QAbstractButton::clicked, this, [this] { steps_->stepCommand(kIdentifyStep); });
    connect(programButton_, &QAbstractButton::clicked, this, [this] { steps_->stepCommand(kProgramStep); });
    for (int k = 1; k <= kKeyRows; ++k) {
        const KeyRow& row = keyRows_[k - 1];
        // The row number is captured by value, as k changes while the loop goes on.
        connect(row.key, &QAbstractButton::clicked, this, [this, k] { steps_->stepCommand(k); });
        connect(row.keyMap, &QAbstractButton::clicked, this, [this, k] { steps_->openKeyMap(k); });
        connect(row.clear, &SkinLabel::clicked, this, [this, k] { steps_->clearKey(k); });
    }
    // The lambdas below keep a reference to the member itself, not to this local name. Their
    // connections have the window as context and end with it.
    SearchForm& form = searchForm_;
    // activated, textEdited and clicked are emitted for the user's actions, not for changes made
    // by code. Filling the lists or unticking the boxes therefore does not start a search delay.
    connect(brandBox_, &QComboBox::activated, this, [&form] { form.restartSearchDelay(); });
    connect(brandBox_->lineEdit(), &QLineEdit::textEdited, this, [&form] { form.restartSearchDelay(); });
    // Key presses in an editable combo box go to its line edit, so that is where Enter has to be
    // caught.
    brandBox_->lineEdit()->installEventFilter(this);
    connect(modelField_, &ColorEdit::notification, this, [this](int, int code) { modelFieldNotified(code); });
    for (QCheckBox* b : typeBoxes_)
        connect(b, &QCheckBox::clicked, this, [&form] { form.restartSearchDelay(); });
    connect(searchButton_, &QPushButton::clicked, this, [&form] { form.searchClicked(); });
    connect(resetButton_, &QPushButton::clicked, this, [&form] { form.resetClicked(); });
    connect(table_, &ResultsTable::cellClicked, this,
            [&form](int row, int column) { form.rowClicked(row, column); });
    connect(table_, &ResultsTable::cellDoubleClicked, this,
            [&form](int row, int column) { form.rowDoubleClicked(row, column); });
}

void MainWindow::run() {
    exec();
}

// Puts all fixed texts into the current language. Runs once during construction and again after
// the configuration has changed, so it must not depend on earlier texts.
void MainWindow::relabel() {
    for (std::size_t i = 0; i < menuActions_.size(); ++i)
        menuActions_[i]->setText(toQString(app_.texts.text(kMenuTexts[i])));
    menu_->update();
    brandCaption_->setText(toQString(app_.texts.text(kTextBrand)));
    modelCaption_->setText(toQString(app_.texts.text(kTextModel)));
    identifyButton_->setCaption(toQString(app_.texts.text(kTextIdentify)));
    programButton_->setCaption(toQString(app_.texts.text(kTextProgram)));
    setFittedText(*searchButton_, toQString(app_.texts.text(kTextSearch)), boldFont_);
    setFittedText(*resetButton_, toQString(app_.texts.text(kTextReset)), boldFont_);
    std::array<QString, ResultsTableModel::kColumnCount> headers;
    std::array<QFont, ResultsTableModel::kColumnCount> headerFonts;
    // Starts at 1 because column 0 has no title.
    for (std::size_t column = 1; column < headers.size(); ++column) {
        const QFont& font = column == ResultsTableModel::kKeys ? boldFont_ : normalFont_;
        // The fitted text and its font belong together, so both are handed to the model.
        const FittedText fitted = table_->fitHeader(static_cast<int>(column),
                                                    toQString(app_.texts.text(kHeaderTexts[column])), font);
        headers[column] = fitted.text;
        headerFonts[column] = fitted.font;
    }
    results_->setHeaderTexts(headers);
    results_->setHeaderFonts(headerFonts);
    table_->horizontalHeader()->viewport()->repaint();
    // Sets the notes again in the new language while keeping the one that currently applies.
    showNote(searchForm_.note());
}

void MainWindow::fillLists() {
    const SearchLists lists = searchForm_.fillLists();
    for (std::size_t i = 0; i < kTypeBoxCount; ++i) {
        QCheckBox* b = typeBoxes_[i];
        b->setChecked(false);
        setFittedText(*b, toQString(lists.typeBoxes[i].caption), normalFont_);
        // Remembered apart from the widget's own visibility: the panel may be covering the form
        // now, and showSearchForm() needs to know later which boxes to bring back.
        typeBoxShown_[i] = lists.typeBoxes[i].shown;
        b->setVisible(formShown_ && typeBoxShown_[i]);
    }
    brandBox_->clear();
    QStringList brands;
    brands.reserve(static_cast<qsizetype>(lists.brands.size()));
    for (const std::u16string& brand : lists.brands)
        brands.append(toQString(brand));
    // Adding entries to an empty combo box makes Qt select the first one, which the two calls
    // below undo.
    brandBox_->addItems(brands);
    // A filled list selects nothing.
    brandBox_->setCurrentIndex(-1);
    brandBox_->clearEditText();
}

void MainWindow::modelFieldNotified(int code) {
    switch (code) {
        case ColorEdit::kFocusIn:
            searchForm_.modelFieldFocused(true);
            break;
        case ColorEdit::kFocusOut:
            searchForm_.modelFieldFocused(false);
            break;
        case ColorEdit::kTextChanged:
            searchForm_.restartSearchDelay();
            break;
    }
}

void MainWindow::exitCommand() {
    // ended_ is tested first, so a second exit neither asks again nor logs again. If the user
    // chooses to let the run go on, the window stays open.
    if (ended_ || !steps_->mayStopRun())
        return;
    ended_ = true;
    // Read after mayStopRun(), which may just have counted the stopped run as failed.
    const StepCounters& counters = steps_->counters();
    app_.log.exit(counters.identifyCount, counters.failedRunCount, counters.successfulRunCount);
    // Nothing of the window runs after its ExitRecord.
    for (const int id : {kAssignTimerId, kAnimationTimerId, kMessageTimerId})
        timers_.stop(id);
    searchForm_.close();
    // Abandons an identification run or a programming run that has not begun to write.
    panel_->hide();
    // Calls the base class directly, since reject() is overridden to come back to exitCommand().
    QDialog::done(QDialog::Rejected);
}

void MainWindow::configurationCommand() {
    // A cancelled configuration leaves settings and texts untouched.
    if (!dialogs_.runConfiguration(this))
        return;
    app_.saveSettings();
    relabel();
    // The panel keeps texts of its own, which relabel() does not reach.
    panel_->refreshTexts();
}

void MainWindow::updateCommand() {
    dialogs_.runUpdate(this);
    // The user can still refuse the exit while a remote is being written; the window then simply
    // goes on.
    if (app_.installerReceived)
        exitCommand();
}

void MainWindow::infoCommand() {
    dialogs_.runAbout(this);
}

// QDialog calls this for Esc and for the close button, so both take the same path as the Exit
// command. When the exit is refused, done() is not called and the dialog stays visible.
void MainWindow::reject() {
    exitCommand();
}

namespace {

// Qt::Key_Return is the main key and Qt::Key_Enter the one on the keypad.
bool isEnter(const QKeyEvent& event) {
    return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
}

}  // namespace

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Esc goes on to reject().
    if (isEnter(*event) && SearchForm::ignoresEnter()) {
        // Accepted here so that QDialog does not use Enter to click a default button.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Watches the panel, the brand box's line edit and the table's viewport. Enter is the one event
// swallowed; everything else continues to its widget after the side effects here.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // The search form reaches past the panel's edges: it goes while the panel covers it.
    if (watched == panel_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        showSearchForm(event->type() == QEvent::Hide);
    // The brand box would take Enter as choosing the item it names.
    if (event->type() == QEvent::KeyPress && isEnter(*static_cast<QKeyEvent*>(event)) &&
        SearchForm::ignoresEnter())
        return true;
    // Keeps the centred note in the middle of the visible table area.
    if (watched == table_->viewport() && event->type() == QEvent::Resize)
        emptyNote_->setGeometry(table_->viewport()->rect());
    return QDialog::eventFilter(watched, event);
}

void MainWindow::startRun(RunMode mode, bool forceFull) {
    // The steps are the owner of the run and receive its reports, such as onRemoteIdentified() and
    // onRunFinished().
    panel_->start(mode, forceFull, kPanelRect, steps_.get());
}

void MainWindow::hidePanel() {
    // The hide event reaches eventFilter(), which brings the search form back.
    panel_->hide();
}

// Independent of visibility: showSearchForm() shows and hides the same controls without changing
// whether they are enabled.
void MainWindow::enableSearchForm(bool enabled) {
    for (QCheckBox* b : typeBoxes_)
        b->setEnabled(enabled);
    brandBox_->setEnabled(enabled);
    modelField_->setEnabled(enabled);
    searchButton_->setEnabled(enabled);
    resetButton_->setEnabled(enabled);
    table_->setEnabled(enabled);
}

void MainWindow::showSearchForm(bool shown) {
    // Set before showNote() below, which uses it to decide whether the line under the table may
    // appear.
    formShown_ = shown;
    for (QWidget* w : std::initializer_list<QWidget*>{howTo_, brandCaption_, modelCaption_, brandBox_,
                                                      modelField_, searchButton_, resetButton_, table_})
        w->setVisible(shown);
    // Boxes that fillLists() marked as not shown stay hidden even when the form returns.
    for (std::size_t i = 0; i < kTypeBoxCount; ++i)
        typeBoxes_[i]->setVisible(shown && typeBoxShown_[i]);
    showNote(searchForm_.note());
}

void MainWindow::showHowToFrame(std::int32_t bitmap) {
    howTo_->setPicture(bitmap);
}

// Copies the complete view into the widgets each time, so the caller need not say what has
// changed.
void MainWindow::showKeys(const DeviceKeysView& keys) {
    setLabelText(*remoteName_, toQString(keys.remoteName));
    loadPictures(*identifyButton_, keys.identifyPictures);
    for (int i = 0; i < kKeyRows; ++i) {
        const DeviceKeyRow& view = keys.rows[i];
        const KeyRow& row = keyRows_[i];
        row.key->setCaption(toQString(view.label));
        loadPictures(*row.key, view.pictures);
        for (QWidget* w : {static_cast<QWidget*>(row.key), static_cast<QWidget*>(row.clear),
                           static_cast<QWidget*>(row.brand), static_cast<QWidget*>(row.model)})
            w->setVisible(view.shown);
        setLabelText(*row.brand, toQString(view.brand));
        setLabelText(*row.model, toQString(view.model));
        // The key map button has its own flag, so it is not part of the loop above.
        row.keyMap->setVisible(view.keyMapShown);
        row.keyMap->setEnabled(view.keyMapEnabled);
    }
    programButton_->setEnabled(keys.programEnabled);
}

void MainWindow::searchNow() {
    searchForm_.runSearch(true);
}

void MainWindow::focusBrandBox() {
    brandBox_->setFocus();
}

void MainWindow::showRunError(std::u16string_view text) {
    services_.showMessage(this, toQString(text));
}

void MainWindow::openAddress(const std::string& address) {
    services_.openAddress(QUrl(QString::fromStdString(address)));
}

bool MainWindow::ctrlHeld() const {
    return services_.ctrlHeld();
}

bool MainWindow::runWriting() const {
    return panel_->engine().writing();
}

const RunState& MainWindow::runState() const {
    return panel_->engine().runState();
}

bool MainWindow::ask(std::u16string_view question) {
    return services_.ask(
        this,
        {toQString(question), toQString(app_.texts.text(kTextYes)), toQString(app_.texts.text(kTextNo))},
        withdrawQuestion_);
}

void MainWindow::withdrawQuestion() {
    if (withdrawQuestion_)
        withdrawQuestion_();
}

SearchInput MainWindow::searchInput() const {
    SearchInput input;
    // Hidden boxes are read as well; fillLists() leaves them unticked.
    for (std::size_t i = 0; i < kTypeBoxCount; ++i)
        input.ticked[i] = typeBoxes_[i]->isChecked();
    input.brandText = toU16String(brandBox_->currentText());
    input.modelText = toU16String(modelField_->text());
    return input;
}

void MainWindow::showResults(std::vector<SearchRow> rows, ResultsNote note) {
    // The new rows are in place before the note that describes them is shown.
    results_->setRows(std::move(rows));
    showNote(note);
}

// Texts are looked up on every call, which is how relabel() changes their language. The empty note
// needs no test of formShown_, as it vanishes with the table; the other note stands outside the
// table and has to be hidden separately.
void MainWindow::showNote(ResultsNote note) {
    setFittedText(*emptyNote_, toQString(app_.texts.text(kTextNoModels)), boldFont_);
    emptyNote_->setVisible(note == ResultsNote::noModels);
    moreNote_->setText(toQString(app_.texts.text(kTextMoreModels)));
    moreNote_->setVisible(formShown_ && note == ResultsNote::moreModels);
}

QString MainWindow::emptyNoteText() const {
    // isVisibleTo() ignores whether the table itself is on screen, so the text is reported even
    // while the panel covers the form.
    return emptyNote_->isVisibleTo(table_) ? emptyNote_->text() : QString();
}

QString MainWindow::moreNoteText() const {
    // Measured against client_, so it is empty while the form is hidden, since showNote() then
    // hides the label itself.
    return moreNote_->isVisibleTo(client_) ? moreNote_->text() : QString();
}

void MainWindow::clearForm() {
    for (QCheckBox* b : typeBoxes_)
        b->setChecked(false);
    brandBox_->clearEditText();
    modelField_->clear();
}

void MainWindow::showModelFieldColour(FieldColour colour) {
    modelField_->setBackgroundColor(QColor(colour.red, colour.green, colour.blue));
}

void MainWindow::modelPicked(std::uint32_t modelId) {
    // The search form knows nothing of device keys; the steps decide which key receives the model.
    steps_->modelPicked(modelId);
}

void MainWindow::keyAssignmentAsked(std::uint32_t modelId) {
    steps_->openKeyAssignment(modelId);
}

}  // namespace quorvel
