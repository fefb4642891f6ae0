/*
 * Turns a bitmap id into a pixmap, image or icon at a wanted scale. The public calls check the id
 * against the catalogue before they render, since the renderer takes its target size from there
 * and does no check itself. A user's PNG is tried first, then the built-in SVG. Only pixmaps are
 * cached; images and icons are rendered anew on each call.
 */
#include "ui/skin/skin.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>

#include "ui/skin/picture_catalogue.h"

namespace quorvel {
namespace {

QString resourcePath(int id) {
    return QStringLiteral(":/skin/%1.svg").arg(id);
}

// Each side is rounded by itself, halves upwards: 149 x 50 at ratio 1.5 is 223.5 x 75 and becomes
// 224 x 75.
QSize deviceSize(QSize size, qreal devicePixelRatio) {
    return QSize(static_cast<int>(std::lround(size.width() * devicePixelRatio)),
                 static_cast<int>(std::lround(size.height() * devicePixelRatio)));
}

}  // namespace

Skin::Skin(std::filesystem::path userFolder) : userFolder_(std::move(userFolder)) {}

bool Skin::contains(int id) const {
    return findPicture(id) != nullptr;
}

QSize Skin::size(int id) const {
    const PictureInfo* info = findPicture(id);
    return info ? QSize(info->width, info->height) : QSize();
}

QPixmap Skin::pixmap(int id, qreal devicePixelRatio) const {
    // Written as a negated comparison so that NaN is refused too; as part of a map key it would
    // break the ordering.
    if (!contains(id) || !(devicePixelRatio > 0)) {
        return {};
    }
    // Once cached, a picture at this exact ratio is not read again, so a PNG replaced later does
    // not show in this Skin's pixmaps.
    const auto key = std::make_pair(id, devicePixelRatio);
    if (auto it = cache_.find(key); it != cache_.end()) {
        return it->second;
    }
    QPixmap result = QPixmap::fromImage(render(id, devicePixelRatio));
    result.setDevicePixelRatio(devicePixelRatio);
    cache_.emplace(key, result);
    return result;
}

QImage Skin::image(int id, qreal devicePixelRatio) const {
    if (!contains(id) || !(devicePixelRatio > 0)) {
        return {};
    }
    QImage result = render(id, devicePixelRatio);
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

QIcon Skin::icon(int id) const {
    if (!contains(id)) {
        return {};
    }
    QIcon result;
    for (int side : {16, 24, 32, 48, 64, 128, 256}) {
        // The ratio comes from the width alone and the height follows it: the 256 x 256 window
        // icon at side 16 gets 0.0625.
        const qreal ratio = static_cast<qreal>(side) / size(id).width();
        result.addPixmap(QPixmap::fromImage(render(id, ratio)));
    }
    return result;
}

QImage Skin::render(int id, qreal devicePixelRatio) const {
    const QSize target = deviceSize(size(id), devicePixelRatio);
    if (!userFolder_.empty()) {
        const auto path = userFolder_ / (std::to_string(id) + ".png");
        QImageReader reader(QString::fromStdString(path.string()), "png");
        QImage user;
        // A file can look like a PNG and still fail to decode, so the read result counts as well;
        // any failure falls through to the SVG.
        if (reader.canRead() && reader.read(&user) && !user.isNull()) {
            user = user.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            return user.size() == target
                       ? user
                       : user.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
    }
    QImage result(target, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels. Clearing them keeps the uncovered parts
    // transparent, and an invalid SVG yields an empty picture of the right size.
    result.fill(Qt::transparent);
    QSvgRenderer renderer(resourcePath(id));
    if (renderer.isValid()) {
        QPainter painter(&result);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(target)));
    }
    return result;
}

// The directory must come without a trailing slash, because parent_path() would then strip only
// the slash and put "skin" inside it.
std::filesystem::path userSkinFolder(const std::filesystem::path& userDataDirectory) {
    return userDataDirectory.parent_path() / "skin";
}

}  // namespace quorvel
