/*
 * Numeric ids of the panel's texts, bitmaps and timers, with the periods of its two animations.
 * The run engine picks lamps, lamp texts and animation frames by array index, so the order inside
 * an array matters. Texts and bitmaps are numbered apart: 171 is both a text and a lamp bitmap.
 */
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

namespace quorvel::panel {

// Texts of the programming panel.
inline constexpr std::int32_t kTextPlaceRemote = 160;
inline constexpr std::int32_t kTextPressKeys = 161;
inline constexpr std::int32_t kTextProgress = 162;
inline constexpr std::int32_t kTextIdentifying = 163;
inline constexpr std::int32_t kTextProgramming = 164;
inline constexpr std::int32_t kTextProgrammed = 165;
inline constexpr std::int32_t kTextNotAligned = 166;
inline constexpr std::int32_t kTextMediumAligned = 167;
inline constexpr std::int32_t kTextWellAligned = 168;
inline constexpr std::int32_t kTextNotConnected = 169;
inline constexpr std::int32_t kTextNotRecognised = 171;

// Bitmaps: alignment lamps by level (red, yellow, green), activity icons, and the two animations.
inline constexpr std::array<std::int32_t, 3> kAlignmentBitmaps{171, 170, 172};
// Indexed by the same level as kAlignmentBitmaps, so the two arrays must stay in step: level 1
// takes bitmap 170 and text 167.
inline constexpr std::array<std::int32_t, 3> kAlignmentTexts{kTextNotAligned, kTextMediumAligned,
                                                             kTextWellAligned};
inline constexpr std::int32_t kBitmapIdle = 218;
inline constexpr std::int32_t kBitmapSuccess = 217;
// Shown in this order and then from the start again; 4 frames at 800 ms make a cycle of 3.2 s.
inline constexpr std::array<std::int32_t, 4> kPressFrames{176, 174, 175, 173};
// One turn is 24 frames at 100 ms, or 2.4 s. The engine wraps by the array's size.
inline constexpr std::array<std::int32_t, 24> kSpinnerFrames{219, 198, 199, 200, 201, 202, 203, 204,
                                                             205, 206, 207, 208, 209, 210, 211, 212,
                                                             213, 214, 215, 216, 222, 221, 220, 197};

// Timers of the panel window.
inline constexpr int kStepTimerId = 1010;
inline constexpr int kPressTimerId = 1012;
inline constexpr int kSpinnerTimerId = 1013;
inline constexpr std::chrono::milliseconds kPressPeriod{800};
inline constexpr std::chrono::milliseconds kSpinnerPeriod{100};

}  // namespace quorvel::panel
