/*
 * Runs a handler's work inside a store read or write and turns an exception into a logged
 * StorageFailure, so handlers deal in BackendResult alone. ReadWith returns the result to its
 * caller, while WriteWith passes it to reply once the store has reported how the write ended.
 */
#pragma once
// The core's two ways to the store, shared by the files that implement BackendCore.
#include <memory>
#include <optional>

#include <spdlog/logger.h>

#include "server/backend/BackendCore.hpp"

namespace tumbora::server {

// Mail bodies as the store keeps them (BackendCore.cpp).
std::string SealMailBody(const std::array<unsigned char, 32>& key, const std::string& body);
std::optional<std::string> OpenMailBody(const std::array<unsigned char, 32>& key,
                                        const std::string& stored);

// The exception's text goes to the log only; the client sees the bare error code.
inline protocol::BackendError StorageError(spdlog::logger& log, std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        log.error("backend: storage failed: {}", e.what());
    } catch (...) {
        log.error("backend: storage failed");
    }
    return protocol::MakeBackendError(protocol::BackendErrorCode::StorageFailure);
}

// The result is taken as soon as Read returns, so the work has run by then and may capture the
// caller's locals by reference.
template <class T>
protocol::BackendResult<T> BackendCore::ReadWith(
    const std::function<protocol::BackendResult<T>(StoreReader&)>& work) {
    std::optional<protocol::BackendResult<T>> out;
    try {
        store_.Read([&](StoreReader& reader) { out.emplace(work(reader)); });
    } catch (...) {
        return StorageError(*settings_.log, std::current_exception());
    }
    return std::move(*out);
}

template <class T>
void BackendCore::WriteWith(std::function<protocol::BackendResult<T>(StoreWriter&)> work,
                            BackendReply<T> reply) {
    // Both callbacks share this slot. The result waits in it until the store reports the outcome,
    // so no success is sent for a write that failed. An error returned by the work does not reach
    // the store as a failure, so work must finish its checks before its first change.
    auto out = std::make_shared<std::optional<protocol::BackendResult<T>>>();
    store_.Write([out, work = std::move(work)](StoreWriter& writer) { out->emplace(work(writer)); },
                 [out, log = settings_.log, reply = std::move(reply)](std::exception_ptr error) {
                     if (error || !*out) {
                         reply(StorageError(*log, error));
                         return;
                     }
                     reply(std::move(**out));
                 });
}

}  // namespace tumbora::server
