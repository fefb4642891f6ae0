#pragma once

#include <span>

namespace quorvel {

// One picture of the skin: its bitmap id, its size in pixels at device pixel ratio 1 and what shows it.
struct PictureInfo {
    int id;
    int width;
    int height;
    const char* role;
};

// Every picture the windows use, in id order. The artwork must have exactly these ids at exactly these sizes.
std::span<const PictureInfo> pictureCatalogue();

// The entry of `id`, or nullptr when the skin has no such picture.
const PictureInfo* findPicture(int id);

// Bitmap ids the windows refer to by name.
namespace picture {
inline constexpr int kWindowIcon = 128;
inline constexpr int kPanelBackground = 157;
inline constexpr int kAboutBackground = 168;
inline constexpr int kLampYellow = 170;
inline constexpr int kLampRed = 171;
inline constexpr int kLampGreen = 172;
inline constexpr int kStartupBackground = 184;
inline constexpr int kOkButton = 191;
inline constexpr int kActivityDone = 217;
inline constexpr int kActivityWarning = 218;
inline constexpr int kMainBackground = 223;
inline constexpr int kKeyMapMark = 291;
}  // namespace picture

}  // namespace quorvel
