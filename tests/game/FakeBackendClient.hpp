/*
 * Keeps requests in the order they were made and lets a test settle each one by its index, as a
 * success or a failure. An entry holds what was sent, both callbacks and the sending device, and
 * the answer methods post the chosen callback to that device. Nothing here removes an entry, so
 * indexes stay valid and the list sizes tell how many requests were made.
 */
#pragma once
// A back-end that records every request and answers only when a test tells it to. Answers go
// through the inbox of the device that sent the request, so they arrive at its next frame, as
// a real client's do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/Application.hpp"
#include "platform/services/BackendClient.hpp"

namespace tumbora::testing {

class FakeBackendClient : public services::BackendClient {
  public:
    struct GetRequest {
        std::string playFabId;
        std::function<void(const services::UserData&)> onSuccess;
        ErrorCallback onError;
        // Not owned: the device must still exist when the answer is posted.
        engine::Application* device;
    };
    struct UpdateRequest {
        services::UserDataChanges data;
        services::UserDataPermission permission;
        std::function<void()> onSuccess;
        ErrorCallback onError;
        engine::Application* device;
    };

    std::vector<GetRequest> gets;
    std::vector<UpdateRequest> updates;

    void GetUserData(const std::string& playFabId,
                     std::function<void(const services::UserData&)> onSuccess,
                     ErrorCallback onError) override {
        // The current device is noted at the call, because the test may answer later while another
        // device is current.
        gets.push_back(
            {playFabId, std::move(onSuccess), std::move(onError), &engine::Application::Current()});
    }

    void UpdateUserData(const services::UserDataChanges& data,
                        services::UserDataPermission permission, std::function<void()> onSuccess,
                        ErrorCallback onError) override {
        updates.push_back({data, permission, std::move(onSuccess), std::move(onError),
                           &engine::Application::Current()});
    }

    void AnswerGet(size_t i, services::UserData result) {
        // A bad index fails the test and leaves only this method; the test body itself runs on.
        ASSERT_LT(i, gets.size());
        auto& r = gets[i];
        // The callback is copied, so the recorded entry stays whole, while the result moves into
        // the posted function because it runs after this call has returned.
        r.device->Post([fn = r.onSuccess, result = std::move(result)] { fn(result); });
    }
    void FailGet(size_t i, services::BackendError error) {
        ASSERT_LT(i, gets.size());
        auto& r = gets[i];
        r.device->Post([fn = r.onError, error = std::move(error)] { fn(error); });
    }
    void AnswerUpdate(size_t i) {
        ASSERT_LT(i, updates.size());
        updates[i].device->Post([fn = updates[i].onSuccess] { fn(); });
    }
    void FailUpdate(size_t i, services::BackendError error) {
        ASSERT_LT(i, updates.size());
        auto& r = updates[i];
        r.device->Post([fn = r.onError, error = std::move(error)] { fn(error); });
    }
};

}  // namespace tumbora::testing
