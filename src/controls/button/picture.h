// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <memory>

namespace kadrelo {

// A picture object. Pictures are compared by their handle, which is 0 for an
// empty picture; pictures made from the same image data share a handle.
class Picture {
public:
    Picture() = default;
    explicit Picture(QImage image);

    // Decodes stored picture data; throws TypeMismatchError when it is no image.
    static std::shared_ptr<const Picture> fromData(const QByteArray& data);

    std::int64_t Handle() const noexcept;
    bool isEmpty() const noexcept { return Handle() == 0; }
    const QImage& image() const noexcept { return image_; }

    // The bytes a stored property set keeps: the data it was decoded from, or
    // PNG; empty for an empty picture.
    QByteArray data() const;

private:
    QImage image_;
    QByteArray data_;
};

// A reference to a picture object; null means "no object".
using PictureRef = std::shared_ptr<const Picture>;

PictureRef makeEmptyPicture();

// Handle of a reference, 0 for no object.
inline std::int64_t handleOf(const PictureRef& picture) noexcept { return picture ? picture->Handle() : 0; }

}  // namespace kadrelo
