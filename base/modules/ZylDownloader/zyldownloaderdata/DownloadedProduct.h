#pragma once

#include "ZylDownloader/zyldownloaderdata/ProductMetadata.h"
#include "ZylDownloader/zyldownloaderdata/RepositoryError.h"

#include <string>
#include <vector>

namespace ZylDownloader::zyldownloaderdata
{
    // One product as the repository delivered it: its metadata, the folder it was extracted
    // to, what the run decided about it and its error. verify and install report failures
    // through the product's error and the log, never by throwing.
    class DownloadedProduct
    {
    public:
        // How far the product has come; no decision reads it.
        enum State : int
        {
            Initialized = 0,
            Distributed = 1,
            Verified = 2,
            Installed = 3,
            HasError = 4,
        };

        explicit DownloadedProduct(const ProductMetadata& metadata) : metadata_(metadata) {}

        void setError(const RepositoryError& error);
        bool hasError() const { return !error_.Description.empty(); }
        RepositoryError getError() const { return error_; }
        State getState() const { return state_; }

        void setDistributePath(const std::string& path);
        const std::string& distributePath() const { return distributePath_; }
        // The distribute path joined with "install.sh".
        std::string getInstallerPath() const;

        const ProductMetadata& getProductMetadata() const { return metadata_; }
        void setProductMetadata(ProductMetadata metadata) { metadata_ = std::move(metadata); }
        const std::string& getLine() const { return metadata_.getLine(); }

        bool productHasChanged() const { return productHasChanged_; }
        void setProductHasChanged(bool value) { productHasChanged_ = value; }
        bool productIsBeingUninstalled() const { return productIsBeingUninstalled_; }
        void setProductIsBeingUninstalled(bool value) { productIsBeingUninstalled_ = value; }
        bool forceProductReinstall() const { return forceProductReinstall_; }
        void setForceProductReinstall(bool value) { forceProductReinstall_ = value; }
        bool productWillBeDowngraded() const { return productWillBeDowngraded_; }
        void setProductWillBeDowngraded(bool value) { productWillBeDowngraded_ = value; }

        // The text the report uses for a failed installation: "Update failed" unless the
        // installer's output gave a better one.
        std::string getFailureText() const { return failureText_; }

        // Checks the signed manifests of the distribute folder (VigrelFactory's verifier);
        // a failure sets the error "Product <line> failed signature verification" (103).
        void verify();

        // Runs <distribute path>/install.sh as root with the arguments and TARVEX_INSTALL set,
        // for at most 10 minutes, and keeps its output in the line's installer log. A failure
        // sets the error "Product <line> failed to install" (103), or "Invalid installer" when
        // there is no install.sh.
        void install(const std::vector<std::string>& installArguments);

    private:
        void recordInstallFailure(const std::string& output, int exitCode, const std::string& logPath);

        State state_ = Initialized;
        RepositoryError error_;
        ProductMetadata metadata_;
        std::string distributePath_;
        bool productHasChanged_ = false;
        bool productIsBeingUninstalled_ = false;
        bool forceProductReinstall_ = false;
        bool productWillBeDowngraded_ = false;
        std::string failureText_ = "Update failed";
    };
} // namespace ZylDownloader::zyldownloaderdata
