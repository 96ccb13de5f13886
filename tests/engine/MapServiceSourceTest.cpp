// WMS and WMTS as tile sources: the GetMap template of each version keeps the service URL's own
// parameters, and a WMTS layer is taken from its capabilities only with a matrix set that is the
// web-mercator grid, its matrices mapped to zooms by scale whatever they are called; what does
// not fit is refused naming what the server offers.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "engine/hosts/WmsSource.h"
#include "engine/hosts/WmtsCapabilities.h"
#include "engine/hosts/WmtsSource.h"

namespace {

// Each case pairs a CWmsSource with the exact template it must give. In the first case, map and
// key stay in place while service and Request are dropped, because the template appends its own
// SERVICE and REQUEST. The second case shows the space in "a b" encoded as %20 and the format's
// slash as %2F, while the comma in "roads,rivers" stays.
TEST(WmsSource, GetMapTemplateOfEachVersionKeepsTheUrlsOwnParameters) {
    // Both versions end with the same tail, whose {size} and {bbox} placeholders are left for the
    // tile code to fill.
    const std::string kTail = "&WIDTH={size}&HEIGHT={size}&BBOX={bbox}";
    const struct {
        const char* name;
        CWmsSource source;
        std::string text;
    } cases[] = {
        {"1.3.0 names the CRS; a map file and a key kept, the URL's own GetMap keys replaced",
         {"https://h/wms?map=/srv/a.map&service=wms&key=K&Request=GetCapabilities", "roads,rivers",
          "", "image/png", "1.3.0", false},
         "https://h/wms?map=/srv/a.map&key=K&SERVICE=WMS&REQUEST=GetMap&VERSION=1.3.0&LAYERS="
         "roads,rivers&STYLES=&FORMAT=image%2Fpng&TRANSPARENT=FALSE&CRS=EPSG:3857" +
             kTail},
        {"1.1.1 names the SRS",
         {"http://h/wms", "a b", "night", "image/jpeg", "1.1.1", true},
         "http://h/wms?SERVICE=WMS&REQUEST=GetMap&VERSION=1.1.1&LAYERS=a%20b&STYLES=night&FORMAT="
         "image%2Fjpeg&TRANSPARENT=TRUE&SRS=EPSG:3857" +
             kTail},
    };
    // ASSERT stops at the first case that is refused and prints its reason, so a refusal is never
    // dereferenced.
    for (const auto& c : cases) {
        const CResult<std::string> text = WmsTemplateText(c.source);
        ASSERT_TRUE(text) << c.name << ": " << text.Reason();
        EXPECT_EQ(*text, c.text) << c.name;
    }
    // Each refused source differs from a valid one in one field only: the version, the format, an
    // empty layer list, or the URL scheme. Each reason names the option that takes that value.
    const struct {
        CWmsSource source;
        std::string reason;
    } refusals[] = {
        {{"http://h/wms", "a", "", "image/png", "1.2.0", false},
         "--wms-version takes 1.1.1 or 1.3.0, not \"1.2.0\""},
        {{"http://h/wms", "a", "", "image/gif", "1.3.0", false},
         "--wms-format takes image/png or image/jpeg, not \"image/gif\""},
        {{"http://h/wms", "", "", "image/png", "1.3.0", false},
         "--wms needs --wms-layers: the names of the layers to draw"},
        {{"ftp://h/wms", "a", "", "image/png", "1.3.0", false},
         "--wms \"ftp://h/wms\" refused: only http:// and https:// are allowed"},
    };
    for (const auto& r : refusals) {
        // The reason is compared word for word, since it is what the user reads.
        const CResult<std::string> text = WmsTemplateText(r.source);
        ASSERT_FALSE(text) << r.reason;
        EXPECT_EQ(text.Reason(), r.reason);
    }
}

// A server of two layers: roads links a web-mercator set whose matrices are named as the server
// likes, written out of order with rounded numbers, and a geodetic one; terrain's tile URL needs
// a dimension.
const char* const kCapabilities = R"(<?xml version="1.0"?>
<Capabilities xmlns="http://www.opengis.net/wmts/1.0" xmlns:ows="http://www.opengis.net/ows/1.1"
    xmlns:xlink="http://www.w3.org/1999/xlink">
  <ows:OperationsMetadata>
    <ows:Operation name="GetCapabilities">
      <ows:DCP><ows:HTTP><ows:Get xlink:href="http://h/caps?"/></ows:HTTP></ows:DCP>
    </ows:Operation>
    <ows:Operation name="GetTile">
      <ows:DCP><ows:HTTP>
        <ows:Get xlink:href="http://h/rest/">
          <ows:Constraint name="GetEncoding">
            <ows:AllowedValues><ows:Value>RESTful</ows:Value></ows:AllowedValues>
          </ows:Constraint>
        </ows:Get>
        <ows:Get xlink:href="http://h/kvp?key=K">
          <ows:Constraint name="GetEncoding">
            <ows:AllowedValues><ows:Value>KVP</ows:Value></ows:AllowedValues>
          </ows:Constraint>
        </ows:Get>
      </ows:HTTP></ows:DCP>
    </ows:Operation>
  </ows:OperationsMetadata>
  <Contents>
    <Layer>
      <ows:Title>Roads</ows:Title>
      <ows:Identifier>roads</ows:Identifier>
      <Style><ows:Identifier>grey</ows:Identifier></Style>
      <Style isDefault="true"><ows:Identifier>plain</ows:Identifier></Style>
      <Format>image/png</Format>
      <Format>image/jpeg</Format>
      <TileMatrixSetLink><TileMatrixSet>wm</TileMatrixSet></TileMatrixSetLink>
      <TileMatrixSetLink><TileMatrixSet>geo</TileMatrixSet></TileMatrixSetLink>
      <ResourceURL format="image/png" resourceType="FeatureInfo" template="http://h/info/{TileCol}"/>
      <ResourceURL format="image/png" resourceType="tile"
          template="http://h/r/roads/{Style}/{TileMatrixSet}/{TileMatrix}/{TileRow}/{TileCol}.png"/>
    </Layer>
    <Layer>
      <ows:Identifier>terrain</ows:Identifier>
      <Format>image/png</Format>
      <TileMatrixSetLink><TileMatrixSet>wm</TileMatrixSet></TileMatrixSetLink>
      <ResourceURL format="image/png" resourceType="tile"
          template="http://h/t/{Time}/{TileMatrix}/{TileRow}/{TileCol}.png"/>
    </Layer>
    <TileMatrixSet>
      <ows:Identifier>wm</ows:Identifier>
      <ows:SupportedCRS>urn:ogc:def:crs:EPSG::3857</ows:SupportedCRS>
      <TileMatrix>
        <ows:Identifier>far</ows:Identifier><ScaleDenominator>559082264.029</ScaleDenominator>
        <TopLeftCorner>-20037508.34 20037508.34</TopLeftCorner>
        <TileWidth>256</TileWidth><TileHeight>256</TileHeight>
        <MatrixWidth>1</MatrixWidth><MatrixHeight>1</MatrixHeight>
      </TileMatrix>
      <TileMatrix>
        <ows:Identifier>near</ows:Identifier><ScaleDenominator>139770566.007</ScaleDenominator>
        <TopLeftCorner>-20037508.34 20037508.34</TopLeftCorner>
        <TileWidth>256</TileWidth><TileHeight>256</TileHeight>
        <MatrixWidth>4</MatrixWidth><MatrixHeight>4</MatrixHeight>
      </TileMatrix>
      <TileMatrix>
        <ows:Identifier>mid</ows:Identifier><ScaleDenominator>279541132.015</ScaleDenominator>
        <TopLeftCorner>-20037508.34 20037508.34</TopLeftCorner>
        <TileWidth>256</TileWidth><TileHeight>256</TileHeight>
        <MatrixWidth>2</MatrixWidth><MatrixHeight>2</MatrixHeight>
      </TileMatrix>
    </TileMatrixSet>
    <TileMatrixSet>
      <ows:Identifier>geo</ows:Identifier>
      <ows:SupportedCRS>EPSG:4326</ows:SupportedCRS>
      <TileMatrix>
        <ows:Identifier>g0</ows:Identifier><ScaleDenominator>279541132.0143589</ScaleDenominator>
        <TopLeftCorner>90 -180</TopLeftCorner>
        <TileWidth>256</TileWidth><TileHeight>256</TileHeight>
        <MatrixWidth>2</MatrixWidth><MatrixHeight>1</MatrixHeight>
      </TileMatrix>
    </TileMatrixSet>
  </Contents>
</Capabilities>
)";

