/*
 * Hashes passwords and checks them with libsodium's Argon2id. The constructor readies the library
 * and hashes a decoy at the configured cost; logins without a usable account are checked against
 * that decoy.
 */
#include "server/backend/Passwords.hpp"

#include <sodium.h>

#include <stdexcept>

namespace tumbora::server {

PasswordCost PasswordCost::Interactive() {
    return {crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE,
            crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE};
}

PasswordCost PasswordCost::Minimum() {
    return {crypto_pwhash_argon2id_OPSLIMIT_MIN, crypto_pwhash_argon2id_MEMLIMIT_MIN};
}

PasswordHasher::PasswordHasher(PasswordCost cost) : cost_(cost) {
    // This must come before the first Hash. A result of 1 means that the library was already
    // initialised, so only negative values are failures.
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
    decoy_ = Hash("decoy password for unknown accounts");
}

std::string PasswordHasher::Hash(std::string_view password) const {
    char out[crypto_pwhash_argon2id_STRBYTES];
    if (crypto_pwhash_argon2id_str(out, password.data(), password.size(), cost_.opsLimit,
                                   cost_.memLimit) != 0) {
        throw std::runtime_error("out of memory while hashing a password");
    }
    // libsodium ends the string with a zero byte, where the conversion to std::string stops.
    return out;
}

bool PasswordHasher::Verify(std::string_view hash, std::string_view password) const {
    const std::string terminated(hash);  // libsodium reads a C string
    return crypto_pwhash_argon2id_str_verify(terminated.c_str(), password.data(),
                                             password.size()) == 0;
}

void PasswordHasher::VerifyNothing(std::string_view password) const {
    (void)Verify(decoy_, password);
}

}  // namespace tumbora::server
