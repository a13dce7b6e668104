// SPDX-License-Identifier: GPL-2.0-or-later
// The program's small pictures as complete BMP files of 4 bits per pixel (file header, 40-byte
// information header, a palette of 16 entries, pixel rows from offset 118). Written by
// tools/gen_ui_images.py into app/ui_image_data.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace app::image_data {

inline constexpr size_t kIconImageBytes = 630;   // 32 x 32
inline constexpr size_t kStartImageBytes = 230;  // 15 x 14
inline constexpr size_t kPauseImageBytes = 238;  // 13 x 15
inline constexpr size_t kStopImageBytes = 222;   // 14 x 13
inline constexpr int kIndicatorImageCount = 12;
inline constexpr size_t kIndicatorImageBytes = 502;  // 47 x 16

extern const uint8_t kIconBmp[kIconImageBytes];
extern const uint8_t kStartBmp[kStartImageBytes];
extern const uint8_t kPauseBmp[kPauseImageBytes];
extern const uint8_t kStopBmp[kStopImageBytes];
extern const uint8_t kFloppyIndicatorBmp[kIndicatorImageCount][kIndicatorImageBytes];
extern const uint8_t kHardDiskIndicatorBmp[kIndicatorImageCount][kIndicatorImageBytes];
extern const uint8_t kCartridgeIndicatorBmp[kIndicatorImageCount][kIndicatorImageBytes];

}  // namespace app::image_data