// A failed parse is recorded as a test failure, and an empty CWmtsCapabilities is returned instead
// of dereferencing the failed result, so later checks such as the layer count fail on their own.
CWmtsCapabilities Capabilities() {
    const CResult<CWmtsCapabilities> caps = ParseWmtsCapabilities(kCapabilities);
    EXPECT_TRUE(caps) << caps.Reason();
    return caps ? *caps : CWmtsCapabilities{};
}

// With style, format and set all empty, the choice takes the style marked isDefault ("plain"
// rather than the first, "grey"), the first format, and the set that passes the web-mercator test
// ("wm", not "geo").
TEST(WmtsSource, ALayerIsTakenWithItsDefaultsAndAWebMercatorSetMappedToZooms) {
    const CWmtsCapabilities caps = Capabilities();
    ASSERT_EQ(caps.layers.size(), 2u);
    // Of the two GetTile hrefs, this is the one whose GetEncoding constraint is KVP; the RESTful
    // one is not taken here.
    EXPECT_EQ(caps.strKvpUrl, "http://h/kvp?key=K");
    // From the reasons below, the choice fields are taken as layer, style, format, matrix set and
    // tile size in pixels.
    const CResult<CWmtsSource> rest = ChooseWmtsSource(caps, {"roads", "", "", "", 256});
    ASSERT_TRUE(rest) << rest.Reason();
    EXPECT_EQ(rest->strStyle, "plain");
    EXPECT_EQ(rest->strFormat, "image/png");
    EXPECT_EQ(rest->strMatrixSet, "wm");
    EXPECT_TRUE(rest->bRestful);
    // The tile ResourceURL is used, not the FeatureInfo one. {Style} and {TileMatrixSet} are
    // filled, and {TileMatrix}, {TileRow} and {TileCol} become {matrix}, {y} and {x}.
    EXPECT_EQ(rest->strTemplate, "http://h/r/roads/plain/wm/{matrix}/{y}/{x}.png");
    // The matrices are written far, near, mid, but are ordered by scale as zooms 0, 1, 2. Their
    // denominators 559082264.029, 279541132.015 and 139770566.007 halve at each step, matching
    // widths of 1, 2 and 4.
    EXPECT_EQ(rest->matrixNames, (std::vector<std::string>{"far", "mid", "near"}));
    // No ResourceURL gives JPEG: the KVP URL does, its own parameter kept.
    const CResult<CWmtsSource> kvp =
        ChooseWmtsSource(caps, {"roads", "grey", "image/jpeg", "wm", 256});
    ASSERT_TRUE(kvp) << kvp.Reason();
    EXPECT_FALSE(kvp->bRestful);
    // The href's own key=K comes before the added parameters, and image/jpeg is encoded as
    // image%2Fjpeg.
    EXPECT_EQ(
        kvp->strTemplate,
        "http://h/kvp?key=K&SERVICE=WMTS&REQUEST=GetTile&VERSION=1.0.0&LAYER=roads&STYLE="
        "grey&FORMAT=image%2Fjpeg&TILEMATRIXSET=wm&TILEMATRIX={matrix}&TILEROW={y}&TILECOL={x}");
}

