#pragma once
// Password hashes: Argon2id strings (algorithm, cost and salt included) through libsodium.
#include <cstddef>
#include <string>
#include <string_view>

namespace tumbora::server {

struct PasswordCost {
    unsigned long long opsLimit;
    std::size_t memLimit;  // bytes

    static PasswordCost Interactive();  // libsodium's interactive limits (64 MiB)
    static PasswordCost Minimum();      // the smallest Argon2id allows; for tests only
};

class PasswordHasher {
  public:
    explicit PasswordHasher(PasswordCost cost);

    // Throws std::runtime_error when memory for the hash cannot be had.
    std::string Hash(std::string_view password) const;
    // False for a wrong password and for a malformed hash.
    bool Verify(std::string_view hash, std::string_view password) const;
    // Spends the time of one verification, so an unknown account answers as slowly as a
    // wrong password.
    void VerifyNothing(std::string_view password) const;

  private:
    PasswordCost cost_;
    std::string decoy_;
};

}  // namespace tumbora::server
