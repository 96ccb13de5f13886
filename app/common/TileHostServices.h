// The WMS or WMTS server a [TileHosts] slot may name instead of a host or URL template, with the
// command line's options as keys:
//   English_Server2_Wms=https://maps.example.org/wms?map=/srv/topo.map
//   English_Server2_WmsLayers=roads,rivers      (_WmsStyles, _WmsFormat, _WmsVersion,
//                                                 _WmsTransparent=1)
//   English_Server3_Wmts=https://maps.example.org/wmts/1.0.0/WMTSCapabilities.xml
//   English_Server3_WmtsLayer=topo               (_WmtsStyle, _WmtsMatrixSet, _WmtsFormat)
//   English_Server3_TileSize=512                 (and _Retina=1, for {r})
// A WMTS slot reads the capabilities when the file is read.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/hosts/TileUrlTemplate.h"
#include "http/HttpHeaderLines.h"
#include "http/HttpOptions.h"
#include "platform/Result.h"

// A key's value in UTF-8; empty when the key is absent.
using CSectionReader = std::function<std::string(const std::string& key)>;

// The suffixes of a slot's service keys ("_Wms", "_WmsLayers" ...), for the list of known keys.
const std::vector<std::string>& ServiceKeySuffixes();

// Nullopt when the slot names no service; else its template, or the key at fault and why
// (strKey receives it).
std::optional<CResult<CTileUrlTemplate>> ReadServiceSlot(const std::string& slotKey,
                                                         const CSectionReader& read,
                                                         const CHttpOptions& http,
                                                         const CHttpHeaderLines& headers,
                                                         std::string& strKey);
