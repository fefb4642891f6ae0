#pragma once

#include <array>
#include <chrono>
#include <cstdint>

namespace quorvel::main_window {

// Texts.
inline constexpr std::int32_t kTextCaption = 120;
inline constexpr std::int32_t kTextIdentify = 121;
inline constexpr std::int32_t kTextProgram = 122;
inline constexpr std::int32_t kTextSearch = 123;
inline constexpr std::int32_t kTextReset = 124;
inline constexpr std::int32_t kTextBrand = 125;
inline constexpr std::int32_t kTextModel = 126;
inline constexpr std::int32_t kTextType = 127;
inline constexpr std::int32_t kTextCode = 129;
inline constexpr std::int32_t kTextKeys = 130;
// The menu commands by position.
inline constexpr std::array<std::int32_t, 4> kMenuTexts{140, 141, 142, 143};

// Menu command ids.
inline constexpr int kCommandExit = 32779;
inline constexpr int kCommandConfiguration = 65535;
inline constexpr int kCommandUpdate = 32778;
inline constexpr int kCommandInfo = 32780;

// Timers of the window.
inline constexpr int kAssignTimerId = 1001;
inline constexpr int kAnimationTimerId = 1002;
inline constexpr int kSearchDelayTimerId = 1003;
inline constexpr int kSearchPollTimerId = 1004;
inline constexpr int kMessageTimerId = 1005;
inline constexpr std::chrono::milliseconds kAssignDelay{50};
inline constexpr std::chrono::milliseconds kAnimationPeriod{1000};
inline constexpr std::chrono::milliseconds kSearchPollPeriod{1000};
inline constexpr std::chrono::milliseconds kMessageDelay{100};

// Steps: 0 identifies the remote, 1 to 8 choose the model of device key 1 to 8, 9 programs the remote.
inline constexpr int kIdentifyStep = 0;
inline constexpr int kProgramStep = 9;
// The window has rows for the first six device keys only.
inline constexpr int kKeyRows = 6;

// Pictures.
inline constexpr int kBackground = 223;
inline constexpr std::array<std::int32_t, 6> kHowToFrames{190, 186, 187, 188, 189, 185};
inline constexpr int kKeyMapMark = 291;
inline constexpr int kWindowIcon = 128;

// The pictures of a SkinButton: up, down, focus, disabled.
struct ButtonPictures {
    int up = 0;
    int down = 0;
    int focus = 0;
    int disabled = 0;
    friend bool operator==(const ButtonPictures&, const ButtonPictures&) = default;
};

inline constexpr ButtonPictures kIdentifyPictures{225, 224, 229, 225};
inline constexpr ButtonPictures kIdentifyRunningPictures{229, 224, 229, 225};
inline constexpr ButtonPictures kProgramPictures{226, 227, 226, 228};
inline constexpr ButtonPictures kKeyMapPictures{288, 290, 288, 289};

// Device key k (1 to 6): the usual pictures, or the highlighted one while its model is being chosen.
constexpr ButtonPictures deviceKeyPictures(int k, bool chosen) {
    return {(chosen ? 279 : 259) + k, 269 + k, 249 + k, 259 + k};
}

}  // namespace quorvel::main_window
