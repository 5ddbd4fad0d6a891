#pragma once
// Plays a player's part in a call for the two-program checks and demonstrations: with `call`,
// once the table is seated it presses the first opponent's video (or audio) button, as a player
// would; with `answer`, it accepts the call invitation that arrives; with `switchVideoAfter`, it
// presses the table's video toggle that many seconds into the call (an audio call turns to
// video). At the end it can say what the call's media did (`Report`), as one JSON line.
#include <string>

#include "platform/engine/Component.hpp"

namespace tumbora::client {

class CallDriver : public engine::Component {
  public:
    std::string call;  // "video", "audio" or empty
    bool answer = false;
    double switchVideoAfter = -1;  // seconds into the call; negative: never

    void Update() override;
    // The call's media figures as JSON: frames sent and shown, key frames, the picture's mean
    // and largest delay from the partner's capture to this screen (ms on the wall clock), the
    // sound played and concealed, and the partner's level; the last call's when none runs.
    static std::string Report(engine::Application& app);

  private:
    bool rang_ = false;
    bool switched_ = false;
    double callSince_ = -1;  // when this call's media began
    double readySince_ = -1;
    static double loudest_;  // the partner's highest level heard, for the report
    // The figures of the latest call, kept when it ends (a partner who leaves ends it).
    static std::string lastReport_;
};

}  // namespace tumbora::client
