#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <filesystem>
#include <map>
#include <utility>

namespace quorvel {

// The program's pictures by bitmap id: the built-in SVG artwork (a Qt resource under ":/skin/<id>.svg"),
// rendered at the picture's size times the device pixel ratio, or a PNG of the same id from the user's skin
// folder ("<folder>/<id>.png") in its place.
//
// There is no global skin: the program creates one Skin after the QApplication and hands it by reference to
// each window, which passes it on to its SkinButtons and picture controls; a Skin must outlive them. Tests
// make their own, with a user folder of their own or none.
class Skin {
  public:
    // `userFolder` empty: the built-in artwork only.
    explicit Skin(std::filesystem::path userFolder = {});

    const std::filesystem::path& userFolder() const { return userFolder_; }

    // Whether `id` is a picture of the skin.
    bool contains(int id) const;
    // The picture's size at device pixel ratio 1; an invalid size for an unknown id.
    QSize size(int id) const;
    // The picture for a screen of `devicePixelRatio`, its device pixel ratio set so that it paints at
    // size(id); a null pixmap for an unknown id. A user PNG of another size is scaled to fit, and a user PNG
    // that cannot be read is ignored in favour of the built-in picture.
    QPixmap pixmap(int id, qreal devicePixelRatio = 1.0) const;
    QImage image(int id, qreal devicePixelRatio = 1.0) const;
    // The picture as a scalable icon (the window icon); a null icon for an unknown id.
    QIcon icon(int id) const;

  private:
    QImage render(int id, qreal devicePixelRatio) const;

    std::filesystem::path userFolder_;
    mutable std::map<std::pair<int, qreal>, QPixmap> cache_;
};

// The user's skin folder: "skin" beside the per-user data directory, so $XDG_DATA_HOME/quorvel/skin
// (~/.local/share/quorvel/skin by default).
std::filesystem::path userSkinFolder(const std::filesystem::path& userDataDirectory);

}  // namespace quorvel