// Each reason lists what the server offers, in the order it appears in the capabilities.
TEST(WmtsSource, WhatDoesNotFitIsRefusedNamingWhatIsOffered) {
    const CWmtsCapabilities caps = Capabilities();
    const struct {
        const char* name;
        CWmtsChoice choice;
        std::string reason;
    } cases[] = {
        {"no such layer",
         {"rivers", "", "", "", 256},
         "no layer \"rivers\" in the capabilities; layers offered: roads, terrain"},
        {"no such style",
         {"roads", "night", "", "", 256},
         "layer roads has no style \"night\"; styles offered: grey, plain"},
        {"no such format",
         {"roads", "", "image/webp", "", 256},
         "layer roads has no format \"image/webp\"; formats offered: image/png, image/jpeg"},
        {"no such set",
         {"roads", "", "", "utm", 256},
         "layer roads has no matrix set \"utm\"; sets offered: wm, geo"},
        {"a geodetic set",
         {"roads", "", "", "geo", 256},
         "matrix set geo is not web-mercator with 256-pixel tiles (matrix g0's top-left corner is "
         "not the web-mercator world's); sets offered: wm, geo"},
        {"another tile size",
         {"roads", "", "", "", 512},
         "layer roads has no web-mercator matrix set with 512-pixel tiles; sets offered: wm, geo"},
        {"a dimension in the URL",
         {"terrain", "", "", "", 256},
         "the layer's tile URL needs {Time}, a dimension this program does not fill"},
    };
    for (const auto& c : cases) {
        // The choice here draws on the capabilities parsed once above; none of these cases needs a
        // second parse.
        const CResult<CWmtsSource> source = ChooseWmtsSource(caps, c.choice);
        ASSERT_FALSE(source) << c.name;
        EXPECT_EQ(source.Reason(), c.reason) << c.name;
    }
    // An ows:ExceptionReport root is recognized and named as such, instead of being parsed as a
    // layerless server.
    EXPECT_EQ(ParseWmtsCapabilities("<ows:ExceptionReport><ows:Exception/></ows:ExceptionReport>")
                  .Reason(),
              "the server answered with an exception report");
    EXPECT_EQ(ParseWmtsCapabilities("<html>").Reason(), "1:7: not valid XML: no element found");
}

