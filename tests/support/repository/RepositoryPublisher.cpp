/*
 * Builds a test repository by describing it as JSON and letting a python script write and sign the
 * files. Each builder call turns its recipe into one JSON item, stores it as text in the queue,
 * and writes any binary content to a numbered file in the work folder. publish() sends the queued
 * items in order, together with the PKI folder and the root, in one script run. It empties the
 * queue and returns each written file's path, size and SHA-256. Recipes must be queued before
 * publish(); later calls start a new queue.
 */
#include "tests/support/repository/RepositoryPublisher.h"

#include "tests/support/TestPki.h"
#include "tests/support/tools/ToolRunner.h"

#include <nlohmann/json.hpp>

#include <filesystem>

namespace TestSupport
{
    namespace
    {
        using json = nlohmann::json;

        const std::string script = TARVEX_REPOSITORY_PUBLISHER_SCRIPT;

        // Adds a key only when the optional holds a value, so the script can tell a missing field
        // from an empty one.
        template <typename T>
        void SetIf(json& object, const char* key, const std::optional<T>& value)
        {
            if (value)
            {
                object[key] = *value;
            }
        }

        // Wraps the signer list as {"records": [...]}; an empty vector still yields an empty
        // "records" array.
        json Signatures(const std::vector<PublishSignature>& signatures)
        {
            json records = json::array();
            for (const auto& signature : signatures)
            {
                records.push_back({ { "signer", signature.signer },
                                    { "chain", signature.chain },
                                    { "digest", signature.digest },
                                    { "algorithm", signature.algorithm } });
            }
            return { { "records", records } };
        }

        // The list fields and extraXml are always written, even when empty; only the optional
        // fields depend on SetIf.
        json PackageRefJson(const PublishPackageRef& ref)
        {
            json object{ { "src", ref.src },
                         { "symbolicPaths", ref.symbolicPaths },
                         { "features", ref.features },
                         { "platforms", ref.platforms },
                         { "extraXml", ref.extraXml } };
            SetIf(object, "size", ref.size);
            SetIf(object, "sha256", ref.sha256);
            SetIf(object, "name", ref.name);
            SetIf(object, "version", ref.version);
            SetIf(object, "nonce", ref.nonce);
            SetIf(object, "lineId", ref.lineId);
            SetIf(object, "decodePath", ref.decodePath);
            SetIf(object, "includeRoot", ref.includeRoot);
            json tags = json::array();
            for (const auto& tag : ref.tags)
            {
                tags.push_back({ { "name", tag.name }, { "releaseGroups", tag.releaseGroups } });
            }
            // tags and supplementRefs are always present as arrays, even when empty.
            object["tags"] = tags;
            json supplementRefs = json::array();
            for (const auto& supplementRef : ref.supplementRefs)
            {
                // A supplement ref always carries src; tag and decodePath are added only when set.
                json element{ { "src", supplementRef.src } };
                SetIf(element, "tag", supplementRef.tag);
                SetIf(element, "decodePath", supplementRef.decodePath);
                supplementRefs.push_back(element);
            }
            object["supplementRefs"] = supplementRefs;
            return object;
        }

        json PackageRefsJson(const std::vector<PublishPackageRef>& refs)
        {
            json list = json::array();
            for (const auto& ref : refs)
            {
                list.push_back(PackageRefJson(ref));
            }
            return list;
        }
    } // namespace

    // For example, of("A", "1") gives src "A_1.zip", name "A", version "1", nonce "n1" and lineId
    // "A"; size and sha256 stay unset.
    PublishPackageRef PublishPackageRef::of(const std::string& name, const std::string& version)
    {
        PublishPackageRef ref;
        ref.src = name + "_" + version + ".zip";
        ref.name = name;
        ref.version = version;
        ref.nonce = "n1";
        ref.lineId = name;
        return ref;
    }

    // An empty pkiDir selects the folder of the shared test PKI.
    RepositoryPublisher::RepositoryPublisher(std::string root, std::string pkiDir)
        : root_(std::move(root)), pkiDir_(pkiDir.empty() ? TestPki::shared().dir() : std::move(pkiDir))
    {
    }

    // Names run content-0, content-1 and so on; the counter is never reset, not even by publish(),
    // so a file is never overwritten while this publisher lives.
    std::string RepositoryPublisher::fileFor(const std::string& content)
    {
        return work_.writeFile("content-" + std::to_string(nextFile_++), content);
    }

    // Each entry's content goes to its own work file and only its path enters the JSON; callers
    // parse the returned text back into an array.
    std::string RepositoryPublisher::entriesJson(const std::vector<PublishEntry>& entries)
    {
        json list = json::array();
        for (const auto& entry : entries)
        {
            list.push_back({ { "name", entry.name }, { "contentFile", fileFor(entry.content) } });
        }
        return list.dump();
    }

    RepositoryPublisher& RepositoryPublisher::package(const PublishPackage& recipe)
    {
        // The password key is left out when no password is set.
        json item{ { "kind", "package" }, { "src", recipe.src }, { "entries", json::parse(entriesJson(recipe.entries)) }, { "maker", recipe.maker } };
        SetIf(item, "password", recipe.password);
        // Items are kept as dumped text and parsed again in publish().
        items_.push_back(item.dump());
        return *this;
    }

