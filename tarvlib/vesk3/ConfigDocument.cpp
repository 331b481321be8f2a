/*
 * Converts a Config to and from an XML document rooted at <config>. Render builds the document
 * with pugixml, and SaveConfig writes that text through a TempFileWriter, committing it only after
 * the data is flushed and the descriptor closed. LoadConfig parses a file, checks the root element
 * and reads each field back with XPath queries, using the same element and attribute names that
 * Render writes. Sets and the thumbprint map iterate in sorted order, so the rendered document
 * lists their items sorted.
 */
#include "tarvlib/vesk3/ConfigDocument.h"

#include "tarvlib/vesk3/TempFileWriter.h"
#include "tarvlib/vesk3/XmlText.h"

#include <pugixml.hpp>

#include <sstream>
#include <stdexcept>

namespace tarvlib::vesk3
{
    namespace
    {
        void AppendText(pugi::xml_node parent, const char* name, const std::string& text)
        {
            // The text goes into a PCDATA child of a new element, e.g. <error>text</error>.
            parent.append_child(name).append_child(pugi::node_pcdata).set_value(text.c_str());
        }

        void AppendTextIfSet(pugi::xml_node parent, const char* name, const std::string& text)
        {
            // An empty string produces no element at all.
            if (!text.empty())
            {
                AppendText(parent, name, text);
            }
        }

        void AppendNamedList(pugi::xml_node root, const char* listName, const char* itemName,
                             const char* attribute, const std::set<std::string>& values)
        {
            // An empty set writes no list element. Otherwise each value becomes an empty item
            // element carrying it in one attribute, e.g. <suites><suite ref="x"/></suites>.
            if (values.empty())
            {
                return;
            }
            auto list = root.append_child(listName);
            for (const auto& value : values)
            {
                list.append_child(itemName).append_attribute(attribute).set_value(value.c_str());
            }
        }

        std::string Render(const Config& config)
        {
            pugi::xml_document document;
            // An explicit declaration with standalone="yes" is written ahead of the root.
            auto declaration = document.append_child(pugi::node_declaration);
            declaration.append_attribute("version").set_value("1.0");
            declaration.append_attribute("encoding").set_value("UTF-8");
            declaration.append_attribute("standalone").set_value("yes");

            auto root = document.append_child("config");
            AppendTextIfSet(root, "fixed-version-token", config.fixedVersionToken);
            AppendNamedList(root, "suites", "suite", "ref", config.suites);
            AppendNamedList(root, "release-groups", "release-group", "name", config.releaseGroups);
            AppendTextIfSet(root, "error", config.error);
            AppendTextIfSet(root, "reason", config.reason);
            AppendTextIfSet(root, "code", config.code);
            // Unlike the plain string fields, platform is written whenever it is set, even to an
            // empty string.
            if (config.platform)
            {
                AppendText(root, "platform", *config.platform);
            }
            if (config.platformDetails)
            {
                // The platform-details element is written once the optional is set, even if both
                // of its children are skipped as empty.
                auto details = root.append_child("platform-details");
                AppendTextIfSet(details, "version", config.platformDetails->version);
                AppendTextIfSet(details, "distro", config.platformDetails->distro);
            }
            AppendNamedList(root, "features", "feature", "name", config.features);
            if (!config.packageThumbprints.empty())
            {
                auto packages = root.append_child("package-thumbprints");
                for (const auto& [name, thumbprint] : config.packageThumbprints)
                {
                    auto package = packages.append_child("package");
                    package.append_attribute("name").set_value(name.c_str());
                    package.append_attribute("thumbprint").set_value(thumbprint.c_str());
                }
            }

            std::ostringstream text;
            // Indents with two spaces using format_indent and writes the text as UTF-8.
            document.save(text, "  ", pugi::format_indent, pugi::encoding_utf8);
            return text.str();
        }

        void ReadNamedSet(const pugi::xml_node& root, const char* query, const char* attribute,
                          std::set<std::string>& values)
        {
            for (const auto& selected : root.select_nodes(query))
            {
                // Inserting into a set drops duplicate values.
                values.insert(AttributeText(selected.node(), attribute));
            }
        }
    } // namespace

    void SaveConfig(const Config& config, const std::filesystem::path& path)
    {
        const std::string text = Render(config);
        TempFileWriter writer(path);
        writer.Write(text.data(), text.size());
        writer.Flush();
        // Commit comes after Flush and Close, so an exception from either of them leaves Commit
        // unreached.
        tarvlib::raii::Close(writer.Descriptor());
        writer.Commit();
    }

    Config LoadConfig(const std::filesystem::path& path)
    {
        pugi::xml_document document;
        // encoding_auto lets pugixml detect the file's encoding from its bytes.
        const auto result = document.load_file(path.c_str(), pugi::parse_default, pugi::encoding_auto);
        if (result.status != pugi::status_ok)
        {
            throw std::runtime_error(std::string("Cannot load config: ") + result.description());
        }
        // This is an absolute XPath from the document, so only a root element named config is
        // found.
        const pugi::xml_node root = document.select_node("/config").node();
        if (!root)
        {
            throw std::runtime_error("Malformed config: root element is not <config>");
        }

        Config config;
        config.fixedVersionToken = ElementText(root, "fixed-version-token");
        ReadNamedSet(root, "suites/suite", "ref", config.suites);
        ReadNamedSet(root, "release-groups/release-group", "name", config.releaseGroups);
        config.error = ElementText(root, "error");
        config.reason = ElementText(root, "reason");
        config.code = ElementText(root, "code");
        config.platform = ElementText(root, "platform");
        // platformDetails is set only when the element exists.
        if (const auto details = root.child("platform-details"))
        {
            config.platformDetails = PlatformDetails{ElementText(details, "version"), ElementText(details, "distro")};
        }
        ReadNamedSet(root, "features/feature", "name", config.features);
        for (const auto& selected : root.select_nodes("package-thumbprints/package"))
        {
            const auto package = selected.node();
            // When a package name repeats, the last thumbprint read is kept.
            config.packageThumbprints[AttributeText(package, "name")] = AttributeText(package, "thumbprint");
        }
        return config;
    }
} // namespace tarvlib::vesk3
