#pragma once

#include <string>
#include <vector>

namespace ZylDownloader::zyldownloaderdata
{
    // One tag of a package; the repository fills only label.
    struct ProductTag
    {
        std::string tag;
        std::string baseVersion;
        std::string label;

        bool operator==(const ProductTag&) const = default;
    };

    // The description of a downloaded product, taken from the repository's package reference.
    class ProductMetadata
    {
    public:
        void setTags(const std::vector<ProductTag>& tags) { tags_ = tags; }
        const std::vector<ProductTag>& getTags() const { return tags_; }
        // The product line: the product's identity everywhere.
        void setLine(const std::string& line) { line_ = line; }
        const std::string& getLine() const { return line_; }
        void setName(const std::string& name) { name_ = name; }
        const std::string& getName() const { return name_; }
        // The package's version; after extraction, PRODUCT_VERSION of the product's VERSION.ini.
        void setVersion(const std::string& version) { version_ = version; }
        const std::string& getVersion() const { return version_; }
        void setDecodePath(const std::string& decodePath) { decodePath_ = decodePath; }
        const std::string& getDecodePath() const { return decodePath_; }
        void setFeatures(const std::vector<std::string>& features) { features_ = features; }
        const std::vector<std::string>& getFeatures() const { return features_; }

        bool operator==(const ProductMetadata&) const = default;

    private:
        std::vector<ProductTag> tags_;
        std::string line_;
        std::string name_;
        std::string version_;
        std::string decodePath_;
        std::vector<std::string> features_;
    };
} // namespace ZylDownloader::zyldownloaderdata
