// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/labels.h"

#include <utility>

#include "gui/painter.h"

namespace gui {
namespace {

// The image's transparency mask, or null when it has no transparent colour.
std::unique_ptr<common::Bitmap1> MaskOf(common::Bitmap& image) {
    // Callers store the null result as well, so that masks_ keeps one entry for each image.
    if (!image.hasTransparent) {
        return nullptr;
    }
    return std::unique_ptr<common::Bitmap1>(image.CreateMask(nullptr));
}

}  // namespace

// LabelBase

LabelBase::~LabelBase() {
    SuppressEvents();
    // Locked before the lists are emptied, so a call that comes back during the deletion is
    // refused.
    Lock();
    masks_.clear();
    images_.clear();
}

void LabelBase::ClearImages() {
    if (locked_) {
        return;
    }
    // current_ is left alone: if it is 0, the next image added gets index 0 and is shown at once.
    masks_.clear();
    images_.clear();
    Repaint();
}

common::Bitmap* LabelBase::GetImage(int32_t index) {
    if (locked_ || !InList(index)) {
        return nullptr;
    }
    return images_[static_cast<size_t>(index)].get();
}

bool LabelBase::SetImage(common::Bitmap* image, int32_t index) {
    if (locked_ || image == nullptr || !InList(index)) {
        return false;
    }
    const auto slot = static_cast<size_t>(index);
    // Resetting a unique_ptr to the pointer it already holds would delete the image and leave the
    // slot dangling.
    if (images_[slot].get() != image) {
        images_[slot].reset(image);
    }
    // Made again even for the same object, whose pixels or transparent colour may have changed
    // since.
    masks_[slot] = MaskOf(*image);
    if (index == current_) {
        Repaint();
    }
    return true;
}

int32_t LabelBase::AddImage(common::Bitmap* image) {
    if (locked_ || image == nullptr) {
        return -1;
    }
    // Both lists grow together, because one index is used for an image and its mask.
    images_.emplace_back(image);
    masks_.push_back(MaskOf(*image));
    const int32_t index = ImageCount() - 1;
    // The new index can already be the current one, since SetCurrentImage accepts indexes outside
    // the list and current_ starts at 0.
    if (index == current_) {
        Repaint();
    }
    return index;
}

bool LabelBase::SetCurrentImage(int32_t index) {
    if (index != current_) {
        current_ = index;
        Repaint();
    }
    return InList(index);
}

const common::Bitmap1* LabelBase::CurrentMask() const {
    if (locked_ || !InList(current_)) {
        return nullptr;
    }
    return masks_[static_cast<size_t>(current_)].get();
}

bool LabelBase::DrawCurrentImage(Painter* painter, const Rect& whole, const Colour& face) {
    // GetImage also answers null for a locked label or an index outside the list, so neither case
    // is drawn.
    const common::Bitmap* image = GetImage(current_);
    if (painter == nullptr || image == nullptr) {
        return false;
    }
    Rect target;
    // Edges are inclusive, hence the + 1. For x from 0 to 99 and a width of 32, x0 is (100 - 32) /
    // 2 = 34 and x1 is 65. A width of 32 in 0 to 19 gives x0 = -6.
    target.x0 = whole.x0 + ((whole.x1 + 1 - whole.x0) - image->width) / 2;
    target.x1 = target.x0 + image->width - 1;
    target.y0 = whole.y0 + ((whole.y1 + 1 - whole.y0) - image->height) / 2;
    target.y1 = target.y0 + image->height - 1;
    // The fill comes first, so the face colour shows where the mask leaves pixels out.
    painter->GetBrush()->SetColour(&face);
    painter->FillRect(target.x0, target.y0, target.x1, target.y1);
    painter->DrawBitmap(*image, nullptr, &target, CurrentMask());
    return true;
}

// TextViewBase

Font* TextViewBase::GetEffectiveFont() {
    if (!font_.IsDefault()) {
        return &font_;
    }
    return GetInheritedFont();
}

bool TextViewBase::DrawText(Painter* painter, const Rect& whole, bool enabled,
                            const Colour& highlight, const Colour& greyText) {
    if (painter == nullptr || displayText_.IsEmpty()) {
        return false;
    }
    Font* font = painter->GetFont();
    font->Assign(GetEffectiveFont());
    const auto align = static_cast<uint32_t>(textAlign_);
    if (enabled) {
        painter->DrawTextAligned(displayText_, whole.x0, whole.y0, whole.x1, whole.y1, align);
        return true;
    }
    // The highlight copy is drawn first so that the grey text lies on top of it.
    font->SetColour(&highlight);
    painter->DrawTextAligned(displayText_, whole.x0 + 1, whole.y0 + 1, whole.x1, whole.y1, align);
    font->SetColour(&greyText);
    painter->DrawTextAligned(displayText_, whole.x0, whole.y0, whole.x1, whole.y1, align);
    return true;
}

}  // namespace gui
