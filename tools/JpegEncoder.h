// A JPEG writer for the test tile server's pictures, over libjpeg: the same image always gives
// the same bytes.
#pragma once

#include <string>

#include "tools/PngEncoder.h"

// The complete JPEG file of a palette image, at a fixed quality.
std::string EncodeJpeg(const CPaletteImage& image);
