#pragma once
// Plays a player's part in a call for the two-program checks and demonstrations: with `call`,
// once the table is seated it presses the first opponent's video (or audio) button, as a player
// would; with `answer`, it accepts the call invitation that arrives. At the end it can say what
// the call's media did (`Report`), as one JSON line.
#include <string>

#include "platform/engine/Component.hpp"

namespace tumbora::client {

class CallDriver : public engine::Component {
  public:
    std::string call;  // "video", "audio" or empty
    bool answer = false;

    void Update() override;
    // The call's media figures as JSON: frames sent and shown, key frames, the picture's mean
    // and largest delay from the partner's capture to this screen (ms on the wall clock), the
    // sound played and concealed, and the partner's level; the last call's when none runs.
    static std::string Report(engine::Application& app);

  private:
    bool rang_ = false;
    double readySince_ = -1;
    static double loudest_;  // the partner's highest level heard, for the report
    // The figures of the latest call, kept when it ends (a partner who leaves ends it).
    static std::string lastReport_;
};

}  // namespace tumbora::client
