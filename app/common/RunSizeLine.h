// The line beside the window's level range that tells the size of the run its fields describe:
// "12,345 tiles, about 190 MB". Plain values in, text out; the mean tile size comes from a
// sample of the save folder's tiles when it has any.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/area/AreaShape.h"

// The fields as read; a field that does not read is absent.
struct CRunSizeFields {
    std::optional<double> ltLat, ltLon, rbLat, rbLon;
    std::optional<int32_t> minLevel, maxLevel;
    std::shared_ptr<const CAreaShape> pArea = {};  // the loaded area, whose box the corners show
};

// What a tile weighs when the save folder has none to measure.
constexpr double kEstimatedTileBytes = 15.0 * 1024.0;

// Empty while a field does not read or fails the DownLoad checks of the area and levels;
// "Too many tiles!" past the limit of one download; otherwise the count and the size, from
// dMeanTileBytes when given, else from kEstimatedTileBytes and said to be an estimate.
std::wstring RunSizeLine(const CRunSizeFields& fields, std::optional<double> dMeanTileBytes);

// "190 MB", "12 KB", "2.5 GB": bytes in decimal units, rounded.
std::wstring ByteSizeText(double dBytes);

// The mean size of up to nSampleLimit tile files under saveFolder/tiles; absent when there are
// none (or the folder cannot be read). Reads only.
std::optional<double> MeanSavedTileBytes(const std::wstring& saveFolder, int nSampleLimit = 500);
