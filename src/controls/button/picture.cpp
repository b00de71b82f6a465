// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture.h"

#include "property_errors.h"

#include <QBuffer>

namespace kadrelo {

// Keeps a decoded image together with the bytes it came from, so that data() can return those
// bytes unchanged. A picture built directly from a QImage has no such bytes, and data() encodes it
// as PNG on every call.
Picture::Picture(QImage image) : image_(std::move(image)) {}

std::shared_ptr<const Picture> Picture::fromData(const QByteArray& data) {
    auto picture = std::make_shared<Picture>();
    // No data gives an empty picture, not an error.
    if (data.isEmpty()) return picture;
    if (!picture->image_.loadFromData(data)) throw TypeMismatchError();
    picture->data_ = data;
    return picture;
}

std::int64_t Picture::Handle() const noexcept {
    // QImage keeps a key per image data; a null image has key 0.
    return image_.isNull() ? 0 : image_.cacheKey();
}

QByteArray Picture::data() const {
    if (!data_.isEmpty() || image_.isNull()) return data_;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image_.save(&buffer, "PNG");
    return png;
}

PictureRef makeEmptyPicture() { return std::make_shared<const Picture>(); }

}  // namespace kadrelo