    RepositoryPublisher& RepositoryPublisher::suite(const PublishSuite& recipe)
    {
        json item{ { "kind", "suite" },
                   { "platformDefs", recipe.platformDefs },
                   { "packageRefs", PackageRefsJson(recipe.packageRefs) },
                   { "signature", Signatures(recipe.signatures) } };
        SetIf(item, "fileName", recipe.fileName);
        SetIf(item, "name", recipe.name);
        SetIf(item, "version", recipe.version);
        SetIf(item, "nonce", recipe.nonce);
        SetIf(item, "marketingVersion", recipe.marketingVersion);
        // A body given here is written to a file and sent as bodyFile instead of inline text.
        if (recipe.body)
        {
            item["bodyFile"] = fileFor(*recipe.body);
        }
        items_.push_back(item.dump());
        return *this;
    }

    RepositoryPublisher& RepositoryPublisher::supplement(const PublishSupplement& recipe)
    {
        json item{ { "kind", "supplement" },
                   { "platformDefs", recipe.platformDefs },
                   { "packageRefs", PackageRefsJson(recipe.packageRefs) },
                   { "signature", Signatures(recipe.signatures) } };
        SetIf(item, "fileName", recipe.fileName);
        SetIf(item, "name", recipe.name);
        SetIf(item, "timestamp", recipe.timestamp);
        if (recipe.body)
        {
            item["bodyFile"] = fileFor(*recipe.body);
        }
        items_.push_back(item.dump());
        return *this;
    }

    RepositoryPublisher& RepositoryPublisher::signedFile(const std::string& dir, const std::string& fileName,
                                                         const std::string& body,
                                                         std::vector<PublishSignature> signatures)
    {
        const json item{ { "kind", "signed" },
                         { "dir", dir },
                         { "fileName", fileName },
                         { "bodyFile", fileFor(body) },
                         { "signature", Signatures(signatures) } };
        items_.push_back(item.dump());
        return *this;
    }

    RepositoryPublisher& RepositoryPublisher::zipSigned(const PublishZipSigned& recipe)
    {
        json patches = json::array();
        // Each patch sends its old and new content as two separate work files.
        for (const auto& patch : recipe.bsdiff)
        {
            patches.push_back({ { "name", patch.name },
                                { "oldFile", fileFor(patch.oldContent) },
                                { "newFile", fileFor(patch.newContent) } });
        }
        const json item{ { "kind", "zip-signed" },
                         { "dir", recipe.dir },
                         { "fileName", recipe.fileName },
                         { "entries", json::parse(entriesJson(recipe.entries)) },
                         { "bsdiff", patches },
                         { "signature", Signatures(recipe.signatures) } };
        items_.push_back(item.dump());
        return *this;
    }

    RepositoryPublisher& RepositoryPublisher::raw(const std::string& dir, const std::string& fileName,
                                                  const std::string& content)
    {
        const json item{ { "kind", "raw" }, { "dir", dir }, { "fileName", fileName }, { "contentFile", fileFor(content) } };
        items_.push_back(item.dump());
        return *this;
    }

    std::vector<PublishedFile> RepositoryPublisher::publish()
    {
        json items = json::array();
        // The queue order is kept, so an item can rely on files written by items queued before it.
        for (const auto& item : items_)
        {
            items.push_back(json::parse(item));
        }
        const json request{ { "pki", pkiDir_ }, { "root", root_ }, { "items", items } };
        const std::string requestPath = work_ / "request.json";
        const std::string answerPath = work_ / "answer.json";
        WriteBinaryFile(requestPath, request.dump());
        // The script reads the request and writes its answer to the second path.
        RunToolOrThrow("/usr/bin/python3 " + ShellQuote(script) + " " + ShellQuote(requestPath) + " " +
                       ShellQuote(answerPath));
        // The queue is cleared only once the script has succeeded; if RunToolOrThrow throws, the
        // items stay queued.
        items_.clear();
        std::vector<PublishedFile> published;
        const json answer = json::parse(ReadBinaryFile(answerPath));
        // Each result must have "path", "size" and "sha256"; at() throws on a missing key.
        for (const auto& result : answer.at("results"))
        {
            published.push_back(PublishedFile{ result.at("path").get<std::string>(), result.at("size").get<std::uint64_t>(),
                                               result.at("sha256").get<std::string>() });
        }
        return published;
    }

    std::string RepositoryPublisher::suiteFileName(const std::string& name, const std::string& version,
                                                   const std::string& nonce)
    {
        // For example, ("A", "1", "n") gives "vesk3.A_1.n.dat".
        return "vesk3." + name + "_" + version + "." + nonce + ".dat";
    }

    // For example, "B" gives "vesk3.B.dat".
    std::string RepositoryPublisher::supplementFileName(const std::string& name) { return "vesk3." + name + ".dat"; }
} // namespace TestSupport
