#pragma once

#include "ZylDownloader/zyldownloaderdata/IRepository.h"

#include "Common/FileSystem/PathUtils.h"

#include <functional>
#include <string>
#include <vector>

namespace DownloaderTest
{
    using ZylDownloader::zyldownloaderdata::ConnectionSetup;
    using ZylDownloader::zyldownloaderdata::DownloadedProduct;
    using ZylDownloader::zyldownloaderdata::RepositoryError;
    using ZylDownloader::zyldownloaderdata::SubscriptionInfo;

    // A repository whose answers the test sets, recording the calls the run makes in order
    // ("refreshKov <uri>", "synchronize <uri>", "setWillInstall 1", "distribute",
    // "recordInstallOutcome failed: <lines>", "purge", ...).
    class FakeRepository : public ZylDownloader::zyldownloaderdata::IRepository
    {
    public:
        // Shared with the test, which keeps a pointer after handing the repository over.
        struct State
        {
            std::vector<std::string> calls;
            std::vector<DownloadedProduct> products;
            std::vector<SubscriptionInfo> subscriptions;
            RepositoryError error;
            RepositoryError kovError;
            std::string sourceURL = "https://cdn.test/v3";
            std::string distributionDirectory = "/distribution";
            bool shouldRefresh = true;
            bool cachedKovResponse = false;
            // Answers by candidate URI; a URI not listed answers true.
            std::function<bool(const ConnectionSetup&)> refreshAnswer = [](const ConnectionSetup&) { return true; };
            std::function<bool(const ConnectionSetup&)> synchronizeAnswer = [](const ConnectionSetup&) { return true; };
            // Run at distribute, after the call is recorded.
            std::function<void(State&)> onDistribute = [](State&) {};
        };

        explicit FakeRepository(std::shared_ptr<State> state) : state_(std::move(state)) {}

        bool hasError() const override
        {
            if (!state_->error.Description.empty())
            {
                return true;
            }
            for (const auto& product : state_->products)
            {
                if (product.hasError())
                {
                    return true;
                }
            }
            return false;
        }
        RepositoryError getError() const override { return state_->error; }
        bool hasKovError() const override { return !state_->kovError.Description.empty(); }
        RepositoryError getKovError() const override { return state_->kovError; }
        std::vector<DownloadedProduct> getProducts() const override { return state_->products; }
        std::string getSourceURL() const override { return state_->sourceURL; }
        std::vector<SubscriptionInfo> listOfAllProducts() const override { return state_->subscriptions; }
        std::string getProductDistributionPath(const DownloadedProduct& product) const override
        {
            return Common::FileSystem::join(state_->distributionDirectory, product.getLine());
        }
        std::vector<Common::DownloadReport::WarehouseComponent> listInstalledProducts() const override
        {
            std::vector<Common::DownloadReport::WarehouseComponent> components;
            for (const auto& product : state_->products)
            {
                const auto& metadata = product.getProductMetadata();
                components.push_back({ metadata.getLine(), metadata.getName(), metadata.getVersion(), "" });
            }
            return components;
        }
        // Recorded with the lines of the products that failed: "recordInstallOutcome failed: A B".
        void recordInstallOutcome(const std::vector<DownloadedProduct>& products) override
        {
            std::string text = "recordInstallOutcome failed:";
            for (const auto& product : products)
            {
                if (product.hasError())
                {
                    text += " " + product.getLine();
                }
            }
            state_->calls.push_back(text);
        }
        void purge() override { state_->calls.push_back("purge"); }
        bool synchronize(const Common::Policy::UpdateSettings&, const ConnectionSetup& candidate) override
        {
            state_->calls.push_back("synchronize " + candidate.getUri());
            return state_->synchronizeAnswer(candidate);
        }
        void distribute() override
        {
            state_->calls.push_back("distribute");
            state_->onDistribute(*state_);
        }
        bool refreshKov(const ConnectionSetup& candidate, const Common::Policy::UpdateSettings&) override
        {
            state_->calls.push_back("refreshKov " + candidate.getUri() + " via " + candidate.getProxy().getAddress());
            return state_->refreshAnswer(candidate);
        }
        bool shouldRefreshKOV(bool supplementOnly, const Common::Policy::UpdateSettings&) override
        {
            state_->calls.push_back(std::string("shouldRefreshKOV ") + (supplementOnly ? "1" : "0"));
            return state_->shouldRefresh;
        }
        bool hasCachedKovResponse() const override { return state_->cachedKovResponse; }
        void setWillInstall(bool willInstall) override
        {
            state_->calls.push_back(std::string("setWillInstall ") + (willInstall ? "1" : "0"));
        }
        void setFeatures(const std::vector<std::string>& features) override
        {
            std::string text = "setFeatures";
            for (const auto& feature : features)
            {
                text += " " + feature;
            }
            state_->calls.push_back(text);
        }

    private:
        std::shared_ptr<State> state_;
    };

    // A product with line, name and version, distributed below the directory when given.
    inline DownloadedProduct makeProduct(
        const std::string& line,
        const std::string& version = "1.0",
        const std::string& distributionDirectory = "",
        const std::vector<std::string>& features = {})
    {
        ZylDownloader::zyldownloaderdata::ProductMetadata metadata;
        metadata.setLine(line);
        metadata.setName(line + " name");
        metadata.setVersion(version);
        metadata.setFeatures(features);
        DownloadedProduct product(metadata);
        if (!distributionDirectory.empty())
        {
            product.setDistributePath(Common::FileSystem::join(distributionDirectory, line));
        }
        return product;
    }
} // namespace DownloaderTest
