/*
 * Parses suite and supplement XML bodies into their structures. Both parsers load the body and
 * require a root element named after the kind. They collect the platform definitions that
 * ParsePlatformDef accepts and parse each package-ref child with ParsePackageRef. Supplements also
 * carry a timestamp that ParseTimestamp reads from a fixed UTC form, while suites derive each
 * reference's decode flag from its decode path.
 */
#include "tarvlib/vesk3/DocumentReaders.h"

#include "tarvlib/base/TimeConvert.h"
#include "tarvlib/vesk3/PlatformMatching.h"
#include "tarvlib/vesk3/XmlText.h"

#include <cctype>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace tarvlib::vesk3
{
    namespace
    {
        bool BooleanText(const std::string& text)
        {
            // The test is case-sensitive: only empty, "false", "0" and "no" are false, so "FALSE"
            // or "off" count as true.
            return !(text.empty() || text == "false" || text == "0" || text == "no");
        }

        pugi::xml_node LoadRoot(pugi::xml_document& document, const std::string& body, const char* kind)
        {
            // load_string stops at the first NUL byte of the body.
            const auto result = document.load_string(body.c_str(), pugi::parse_default);
            if (result.status != pugi::status_ok)
            {
                throw std::runtime_error(std::string("Cannot parse ") + kind + " XML: " + result.description());
            }
            // The returned node belongs to `document`, which the caller must keep alive while
            // using it.
            const pugi::xml_node root = document.select_node((std::string("/") + kind).c_str()).node();
            if (!root)
            {
                throw std::runtime_error(std::string("Malformed ") + kind + ": root element is not <" + kind + ">");
            }
            return root;
        }

        void ReadPlatformDefs(const pugi::xml_node& root, std::vector<PlatformDef>& rules)
        {
            for (const auto& element : root.children("platform-def"))
            {
                // Definitions for which ParsePlatformDef returns nothing are skipped without
                // error.
                if (auto rule = ParsePlatformDef(element))
                {
                    rules.push_back(std::move(*rule));
                }
            }
        }

        void ReadAttributeList(const pugi::xml_node& element, const char* query, const char* attribute,
                               std::vector<std::string>& values)
        {
            for (const auto& selected : element.select_nodes(query))
            {
                values.push_back(AttributeText(selected.node(), attribute));
            }
        }

        [[noreturn]] void InvalidTimestamp()
        {
            throw std::runtime_error("Invalid timestamp");
        }

        // Reads ".d{1,9}" at the stream's position, if present, as milliseconds.
        long ReadFractionMilliseconds(std::istream& in)
        {
            if (in.peek() != '.')
            {
                return 0;
            }
            in.get();
            std::string digits;
            // At most nine digits are taken; a tenth stays in the stream and later fails the 'Z'
            // check.
            while (digits.size() < 9 && std::isdigit(in.peek()))
            {
                digits.push_back(static_cast<char>(in.get()));
            }
            if (digits.empty())
            {
                InvalidTimestamp();
            }
            // Only the first three digits count, and shorter runs are scaled up: ".5" gives 500
            // and ".123456" gives 123.
            digits.resize(std::min<std::size_t>(digits.size(), 3));
            long milliseconds = std::stol(digits);
            for (std::size_t i = digits.size(); i < 3; ++i)
            {
                milliseconds *= 10;
            }
            return milliseconds;
        }
    } // namespace

    void ParsePackageRef(const pugi::xml_node& element, PackageRef& ref)
    {
        ref.src = AttributeText(element, "src");
        // std::stoull throws std::invalid_argument for empty or non-numeric text and
        // std::out_of_range for values beyond its range.
        ref.size = std::stoull(AttributeText(element, "size"), nullptr, 10);
        ref.sha256 = AttributeText(element, "sha256");
        ref.name = ElementText(element, "name");
        ref.version = ElementText(element, "version");
        ref.lineId = ElementText(element, "line-id");
        ref.nonce = ElementText(element, "nonce");
        ref.description = ElementText(element, "description");
        ref.compatCode = ElementText(element, "compat-code");
        // The attribute is read from the thumbprint child and passed through BooleanText.
        ref.includeRoot = BooleanText(AttributeText(element.child("thumbprint"), "include-root"));
        ref.decodePath = ElementText(element, "decode-path");
        // An empty or absent decode path becomes ".", so later code never sees it empty.
        if (ref.decodePath.empty())
        {
            ref.decodePath.assign(1, '.'); // not = ".": GCC 12 warns falsely (-Wrestrict) on that form
        }
        ReadAttributeList(element, "define-symbolic-paths/symbolic-path", "id", ref.symbolicPaths);
        ReadAttributeList(element, "features/feature", "name", ref.features);
        ReadAttributeList(element, "platforms/platform", "name", ref.platforms);
        for (const auto& selected : element.select_nodes("tags/tag"))
        {
            PackageRefTag tag;
            tag.name = AttributeText(selected.node(), "name");
            ReadAttributeList(selected.node(), "release-group", "name", tag.releaseGroups);
            ref.tags.push_back(std::move(tag));
        }
        for (const auto& supplementRef : element.children("supplement-ref"))
        {
            // The fourth member is value-initialised.
            ref.supplementRefs.push_back(SupplementRef{AttributeText(supplementRef, "src"),
                                                       AttributeText(supplementRef, "tag"),
                                                       AttributeText(supplementRef, "decode-path"), {}});
        }
    }

    Suite ParseSuite(const std::string& body)
    {
        pugi::xml_document document;
        const auto root = LoadRoot(document, body, "suite");
        Suite suite;
        suite.name = AttributeText(root, "name");
        suite.version = AttributeText(root, "version");
        suite.nonce = AttributeText(root, "nonce");
        suite.marketingVersion = AttributeText(root, "marketing-version");
        ReadPlatformDefs(root, suite.platformDefs);
        for (const auto& element : root.children("package-ref"))
        {
            PackageRef ref;
            ParsePackageRef(element, ref);
            // A path of "." means no decoding. Supplement references keep the default decode
            // value.
            ref.decode = !ref.decodePath.empty() && ref.decodePath != ".";
            suite.packageRefs.push_back(std::move(ref));
        }
        return suite;
    }

    Supplement ParseSupplement(const std::string& body)
    {
        pugi::xml_document document;
        const auto root = LoadRoot(document, body, "supplement");
        Supplement supplement;
        supplement.name = AttributeText(root, "name");
        supplement.timestamp = ParseTimestamp(AttributeText(root, "timestamp"));
        ReadPlatformDefs(root, supplement.platformDefs);
        for (const auto& element : root.children("package-ref"))
        {
            PackageRef ref;
            ParsePackageRef(element, ref);
            supplement.packageRefs.push_back(std::move(ref));
        }
        return supplement;
    }

    std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds> ParseTimestamp(const std::string& text)
    {
        const auto length = text.size();
        // The four lengths are the 19-character date and time plus 'Z', with either no fraction or
        // 3, 6 or 9 fraction digits after the point; e.g. 24 is 19 + 1 + 3 + 1.
        if (length != 20 && length != 24 && length != 27 && length != 30)
        {
            InvalidTimestamp();
        }
        std::istringstream in(text);
        // The classic locale keeps the parse independent of the global locale.
        in.imbue(std::locale::classic());
        std::tm parts{};
        in >> std::get_time(&parts, "%Y-%m-%dT%H:%M:%S");
        if (in.fail())
        {
            InvalidTimestamp();
        }
        const long milliseconds = ReadFractionMilliseconds(in);
        // Only a 'Z' may follow, with nothing after it, so offsets such as "+01:00" are rejected.
        if (in.get() != 'Z' || in.peek() != std::char_traits<char>::eof())
        {
            InvalidTimestamp();
        }
        // A leap second is rejected.
        if (parts.tm_sec == 60)
        {
            InvalidTimestamp();
        }
        std::chrono::system_clock::time_point moment;
        try
        {
            moment = tarvlib::time::TimeConvert::ToTimePoint(parts) + std::chrono::milliseconds(milliseconds);
        }
        catch (const std::overflow_error&)
        {
            // A conversion that overflows the clock is reported as an invalid timestamp.
            InvalidTimestamp(); // a year the clock cannot hold
        }
        // The cast keeps whole seconds, truncating toward zero.
        return std::chrono::time_point_cast<std::chrono::seconds>(moment);
    }
} // namespace tarvlib::vesk3
