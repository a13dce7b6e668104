// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/ui_images.h"

#include "app/ui_image_data.h"
#include "common/stream.h"

namespace app {
namespace {

// Decodes a stored BMP file; the stream reads the bytes in place.
common::Bitmap* Decode(const uint8_t* data, size_t size) {
    common::MemoryStream stream;
    common::Bitmap* bitmap = nullptr;
    // Attach takes a writable pointer, so the cast drops const. The arrays are const objects, so
    // nothing may write through this stream.
    if (stream.Attach(const_cast<uint8_t*>(data), static_cast<int64_t>(size))) {
        bitmap = common::BmpCodec::Decode(stream, 0);
    }
    // Reached on both paths: after a failed Attach, bitmap is still null and the caller gets that.
    stream.Close();
    return bitmap;
}

// Taking the set as an array reference keeps both dimensions in the type, so a table of another
// size does not compile and the bound below fits each caller.
common::Bitmap* DecodeIndicator(
    const uint8_t (&set)[image_data::kIndicatorImageCount][image_data::kIndicatorImageBytes],
    int index) {
    // One comparison covers both ends: -1 turns into 4294967295 and is refused like 12, while 11
    // passes.
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(image_data::kIndicatorImageCount)) {
        return nullptr;
    }
    common::Bitmap* bitmap = Decode(set[index], image_data::kIndicatorImageBytes);
    if (bitmap != nullptr) {
        bitmap->transparentColour = kIndicatorTransparentColour;
        bitmap->hasTransparent = true;
    }
    return bitmap;
}

}  // namespace

common::Bitmap* LoadProgramIcon() {
    common::Bitmap* bitmap = Decode(image_data::kIconBmp, image_data::kIconImageBytes);
    // A failed decode skips the colour and passes null on.
    if (bitmap != nullptr) {
        bitmap->transparentColour = kIconTransparentColour;
        bitmap->hasTransparent = true;
    }
    return bitmap;
}

common::Bitmap* LoadStartImage() {
    // 15 pixels at 4 bits pad to 8 bytes a row, so 118 + 14 * 8 = 230 bytes.
    return Decode(image_data::kStartBmp, image_data::kStartImageBytes);
}

common::Bitmap* LoadPauseImage() {
    return Decode(image_data::kPauseBmp, image_data::kPauseImageBytes);
}

common::Bitmap* LoadStopImage() {
    return Decode(image_data::kStopBmp, image_data::kStopImageBytes);
}

common::Bitmap* LoadFloppyIndicatorImage(int index) {
    return DecodeIndicator(image_data::kFloppyIndicatorBmp, index);
}

common::Bitmap* LoadHardDiskIndicatorImage(int index) {
    return DecodeIndicator(image_data::kHardDiskIndicatorBmp, index);
}

common::Bitmap* LoadCartridgeIndicatorImage(int index) {
    return DecodeIndicator(image_data::kCartridgeIndicatorBmp, index);
}

}  // namespace app
