#pragma once
// Chooses the store from where it lives: a "postgresql://" connection string, or a SQLite file.
#include <memory>
#include <string>

#include "server/store/Store.hpp"

namespace tumbora::server {

// Opens (and migrates) the store; throws StoreFailure.
std::unique_ptr<Store> OpenStore(const std::string& location);
// What a log line may say of `location`: the file, or the PostgreSQL host and database only.
std::string DescribeStoreLocation(const std::string& location);

}  // namespace tumbora::server
