// The decoders of the image service, each reading one format from an ImageSource and handing
// the picture to a PictureTarget row by row from the top. False when the data is not a readable
// picture of that format (damaged, truncated, too large, or refused by the target).
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/imagesource.h"
#include "image/picturetarget.h"

namespace vellamor {

bool DecodeJpeg(ImageSource& source, PictureTarget& target);
bool DecodePng(ImageSource& source, PictureTarget& target);
bool DecodeGif(ImageSource& source, PictureTarget& target);
bool DecodeTiff(ImageSource& source, PictureTarget& target);
bool DecodeBmp(ImageSource& source, PictureTarget& target);

// A decoder that must see a picture's rows out of order (interlaced files) keeps at most
// GdiPlus().bandBytes of it at a time and reads the file again for the next band of rows.

} // namespace vellamor
