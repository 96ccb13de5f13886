/*
 * Reads a WMTS GetCapabilities document with expat into layers, matrix sets and a GetTile KVP URL.
 * Expat's callbacks strip each name's prefix and hand it to CCapabilitiesReader, which keeps the
 * path of open elements. Start adds an empty layer, set or matrix when one opens in its place, and
 * End fills the newest record from the trimmed text of the child that ends, chosen by that child's
 * parent. The root element decides whether the answer is an exception report, which is checked
 * only after the whole document parses.
 */
#include "engine/hosts/WmtsCapabilities.h"

#include <expat.h>

#include <charconv>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

std::string XmlLocalName(const XML_Char* szName) {
    // Everything after the last colon, so "ows:Identifier" gives "Identifier"; an unprefixed name
    // is returned whole.
    const char* szColon = std::strrchr(szName, ':');
    return szColon ? szColon + 1 : szName;
}

// The value of the attribute with this local name; empty when there is none.
std::string AttributeOf(const XML_Char** attributes, std::string_view name) {
    // Expat passes attributes as name, value, name, value, ending with a null name. The first
    // match by local name wins.
    for (size_t i = 0; attributes[i] != nullptr; i += 2) {
        if (XmlLocalName(attributes[i]) == name) {
            return attributes[i + 1];
        }
    }
    return {};
}

std::string Trimmed(const std::string& text) {
    const size_t nFirst = text.find_first_not_of(" \t\r\n");
    if (nFirst == std::string::npos) {
        return {};
    }
    return text.substr(nFirst, text.find_last_not_of(" \t\r\n") - nFirst + 1);
}

template <typename T>
T NumberOf(std::string_view text) {
    // The result of from_chars is not checked, so text that does not start with a number, or that
    // starts with whitespace, yields 0. Characters after the number are ignored.
    T value{};
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Reads the elements as they end, by their place among their ancestors.
class CCapabilitiesReader {
public:
    void Start(const std::string& name, const XML_Char** attributes) {
        // Parent is read before this element is pushed, so it is the element enclosing the new
        // one. Clearing leaves m_strText with only the characters since the last tag, which at a
        // leaf's end is the leaf's own text.
        const std::string& parent = Parent();
        m_strText.clear();
        if (name == "Layer" && parent == "Contents") {
            m_caps.layers.emplace_back();
        } else if (name == "TileMatrixSet" && parent == "Contents") {
            // A TileMatrixSet inside a layer's TileMatrixSetLink has another parent, so it adds no
            // set here; End reads it as a link.
            m_caps.matrixSets.emplace_back();
        } else if (name == "TileMatrix" && parent == "TileMatrixSet" && InSet()) {
            m_caps.matrixSets.back().matrices.emplace_back();
        } else if (name == "Style" && InLayer()) {
            // Every Style resets the flag. It applies when that style's Identifier ends, and only
            // the exact value "true" marks the default.
            m_bDefaultStyle = AttributeOf(attributes, "isDefault") == "true";
        } else if (name == "ResourceURL" && InLayer() &&
                   AttributeOf(attributes, "resourceType") == "tile") {
            m_caps.layers.back().resourceUrls.push_back(
                {AttributeOf(attributes, "format"), AttributeOf(attributes, "template")});
        } else if (name == "Operation") {
            m_strOperation = AttributeOf(attributes, "name");
        } else if (name == "Get" && m_strOperation == "GetTile") {
            m_strGetUrl = AttributeOf(attributes, "href");
            // A new Get forgets the encoding of the one before, so each Get is judged by its own
            // constraint.
            m_strEncoding.clear();
        }
        m_path.push_back(name);
    }

    void End(const std::string& name) {
        // Popping first makes Parent the element enclosing the one that ends.
        m_path.pop_back();
        const std::string text = Trimmed(m_strText);
        m_strText.clear();
        const std::string& parent = Parent();
        // A layer's own Identifier and Format. A Style's or a TileMatrix's Identifier has another
        // parent and falls to the later branches.
        if (parent == "Layer" && InLayer()) {
            LayerEnd(name, text);
        } else if (parent == "Style" && name == "Identifier" && InLayer()) {
            CWmtsLayer& layer = m_caps.layers.back();
            layer.styles.push_back(text);
            if (m_bDefaultStyle) {
                layer.strDefaultStyle = text;
            }
        } else if (parent == "TileMatrixSetLink" && name == "TileMatrixSet" && InLayer()) {
            m_caps.layers.back().matrixSets.push_back(text);
        } else if (parent == "TileMatrixSet" && InSet()) {
            if (name == "Identifier") {
                m_caps.matrixSets.back().strId = text;
            } else if (name == "SupportedCRS") {
                m_caps.matrixSets.back().strCrs = text;
            }
        } else if (parent == "TileMatrix" && InSet() &&
                   !m_caps.matrixSets.back().matrices.empty()) {
            MatrixEnd(m_caps.matrixSets.back().matrices.back(), name, text);
        } else if (name == "Value" && m_strOperation == "GetTile" && !m_strGetUrl.empty()) {
            m_strEncoding = text;
        } else if (name == "Get" && m_strOperation == "GetTile" && m_caps.strKvpUrl.empty() &&
                   (m_strEncoding.empty() || m_strEncoding == "KVP")) {
            m_caps.strKvpUrl = m_strGetUrl;
        }
    }

    void Text(const XML_Char* pText, int nLength) {
        m_strText.append(pText, static_cast<size_t>(nLength));
    }

    CWmtsCapabilities m_caps;
    bool m_bRoot = false;             // the root element was seen
    bool m_bExceptionReport = false;  // the root is a service's exception report

private:
    const std::string& Parent() const {
        // A static empty name gives the root element a parent to compare with while the path is
        // empty.
        static const std::string kNone;
        return m_path.empty() ? kNone : m_path.back();
    }
    bool Inside(std::string_view name) const {
        for (const std::string& ancestor : m_path) {
            if (ancestor == name) {
                return true;
            }
        }
        return false;
    }
    // Inside looks at every ancestor, not just the parent. The emptiness tests keep back() valid,
    // for instance when a Layer outside Contents added no record.
    bool InLayer() const { return Inside("Layer") && !m_caps.layers.empty(); }
    bool InSet() const { return Inside("Contents") && !m_caps.matrixSets.empty(); }

    void LayerEnd(const std::string& name, const std::string& text) {
        CWmtsLayer& layer = m_caps.layers.back();
        if (name == "Identifier") {
            layer.strId = text;
        } else if (name == "Format") {
            layer.formats.push_back(text);
        }
    }

    static void MatrixEnd(CWmtsMatrix& matrix, const std::string& name, const std::string& text) {
        if (name == "Identifier") {
            matrix.strId = text;
        } else if (name == "ScaleDenominator") {
            matrix.dScaleDenominator = NumberOf<double>(text);
        } else if (name == "TopLeftCorner") {
            // Two numbers split at the first whitespace: "-20037508.34 20037508.34" gives dLeft
            // -20037508.34 and dTop 20037508.34. Without a second number, dTop keeps its value.
            const size_t nSpace = text.find_first_of(" \t\r\n");
            matrix.dLeft = NumberOf<double>(std::string_view(text).substr(0, nSpace));
            if (nSpace != std::string::npos) {
                matrix.dTop = NumberOf<double>(Trimmed(text.substr(nSpace)));
            }
        } else if (name == "TileWidth") {
            matrix.nTileWidth = NumberOf<int64_t>(text);
        } else if (name == "TileHeight") {
            matrix.nTileHeight = NumberOf<int64_t>(text);
        } else if (name == "MatrixWidth") {
            matrix.nMatrixWidth = NumberOf<int64_t>(text);
        } else if (name == "MatrixHeight") {
            matrix.nMatrixHeight = NumberOf<int64_t>(text);
        }
    }

    std::vector<std::string> m_path;
    std::string m_strText;
    bool m_bDefaultStyle = false;
    std::string m_strOperation;
    std::string m_strGetUrl;
    std::string m_strEncoding;
};

}  // namespace

