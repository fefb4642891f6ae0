#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "server/admin/labels.h"
#include "server/admin/store_queries.h"

namespace quorvel {
class CodeDatabase;
struct ModelNames;
}  // namespace quorvel

namespace quorvel::admin {

// Names from the newest code database published to the clients: what their logs' numbers stand for. It is
// loaded again only when a newer one has been published; until one is, every name is unknown.
class PublishedNames : public CatalogueNames {
  public:
    explicit PublishedNames(StoreQueries& store);
    ~PublishedNames() override;

    void refresh() override;
    std::string remoteName(std::uint32_t remoteId) const override;
    std::string brandName(std::uint32_t modelId) const override;
    std::string modelName(std::uint32_t modelId) const override;

  private:
    struct Loaded;
    std::shared_ptr<const Loaded> current() const;
    std::string modelText(std::uint32_t modelId, std::u16string_view ModelNames::*part) const;

    StoreQueries& store_;
    mutable std::mutex mutex_;
    std::shared_ptr<const Loaded> loaded_;
};

}  // namespace quorvel::admin