// MercatorSetProblem takes a set (identifier, CRS, matrices), a tile size and an output list of
// names. On refusal it returns the problem and leaves the names empty. Each case pairs a valid
// zoom 0 with one bad matrix.
TEST(WmtsSource, MatricesOfTheWrongScaleOrSizeOrTwiceOneZoomAreNoWebMercatorSet) {
    // The fields follow the XML order: identifier, scale denominator, top-left x and y, tile width
    // and height, matrix width and height.
    const CWmtsMatrix zoom0{
        "a", 559082264.0287178, -20037508.342789244, 20037508.342789244, 256, 256, 1, 1};
    // 400000000 lies between zoom 0 (559082264) and zoom 1 (279541132). The cases with a 0x0
    // matrix show the scale is checked before the size. A 1x2 matrix at zoom 1's scale fails
    // coverage, since zoom 1 needs 2x2.
    const struct {
        const char* name;
        CWmtsMatrix matrix;
        std::string problem;
    } cases[] = {
        {"a scale between zooms",
         {"b", 400000000.0, -20037508.342789244, 20037508.342789244, 256, 256, 0, 0},
         "matrix b's scale is no web-mercator zoom's"},
        {"a narrower matrix",
         {"b", 279541132.0143589, -20037508.342789244, 20037508.342789244, 256, 256, 1, 2},
         "matrix b does not cover the world"},
        {"tiles not square",
         {"b", 279541132.0143589, -20037508.342789244, 20037508.342789244, 256, 512, 2, 2},
         "its tiles are 256x512 pixels, not 256"},
        {"zoom 0 again", zoom0, "two matrices have the scale of zoom 0"},
        {"an endless scale",
         {"b", std::numeric_limits<double>::infinity(), -20037508.342789244, 20037508.342789244,
          256, 256, 0, 0},
         "matrix b's scale is no web-mercator zoom's"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> names;
        EXPECT_EQ(MercatorSetProblem({"s", "EPSG:3857", {zoom0, c.matrix}}, 256, names), c.problem)
            << c.name;
        // Names are filled only for a set that passes, so none are kept from the valid zoom 0.
        EXPECT_TRUE(names.empty()) << c.name;
    }
}

}  // namespace
