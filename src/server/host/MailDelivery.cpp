#include "server/host/MailDelivery.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "server/store/OwnerOnly.hpp"

namespace tumbora::server {
namespace {

// A header value on one line: CR and LF would start a header of the caller's choosing.
std::string OneLine(std::string_view text) {
    std::string out;
    for (char c : text)
        out.push_back(c == '\r' || c == '\n' ? ' ' : c);
    return out;
}

// The bare address of "Name <address>" or of "address".
std::string AddressOf(const std::string& mailbox) {
    const auto open = mailbox.find('<');
    const auto close = mailbox.find('>');
    if (open == std::string::npos || close == std::string::npos || close < open) return mailbox;
    return mailbox.substr(open + 1, close - open - 1);
}

std::string DateOf(std::int64_t ms) {
    const std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[tm.tm_wday],
                  tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    return buf;
}

struct Upload {
    std::string_view rest;
};

std::size_t ReadUpload(char* out, std::size_t size, std::size_t count, void* user) {
    auto* upload = static_cast<Upload*>(user);
    const std::size_t n = std::min(size * count, upload->rest.size());
    std::memcpy(out, upload->rest.data(), n);
    upload->rest.remove_prefix(n);
    return n;
}

}  // namespace

std::string FormatMessage(const MailRecord& mail, const std::string& from) {
    const std::string domain = [&] {
        const std::string address = AddressOf(from);
        const auto at = address.find('@');
        return at == std::string::npos ? std::string("tumbora.invalid") : address.substr(at + 1);
    }();
    std::string m;
    m += "From: " + OneLine(from) + "\r\n";
    m += "To: " + OneLine(mail.recipient) + "\r\n";
    m += "Subject: " + OneLine(mail.subject) + "\r\n";
    m += "Date: " + DateOf(mail.createdAtMs) + "\r\n";
    m += "Message-ID: <mail-" + std::to_string(mail.id) + "-" + std::to_string(mail.createdAtMs) +
         "@" + OneLine(domain) + ">\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: text/plain; charset=utf-8\r\n";
    m += "Content-Transfer-Encoding: 8bit\r\n";
    m += "\r\n";
    for (std::size_t start = 0; start < mail.body.size();) {
        auto end = mail.body.find('\n', start);
        if (end == std::string::npos) end = mail.body.size();
        std::string_view line(mail.body.data() + start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        m.append(line);
        m += "\r\n";
        start = end + 1;
    }
    return m;
}

std::string SendBySmtp(const MailSettings& settings, const MailRecord& mail) {
    CURL* curl = curl_easy_init();
    if (!curl) return "libcurl cannot start";
    const std::string message = FormatMessage(mail, settings.from);
    Upload upload{message};
    const std::string from = "<" + AddressOf(settings.from) + ">";
    curl_slist* rcpt = curl_slist_append(nullptr, ("<" + mail.recipient + ">").c_str());
    curl_easy_setopt(curl, CURLOPT_URL, settings.smtpUrl.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &ReadUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, settings.timeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, std::min(settings.timeoutSeconds, 10L));
    if (!settings.smtpUser.empty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, settings.smtpUser.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, settings.smtpPassword.c_str());
        // A password travels only inside TLS.
        curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    } else {
        curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    }
    const CURLcode rc = curl_easy_perform(curl);
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(curl);
    return rc == CURLE_OK ? std::string() : std::string(curl_easy_strerror(rc));
}

std::filesystem::path WriteToOutbox(const std::filesystem::path& dir, const MailRecord& mail,
                                    const std::string& from) {
    MakeOwnerOnlyDirectory(dir);
    const std::string name =
        std::to_string(mail.createdAtMs) + "-" + std::to_string(mail.id) + ".eml";
    const auto path = dir / name;
    const auto partial = dir / ("." + name + ".part");
    const std::string message = FormatMessage(mail, from);
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + partial.string());
    std::size_t written = 0;
    while (written < message.size()) {
        const auto n = ::write(fd, message.data() + written, message.size() - written);
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("cannot write " + partial.string());
        }
        written += static_cast<std::size_t>(n);
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced) throw std::runtime_error("cannot write " + partial.string());
    std::filesystem::rename(partial, path);  // a reader never sees half a mail
    return path;
}

MailDelivery::MailDelivery(MailSettings settings, std::shared_ptr<spdlog::logger> log,
                           std::function<void(std::int64_t)> delivered)
    : settings_(std::move(settings)), log_(std::move(log)), delivered_(std::move(delivered)) {
    if (settings_.smtpUrl.empty()) {
        MakeOwnerOnlyDirectory(settings_.outboxDir);
        log_->info("mail: no SMTP relay configured; mails are written to {}",
                   settings_.outboxDir.string());
    } else {
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        log_->info("mail: mails go out through the SMTP relay of the configuration");
    }
    thread_ = std::thread([this] { Run(); });
}

MailDelivery::~MailDelivery() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void MailDelivery::Enqueue(std::vector<MailRecord> mails) {
    {
        std::lock_guard lock(mutex_);
        for (auto& mail : mails) {
            if (mail.id <= lastQueued_) continue;
            lastQueued_ = mail.id;
            queue_.push_back(std::move(mail));
        }
    }
    wake_.notify_all();
}

std::int64_t MailDelivery::LastQueuedId() const {
    std::lock_guard lock(mutex_);
    return lastQueued_;
}

void MailDelivery::Run() {
    std::int64_t retryMs = settings_.firstRetryMs;
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        const MailRecord mail = queue_.front();
        lock.unlock();
        std::string failure;
        if (settings_.smtpUrl.empty()) {
            try {
                const auto path = WriteToOutbox(settings_.outboxDir, mail, settings_.from);
                log_->info("mail: mail {} written to {}", mail.id, path.string());
            } catch (const std::exception& e) {
                failure = e.what();
            }
        } else {
            failure = SendBySmtp(settings_, mail);
            if (failure.empty()) log_->info("mail: mail {} sent through the relay", mail.id);
        }
        lock.lock();
        if (failure.empty()) {
            queue_.pop_front();
            retryMs = settings_.firstRetryMs;
            lock.unlock();
            delivered_(mail.id);
            lock.lock();
            continue;
        }
        log_->warn("mail: mail {} could not leave ({}); trying again in {} ms", mail.id, failure,
                   retryMs);
        wake_.wait_for(lock, std::chrono::milliseconds(retryMs), [&] { return stop_; });
        retryMs = std::min(retryMs * 2, settings_.maxRetryMs);
    }
}

}  // namespace tumbora::server