CResult<CWmtsCapabilities> ParseWmtsCapabilities(const std::string& strXml) {
    using CParsed = CResult<CWmtsCapabilities>;
    // The unique_ptr frees the parser on every return. The callbacks are captureless lambdas, so
    // they convert to the function pointers expat takes, and they reach the reader through the
    // user data.
    const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(
        XML_ParserCreate(nullptr), &XML_ParserFree);
    CCapabilitiesReader reader;
    XML_SetUserData(parser.get(), &reader);
    XML_SetElementHandler(
        parser.get(),
        [](void* pData, const XML_Char* szName, const XML_Char** attributes) {
            auto* pReader = static_cast<CCapabilitiesReader*>(pData);
            const std::string name = XmlLocalName(szName);
            if (!pReader->m_bRoot) {
                pReader->m_bRoot = true;
                pReader->m_bExceptionReport =
                    name == "ExceptionReport" || name == "ServiceExceptionReport";
            }
            pReader->Start(name, attributes);
        },
        [](void* pData, const XML_Char* szName) {
            static_cast<CCapabilitiesReader*>(pData)->End(XmlLocalName(szName));
        });
    XML_SetCharacterDataHandler(parser.get(), [](void* pData, const XML_Char* pText, int nLength) {
        static_cast<CCapabilitiesReader*>(pData)->Text(pText, nLength);
    });
    // XML_Parse takes an int length, so larger documents are refused before the cast. The final
    // flag is 1 because the whole text is passed at once. Expat's columns count from 0, hence the
    // +1.
    if (strXml.size() > static_cast<size_t>(INT32_MAX) ||
        XML_Parse(parser.get(), strXml.data(), static_cast<int>(strXml.size()), 1) ==
            XML_STATUS_ERROR) {
        return CParsed::Failure(
            std::to_string(XML_GetCurrentLineNumber(parser.get())) + ":" +
            std::to_string(XML_GetCurrentColumnNumber(parser.get()) + 1) +
            ": not valid XML: " + XML_ErrorString(XML_GetErrorCode(parser.get())));
    }
    if (reader.m_bExceptionReport) {
        return CParsed::Failure("the server answered with an exception report");
    }
    // Only a document with neither layers nor sets is refused; either one alone is returned.
    if (reader.m_caps.layers.empty() && reader.m_caps.matrixSets.empty()) {
        return CParsed::Failure("no WMTS capabilities: the document has no layers");
    }
    return std::move(reader.m_caps);
}
