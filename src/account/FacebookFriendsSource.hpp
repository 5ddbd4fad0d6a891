#pragma once
// The social network's friends who also play, as the friends menu shows them: rows in the order
// the network gave them. The social component fills it; the friends menu reads it (and is told
// of each row as it comes).
#include <functional>
#include <string>
#include <vector>

namespace tumbora::account {

class FacebookFriendsSource {
  public:
    struct Row {
        std::string name;
        std::string id;  // the social network's user id
        std::string pictureUrl;
    };

    void AddFacebookFriend(const std::string& name, const std::string& id,
                           const std::string& pictureUrl) {
        rows_.push_back({name, id, pictureUrl});
        if (rowAdded) rowAdded(rows_.back());
    }
    const std::vector<Row>& rows() const { return rows_; }
    void Clear() { rows_.clear(); }

    // Told of every row added, for a menu that is open.
    std::function<void(const Row&)> rowAdded;

  private:
    std::vector<Row> rows_;
};

}  // namespace tumbora::account
