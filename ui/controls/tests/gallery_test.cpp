// The gallery: every picture of the skin and every control state as PNGs in <build>/gallery, and the
// skinned windows put together from them at their rectangles, in English and in the language whose text
// is widest, so anyone can look at the skin. scripts/gallery runs only this.

#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QPainter>
#include <QProgressBar>
#include <QTableWidget>
#include <QTest>
#include <functional>

#include "core/text_table.h"
#include "ui/controls/color_edit.h"
#include "ui/controls/skin_button.h"
#include "ui/controls/skin_label.h"
#include "ui/controls/tests/widget_test_support.h"
#include "ui/skin/picture_catalogue.h"
#include "ui/skin/skin_fonts.h"

namespace quorvel {
namespace {

const QColor kWhite(255, 255, 255);
const QColor kLightText(207, 206, 221);
const QColor kGreyBlue(185, 184, 205);
const QColor kFieldGrey(192, 192, 192);
const QColor kLinkBlue(39, 39, 172);

// A text of the program in one language.
QString text(int id, int language) {
    // The table is local, so the language set here can't carry over into another call.
    TextTable table;
    table.setLanguage(language);
    const std::u16string_view found = table.text(id);
    // The size is passed because a string view need not end in a null character. fromUtf16 copies
    // the characters, so the result does not depend on the table, which is gone when this returns.
    return QString::fromUtf16(found.data(), static_cast<qsizetype>(found.size()));
}

// The language whose texts `ids` are widest together in `font`: the hardest case for the rectangles.
int widestLanguage(std::initializer_list<int> ids, const QFont& font) {
    const QFontMetrics metrics(font);
    // Only a strictly wider language replaces the best so far, so a tie goes to the lower number.
    // Language 0 comes back when the list is empty or no text has any width.
    int widest = 0, best = 0;
    for (int language = 0; language < kLanguageCount; ++language) {
        int width = 0;
        // The sum decides, not the single widest text: two texts of 100 pixels each (200) beat one
        // of 150 beside one of 20 (170).
        for (int id : ids)
            width += metrics.horizontalAdvance(text(id, language));
        if (width > widest) {
            widest = width;
            best = language;
        }
    }
    return best;
}

// Right and bottom are exclusive edges here, while QRect's corner constructor counts both corners
// in, hence the - 1. ltrb(40, 6, 186, 56) ends at pixel (185, 55) and is 146 wide and 50 high.
QRect ltrb(int left, int top, int right, int bottom) {
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

class GalleryTest : public testing::WidgetTest {
  protected:
    GalleryTest() : folder(QStringLiteral(QUORVEL_BINARY_DIR "/gallery")) {
        // Clearing first keeps pictures of an earlier run from passing for new ones; mkpath then
        // makes the folder again together with each subfolder. Googletest builds a new fixture for
        // each test, so a second test on this class would delete what the first one wrote.
        folder.removeRecursively();
        for (const char* sub : {"pictures", "controls", "windows"}) {
            EXPECT_TRUE(folder.mkpath(sub));
        }
    }

    // Saves `widget` as drawn at device pixel ratios 1 and 2.
    void save(QWidget& widget, const QString& name) {
        for (qreal ratio : {1.0, 2.0}) {
            // The pixmap gets ratio times the widget's size, and its device pixel ratio lets the
            // widget go on painting in its own coordinates: a 100 x 50 widget gives a 200 x 100
            // image at ratio 2.
            QPixmap pixmap(widget.size() * ratio);
            pixmap.setDevicePixelRatio(ratio);
            // A new pixmap has undefined contents, so it must be filled before anything is drawn
            // on it.
            pixmap.fill(Qt::transparent);
            widget.render(&pixmap);
            const QString file = folder.filePath(name + (ratio > 1 ? "@2x.png" : ".png"));
            EXPECT_TRUE(pixmap.save(file)) << file.toStdString();
        }
    }

    // The parent owns the label; the returned pointer is for callers that still set an alignment
    // or a link.
    SkinLabel* label(QWidget* parent, QRect rect, const QString& content, const QFont& font, QColor colour) {
        auto* result = new SkinLabel(parent);
        result->setGeometry(rect);
        result->setFontDescription(font).setTextColor(colour).setTransparent(true).setText(content);
        return result;
    }

    SkinButton* button(QWidget* parent, QRect rect, std::array<int, 4> pictures, const QString& caption,
                       const QFont& font) {
        auto* result = new SkinButton(skin, parent);
        result->setGeometry(rect);
        // The order is up, down, focus, disabled. The skin is handed to the button by reference
        // from the fixture, which outlives the windows built in its methods.
        result->loadPictures(pictures[0], pictures[1], pictures[2], pictures[3]);
        result->setFontDescription(font);
        result->setCaption(caption);
        return result;
    }

    // The main window choosing the model of device key 2, or identifying with the panel over the form.
    void mainWindow(int language, const QString& name, bool identifying = false);
    void panel(int lamp, int activity, int press, int language, const QString& name);
    std::unique_ptr<QWidget> programmingPanel(int lamp, int activity, int press, int language);
    void startupWindow(int language, const QString& name);
    void aboutWindow(int language, const QString& name);

    QDir folder;
    Skin skin;
    // The base class constructor has installed the skin fonts by the time these members are
    // initialised.
    QFont normalFont = skinFont(11);
    QFont boldFont = skinFont(12, 700);
    QFont panelFont = skinFont(12);
};

// The window lives on the stack and deletes its children when it goes, so nothing made with new
// here is deleted by hand. It is never shown; save() renders it directly.
void GalleryTest::mainWindow(int language, const QString& name, bool identifying) {
    testing::PictureWindow window(skin, picture::kMainBackground);
    auto* howTo = new testing::PictureWindow(skin, 190);
    howTo->setParent(&window);
    // setParent moves a widget to (0, 0) of its new parent, so the move has to come after it.
    howTo->move(236, 6);
    button(&window, ltrb(40, 6, 186, 56), {225, 224, 229, 225}, text(121, language), boldFont)
        ->setTextColor(kWhite);
    label(&window, ltrb(11, 59, 215, 75), "Sample remote G1-6", normalFont, kWhite);
    // Keys 4 and 6 have neither brand nor model, so the picture also shows rows whose labels are
    // empty.
    const char* brands[] = {"Wonderwide", "Norvik", "Castellan", "", "Brightcast", ""};
    const char* models[] = {"TX-3200 Series", "DV 450", "Aurora 55", "", "SR-18", ""};
    const char* keys[] = {"TV", "DVD", "SAT", "AUX", "VCR", "AMP"};
    for (int k = 1; k <= 6; ++k) {
        // The rows are 70 pixels apart: key 1 starts at 84 and key 6 at 434, whose last label ends
        // at 494, above the button at 510.
        const int t = 84 + 70 * (k - 1);
        auto* keyMap = button(&window, ltrb(16, t, 52, t + 21), {288, 290, 288, 289}, {}, boldFont);
        // Row 3 is disabled, so its button shows the fourth picture, 289, between enabled
        // neighbours.
        keyMap->setEnabled(k != 3);
        // The picture numbers run along with the key. Key 1 uses 260 up, 270 down, 250 focused and
        // 260 disabled; key 2 is the chosen one and takes 281 instead of 261 as its up picture.
        const int up = k == 2 ? 279 + k : 259 + k;
        button(&window, ltrb(80, t, 192, t + 24), {up, 269 + k, 249 + k, 259 + k}, keys[k - 1], boldFont);
        // A copy is made bold, because the model labels and the table still need the plain
        // normalFont.
        QFont markFont = normalFont;
        markFont.setBold(true);
        label(&window, ltrb(203, t + 4, 215, t + 16), "X", markFont, kLightText)
            ->setAlignment(SkinLabel::Alignment::Right);
        label(&window, ltrb(11, t + 28, 215, t + 44), brands[k - 1], markFont, kLightText);
        label(&window, ltrb(11, t + 44, 215, t + 60), models[k - 1], normalFont, kGreyBlue)
            ->setAlignment(SkinLabel::Alignment::Right);
    }
    button(&window, ltrb(24, 510, 202, 572), {226, 227, 226, 228}, text(122, language), boldFont);
    label(&window, ltrb(228, 130, 410, 146), text(125, language), normalFont, kLightText);
    label(&window, ltrb(416, 130, 598, 146), text(126, language), normalFont, kGreyBlue);
    auto* brandBox = new ColorEdit(&window);
    brandBox->setGeometry(ltrb(228, 148, 410, 172));
    brandBox->setFont(boldFont);
    brandBox->setBackgroundColor(QColor(224, 224, 224));
    brandBox->setTextColor(Qt::black);
    brandBox->setText("Wonderwide");
    auto* model = new ColorEdit(&window, 2203);
    model->setGeometry(ltrb(416, 148, 598, 172));
    model->setFont(boldFont);
    model->setBackgroundColor(kFieldGrey);
    model->setTextColor(Qt::black);
    for (int i = 0; i < 16; ++i) {
        auto* type = new QCheckBox(QStringLiteral("Type %1").arg(i + 1), &window);
        // Sixteen boxes fill two rows of eight: i = 9 falls in column 1, row 1, with its top left
        // corner at (298, 200).
        const int column = i % 8, row = i / 8;
        type->setGeometry(ltrb(228 + 70 * column, 182 + 18 * row, 298 + 70 * column, 200 + 18 * row));
        type->setFont(normalFont);
        QPalette colours = type->palette();
        colours.setColor(QPalette::WindowText, kWhite);
        type->setPalette(colours);
    }
    auto* table = new QTableWidget(20, 6, &window);
    table->setGeometry(ltrb(228, 224, 792, 572));
    table->setFont(normalFont);
    table->verticalHeader()->hide();
    // The 0 is not a text number: it marks the column whose header stays empty.
    const int headers[] = {0, 127, 125, 126, 129, 130};
    for (int column = 0; column < 6; ++column) {
        table->setHorizontalHeaderItem(
            column, new QTableWidgetItem(headers[column] ? text(headers[column], language) : ""));
    }
    table->setColumnWidth(0, 30);
    // Only the top left 32 x 16 pixels of the picture serve as the icon, and the table's icon size
    // is set to the same measure.
    const QIcon mark(skin.pixmap(picture::kKeyMapMark).copy(0, 0, 32, 16));
    table->setIconSize(QSize(32, 16));
    for (int row = 0; row < 20; ++row) {
        table->setItem(row, 1, new QTableWidgetItem(row % 3 ? "TV" : "DVD"));
        table->setItem(row, 2, new QTableWidgetItem("Norvik"));
        table->setItem(row, 3, new QTableWidgetItem(QStringLiteral("DV %1").arg(400 + 10 * row)));
        table->setItem(row, 4, new QTableWidgetItem(QString::number(1200 + row)));
        auto* keys = new QTableWidgetItem;
        // Rows 1, 5, 9, 13 and 17 get the mark. The item is put in the table either way, and the
        // table owns it from then on.
        if (row % 4 == 1)
            keys->setIcon(mark);
        table->setItem(row, 5, keys);
    }
    // The panel is added last because a later child is stacked above its earlier siblings.
    if (identifying) {
        auto panel = programmingPanel(picture::kLampYellow, 205, 174, language);
        panel->setParent(&window);
        panel->move(226, 14);
        // The window owns the panel since setParent. If the unique_ptr kept it as well, it would
        // delete the panel at the end of this block, before save() draws the window.
        panel.release();
    }
    save(window, name);
}

void GalleryTest::panel(int lamp, int activity, int press, int language, const QString& name) {
    auto window = programmingPanel(lamp, activity, press, language);
    save(*window, name);
}

// Returns the panel unsaved and without a parent, so that panel() can save it alone and
// mainWindow() can lay it over the form.
std::unique_ptr<QWidget> GalleryTest::programmingPanel(int lamp, int activity, int press, int language) {
    auto owned = std::make_unique<testing::PictureWindow>(skin, picture::kPanelBackground);
    QWidget& window = *owned;
    auto* pressPicture = new testing::PictureWindow(skin, press);
    pressPicture->setParent(&window);
    pressPicture->move(8, 12);
    auto* light = new testing::PictureWindow(skin, lamp);
    light->setParent(&window);
    light->move(336, 12);
    // The level picks both the text and its height beside the lamp picture: yellow gives level 1,
    // text 167 and a label from y = 112 to 130. A lamp that is neither red nor yellow counts as
    // level 2.
    const int level = lamp == picture::kLampRed ? 0 : lamp == picture::kLampYellow ? 1 : 2;
    label(&window, ltrb(336 + 80, 12 + 50 * (level + 1), 556, 12 + 50 * (level + 1) + 18),
          text(166 + level, language), panelFont, kWhite);
    label(&window, ltrb(18, 244, 546, 260), text(160, language), panelFont, Qt::black);
    label(&window, ltrb(18, 276, 546, 292), text(161, language), panelFont, Qt::black);
    auto* icon = new testing::PictureWindow(skin, activity);
    icon->setParent(&window);
    icon->move(18, 340);
    label(&window, ltrb(100, 360, 546, 384), text(activity == picture::kActivityDone ? 165 : 169, language),
          panelFont, Qt::black);
    label(&window, ltrb(18, 424, 546, 440), text(162, language), panelFont, Qt::black);
    auto* progress = new QProgressBar(&window);
    progress->setGeometry(ltrb(18, 446, 546, 470));
    progress->setRange(0, 17);
    // The bar agrees with the activity picture: full at 17 of 17 when done, otherwise partly
    // filled at 6 of 17.
    progress->setValue(activity == picture::kActivityDone ? 17 : 6);
    progress->setTextVisible(false);
    return owned;
}

void GalleryTest::startupWindow(int language, const QString& name) {
    testing::PictureWindow window(skin, picture::kStartupBackground);
    // PictureWindow takes the size of its background picture, so the bottom row can be placed from
    // the right and bottom edges.
    const int w = window.width(), h = window.height();
    QFont bold = panelFont;
    bold.setBold(true);
    for (int i = 0; i < 5; ++i) {
        // Texts 100 to 104 stand 24 pixels apart; the last runs from y = 214 to 236.
        label(&window, ltrb(68, 118 + 24 * i, 500, 140 + 24 * i), text(100 + i, language), panelFont, kWhite);
    }
    label(&window, ltrb(220, h - 48, 450, h - 24), text(105, language), bold, kWhite)
        ->setAlignment(SkinLabel::Alignment::Right);
    // This button has one picture for all four states, so its face does not change when it is
    // pressed or disabled.
    button(&window, ltrb(w - 140, h - 48, w - 20, h - 20), {191, 191, 191, 191}, text(10, language),
           panelFont);
    save(window, name);
}

void GalleryTest::aboutWindow(int language, const QString& name) {
    testing::PictureWindow window(skin, picture::kAboutBackground);
    const int w = window.width(), h = window.height();
    // The texts hold printf patterns, which are replaced here as plain strings. replace() leaves a
    // text as it is when the pattern does not occur in it letter for letter.
    label(&window, ltrb(180, 12, w - 12, 28), text(110, language).replace("%d.%d.%d", "5.1.2"), panelFont,
          kWhite);
    label(&window, ltrb(180, 34, w - 12, 50), text(111, language).replace("%s", "Feb 16 2014"), panelFont,
          kWhite);
    label(&window, ltrb(180, 56, w - 12, 72),
          text(112, language).replace("%d.%d.%d.%d sn. %d.%d", "1.4.0.2 sn. 7.1234"), panelFont, kWhite);
    label(&window, ltrb(12, 164, w - 156, 180), text(113, language), panelFont, kLinkBlue)->setLink(true);
    label(&window, ltrb(12, 186, w - 156, 202), text(114, language), panelFont, kLinkBlue)->setMailLink(true);
    button(&window, ltrb(w - 140, h - 48, w - 20, h - 20), {191, 191, 191, 191}, text(10, language),
           panelFont);
    save(window, name);
}

// The pictures come first, then the icon sizes, the single controls and the whole windows. They
// share one test because the fixture empties the folder each time it is built.
TEST_F(GalleryTest, WritesEveryPictureControlAndWindow) {
    for (const PictureInfo& info : pictureCatalogue()) {
        for (qreal ratio : {1.0, 2.0}) {
            const QString file = folder.filePath(QStringLiteral("pictures/%1%2.png")
                                                     .arg(info.id)
                                                     .arg(ratio > 1 ? QStringLiteral("@2x") : QString()));
            // A picture that can't be saved ends the test here, while the EXPECT checks further
            // down let the remaining images be written.
            ASSERT_TRUE(skin.image(info.id, ratio).save(file)) << file.toStdString();
        }
    }

    // The window icon at the sizes a desktop shows it.
    for (int side : {16, 24, 32, 48}) {
        const QString file =
            folder.filePath(QStringLiteral("pictures/%1-%2px.png").arg(picture::kWindowIcon).arg(side));
        EXPECT_TRUE(skin.icon(picture::kWindowIcon).pixmap(side, side).save(file)) << file.toStdString();
    }

    // Each button in each state, at its size in its window, over the ground it stands on.
    struct ButtonCase {
        const char* name;
        std::array<int, 4> pictures;
        QString caption;
        QFont font;
        int ground;
        QRect rect;
    };
    const int main = picture::kMainBackground, startup = picture::kStartupBackground;
    // Two buttons appear twice with another up picture: "identify-running" has its focus picture
    // 229 in the up place too, and the chosen device key has 280 instead of 260, as 279 + k gives
    // in mainWindow.
    const ButtonCase buttons[] = {
        {"identify", {225, 224, 229, 225}, text(121, 0), boldFont, main, ltrb(40, 6, 186, 56)},
        {"identify-running", {229, 224, 229, 225}, text(121, 0), boldFont, main, ltrb(40, 6, 186, 56)},
        {"program", {226, 227, 226, 228}, text(122, 0), boldFont, main, ltrb(24, 510, 202, 572)},
        {"device-key-1", {260, 270, 250, 260}, "TV", boldFont, main, ltrb(80, 84, 192, 108)},
        {"device-key-1-chosen", {280, 270, 250, 260}, "TV", boldFont, main, ltrb(80, 84, 192, 108)},
        {"key-map", {288, 290, 288, 289}, {}, boldFont, main, ltrb(16, 84, 52, 105)},
        {"ok", {191, 191, 191, 191}, text(10, 0), panelFont, startup, ltrb(514, 262, 634, 290)},
    };
    // Each function puts a fresh button into one state, so nothing has to be undone between
    // images. Seven buttons in four states give 28 files.
    const std::pair<const char*, std::function<void(SkinButton&)>> states[] = {
        {"up", [](SkinButton&) {}},
        {"focus", [](SkinButton& b) { b.setFocus(); }},
        {"down", [](SkinButton& b) { b.setDown(true); }},
        {"disabled", [](SkinButton& b) { b.setEnabled(false); }},
    };
    for (const ButtonCase& c : buttons) {
        for (const auto& [state, enter] : states) {
            testing::PictureWindow ground(skin, c.ground);
            SkinButton* b = button(&ground, c.rect, c.pictures, c.caption, c.font);
            b->setTextColor(kWhite);
            ground.show();
            ground.activateWindow();
            // A widget has the keyboard focus only while its window is active, so the focus state
            // can't be drawn before this.
            EXPECT_TRUE(QTest::qWaitForWindowActive(&ground));
            ground.setFocusPolicy(Qt::StrongFocus);
            // The ground takes the focus so that the button has it only when the state's function
            // gives it.
            ground.setFocus();
            enter(*b);
            const QString file = folder.filePath(QStringLiteral("controls/%1-%2.png").arg(c.name, state));
            // The grab leaves a margin of 6 pixels of ground on each side: the 146 x 50 identify
            // button gives an area of 158 x 62.
            EXPECT_TRUE(ground.grab(c.rect.adjusted(-6, -6, 6, 6)).save(file)) << file.toStdString();
        }
    }

    // When language 0 is itself the widest, both rounds write the same files.
    for (int language : {0, widestLanguage({121, 122, 125, 126}, boldFont)}) {
        mainWindow(language, QStringLiteral("windows/main-%1").arg(language));
    }
    mainWindow(0, "windows/main-identifying", true);
    const int panelLanguage = widestLanguage({160, 161, 165, 166, 167, 168}, panelFont);
    // The three panels cover the three lamps and so the levels 0, 1 and 2. Only the last is done,
    // with a full bar, and only it uses the widest language.
    panel(picture::kLampRed, picture::kActivityWarning, 176, 0, "windows/panel-not-aligned");
    panel(picture::kLampYellow, 219, 174, 0, "windows/panel-medium-aligned");
    panel(picture::kLampGreen, picture::kActivityDone, 175, panelLanguage,
          QStringLiteral("windows/panel-well-aligned-%1").arg(panelLanguage));
    for (int language : {0, widestLanguage({100, 101, 102, 103, 104, 105}, panelFont)}) {
        startupWindow(language, QStringLiteral("windows/startup-%1").arg(language));
    }
    // The widths are measured with the printf patterns still in the texts, before aboutWindow
    // fills in the numbers.
    for (int language : {0, widestLanguage({110, 111, 112}, panelFont)}) {
        aboutWindow(language, QStringLiteral("windows/about-%1").arg(language));
    }
}

}  // namespace
}  // namespace quorvel
