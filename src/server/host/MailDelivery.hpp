#pragma once
// Mail that leaves the server. The back-end queues each mail (sealed) in the store; this takes
// them from the queue, sends them through the SMTP relay of the configuration (libcurl) or, with
// none, writes each as an RFC 5322 message file (.eml) into <data dir>/outbox (a 0700 folder of
// 0600 files), and has the queued row deleted once the mail is out. A relay that fails is tried
// again with a growing pause; nothing is lost across a restart, since rows stay until sent.
//
// The relay's user and password are secrets: never logged.
#include <spdlog/logger.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "server/store/Store.hpp"

namespace tumbora::server {

struct MailSettings {
    std::string smtpUrl;  // "smtp://host:port" or "smtps://..."; empty: write .eml files
    std::string smtpUser, smtpPassword;
    std::string from = "Tumbora <no-reply@tumbora.invalid>";
    std::filesystem::path outboxDir;  // for .eml files
    std::int64_t firstRetryMs = 1000, maxRetryMs = 60000;
    long timeoutSeconds = 30;
};

// The mail as an RFC 5322 message: headers (From, To, Subject, Date, Message-ID, MIME) and the
// body with CRLF line ends, lines starting with '.' left as they are (SMTP's dot-stuffing is
// the transport's business).
std::string FormatMessage(const MailRecord& mail, const std::string& from);

// Sends one message through the relay; an empty text on success, else what failed.
std::string SendBySmtp(const MailSettings& settings, const MailRecord& mail);

// Writes one message into the outbox folder; the file's path.
std::filesystem::path WriteToOutbox(const std::filesystem::path& dir, const MailRecord& mail,
                                    const std::string& from);

class MailDelivery {
  public:
    // `delivered(id)` is called on the delivery thread once mail `id` has left.
    MailDelivery(MailSettings settings, std::shared_ptr<spdlog::logger> log,
                 std::function<void(std::int64_t id)> delivered);
    // Stops after the mail in hand; what is still queued stays in the store for the next start.
    ~MailDelivery();
    MailDelivery(const MailDelivery&) = delete;
    MailDelivery& operator=(const MailDelivery&) = delete;

    // Hands over opened mails (oldest first); ones already handed over are skipped.
    void Enqueue(std::vector<MailRecord> mails);
    // The highest mail id handed over so far.
    std::int64_t LastQueuedId() const;

  private:
    void Run();

    MailSettings settings_;
    std::shared_ptr<spdlog::logger> log_;
    std::function<void(std::int64_t)> delivered_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<MailRecord> queue_;
    std::int64_t lastQueued_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace tumbora::server
