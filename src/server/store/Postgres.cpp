/*
 * Wraps libpq so that statements run with binary parameters and failures surface as StoreFailure
 * or StoreConflict. Connection keeps the text of its prepared statements, so Open can prepare them
 * all again on a new connection. Once constructed, only Begin reconnects, because a loss inside a
 * transaction cannot be mended by repeating one statement. Failed statements go through Fail,
 * which decides whether the connection is lost and strips secrets from the message before
 * throwing.
 */
#include "server/store/Postgres.hpp"

#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>

#include "server/store/Store.hpp"

namespace tumbora::server::postgres {
namespace {

constexpr Oid kByteaOid = 17;
constexpr Oid kInt8Oid = 20;

Oid OidOf(Type t) {
    return t == Type::Bytes ? kByteaOid : kInt8Oid;
}

// Binary bigint parameters travel most significant byte first, so the loop fills from the end: 258
// becomes six zero bytes, then 1, then 2. Going through the unsigned type keeps the bit pattern of
// negative values.
std::string EncodeInt(std::int64_t value) {
    auto u = static_cast<std::uint64_t>(value);
    std::string bytes(8, '\0');
    for (int i = 7; i >= 0; --i, u >>= 8)
        bytes[static_cast<std::size_t>(i)] = static_cast<char>(u & 0xff);
    return bytes;
}

// The keywords of a connection string; freed when the scope ends.
struct ParsedConninfo {
    explicit ParsedConninfo(const std::string& conninfo) {
        char* error = nullptr;
        options = PQconninfoParse(conninfo.c_str(), &error);
        // libpq's message may quote the string, password and all: it is not passed on.
        PQfreemem(error);
        // Throwing here skips the destructor, but nothing was allocated that it would have to
        // free.
        if (!options) throw StoreFailure("the PostgreSQL connection string is malformed");
    }
    ~ParsedConninfo() { PQconninfoFree(options); }
    ParsedConninfo(const ParsedConninfo&) = delete;
    ParsedConninfo& operator=(const ParsedConninfo&) = delete;
    // A keyword the string does not set gives "", the same as one set to nothing. The option array
    // ends at an entry with a null keyword.
    std::string Get(const char* keyword) const {
        for (auto* o = options; o->keyword; ++o) {
            if (std::strcmp(o->keyword, keyword) == 0) return o->val ? o->val : "";
        }
        return {};
    }
    PQconninfoOption* options = nullptr;
};

void IgnoreNotice(void*, const char*) {}  // "already exists, skipping" and the like

}  // namespace

bool IsConnectionString(std::string_view store) {
    return store.rfind("postgresql://", 0) == 0 || store.rfind("postgres://", 0) == 0;
}

// Falls back the way libpq does, with the user name standing in for a missing database: host db1,
// port 5433, user bob and no database give "db1:5433/bob".
std::string DescribeConnection(const std::string& conninfo) {
    const ParsedConninfo parsed(conninfo);
    std::string host = parsed.Get("host");
    if (host.empty()) host = parsed.Get("hostaddr");
    if (host.empty()) host = "localhost";
    const std::string port = parsed.Get("port");
    std::string db = parsed.Get("dbname");
    if (db.empty()) db = parsed.Get("user");
    return host + (port.empty() ? "" : ":" + port) + "/" + db;
}

Params& Params::Add(std::string_view bytes) {
    storage_.emplace_back(bytes);
    null_.push_back(false);
    return *this;
}

Params& Params::Add(std::int64_t value) {
    storage_.push_back(EncodeInt(value));
    null_.push_back(false);
    return *this;
}

Params& Params::AddOrNull(std::string_view bytes) {
    if (!bytes.empty()) return Add(bytes);
    storage_.emplace_back();
    null_.push_back(true);
    return *this;
}

Result::~Result() {
    PQclear(result_);
}

int Result::Rows() const {
    return PQntuples(result_);
}

// libpq hands the count over as text, which is empty for commands that touch no rows; that reads
// as 0.
std::int64_t Result::Affected() const {
    const char* n = PQcmdTuples(result_);
    return n && *n ? std::strtoll(n, nullptr, 10) : 0;
}

std::string Result::Bytes(int row, int column) const {
    if (PQgetisnull(result_, row, column)) return {};
    return std::string(PQgetvalue(result_, row, column),
                       static_cast<std::size_t>(PQgetlength(result_, row, column)));
}

// Reverses EncodeInt. NULL reads as 0, and any width other than 8 bytes throws, so a column read
// this way must be bigint: a 4-byte integer column would fail here.
std::int64_t Result::Int(int row, int column) const {
    if (PQgetisnull(result_, row, column)) return 0;
    if (PQgetlength(result_, row, column) != 8)
        throw StoreFailure("PostgreSQL sent a number of an unexpected size");
    const auto* bytes = reinterpret_cast<const unsigned char*>(PQgetvalue(result_, row, column));
    std::uint64_t u = 0;
    for (int i = 0; i < 8; ++i)
        u = (u << 8) | bytes[i];
    return static_cast<std::int64_t>(u);
}

Connection::Connection(std::string conninfo) : conninfo_(std::move(conninfo)) {
    // Both fields must be set before Open, whose error messages use the description and redact the
    // password.
    description_ = DescribeConnection(conninfo_);
    password_ = ParsedConninfo(conninfo_).Get("password");
    Open();
}

Connection::~Connection() {
    PQfinish(conn_);
}

void Connection::Open() {
    // Harmless on the first call, since PQfinish accepts null; on a reconnect it frees the old
    // connection.
    PQfinish(conn_);
    conn_ = nullptr;
    broken_ = false;
    // The string's own settings come after, so they override the time-out given here.
    const char* keywords[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {"10", "tumbora-server", conninfo_.c_str(), nullptr};
    // The final 1 lets libpq expand `dbname` as a full connection string, which is how conninfo_
    // gets in.
    conn_ = PQconnectdbParams(keywords, values, 1);
    if (!conn_)
        throw StoreFailure("cannot connect to PostgreSQL at " + description_ + ": out of memory");
    if (PQstatus(conn_) != CONNECTION_OK) {
        std::string message = PQerrorMessage(conn_);
        while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
            message.pop_back();
        // Clearing the pointer keeps Lost true after a failed attempt, so the next Begin tries
        // again.
        PQfinish(conn_);
        conn_ = nullptr;
        throw StoreFailure("cannot connect to PostgreSQL at " + description_ + ": " +
                           Redact(message));
    }
    PQsetNoticeProcessor(conn_, IgnoreNotice, nullptr);
    for (const auto& p : prepared_)
        PrepareOnServer(p);
}

bool Connection::Lost() const {
    return broken_ || !conn_ || PQstatus(conn_) == CONNECTION_BAD;
}

std::string Connection::Redact(std::string message) const {
    // The whole string goes first: masking the password inside it would keep the longer match from
    // being found. Empty secrets are skipped because an empty search matches everywhere.
    for (const std::string* secret : {&conninfo_, &password_}) {
        if (secret->empty()) continue;
        for (auto at = message.find(*secret); at != std::string::npos;
             at = message.find(*secret, at + 3)) {
            // The search resumes after the three stars. With the password "*", "a*b" becomes
            // "a***b" and the loop ends instead of matching its own stars.
            message.replace(at, secret->size(), "***");
        }
    }
    return message;
}

// Takes over `result` and clears it, so whatever is needed from it is read before that. A state of
// 23505 throws StoreConflict and leaves the connection in use, while 57P01 marks it broken and
// throws StoreFailure.
void Connection::Fail(pg_result* result, std::string_view what) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const bool conflict = state && std::strcmp(state, "23505") == 0;
    // libpq may report a dropped socket before it marks the connection bad: an error without a
    // server state, a connection error (08) or a server shutting down (57P) means the same.
    const std::string_view code = state ? state : "";
    if (code.empty() || code.rfind("08", 0) == 0 || code.rfind("57P", 0) == 0) broken_ = true;
    std::string detail = result ? PQresultErrorMessage(result) : "";
    if (detail.empty() && conn_) detail = PQerrorMessage(conn_);
    PQclear(result);
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' '))
        detail.pop_back();
    std::string message = std::string(what) + ": " + Redact(detail);
    if (Lost()) message = "lost the connection to PostgreSQL at " + description_ + ": " + message;
    if (conflict) throw StoreConflict(message);
    throw StoreFailure(message);
}

void Connection::PrepareOnServer(const Prepared& p) {
    std::vector<Oid> types;
    for (Type t : p.params)
        types.push_back(OidOf(t));
    PGresult* r = PQprepare(conn_, p.name.c_str(), p.sql.c_str(), static_cast<int>(types.size()),
                            types.data());
    if (!r || PQresultStatus(r) != PGRES_COMMAND_OK) Fail(r, "cannot prepare " + p.sql);
    PQclear(r);
}

void Connection::Prepare(std::string name, std::string sql, std::vector<Type> params) {
    // Recorded before the server is asked, so that Open repeats it on every later connection.
    prepared_.push_back(Prepared{std::move(name), std::move(sql), std::move(params)});
    PrepareOnServer(prepared_.back());
}

Result Connection::Run(const std::string& name, const Params& params) {
    if (!conn_) throw StoreFailure("not connected to PostgreSQL at " + description_);
    const auto n = params.storage_.size();
    std::vector<const char*> values(n);
    std::vector<int> lengths(n), formats(n, 1);
    // The pointers refer to strings owned by `params`, which outlives the call. An empty value
    // still has a non-null pointer and is sent as empty bytes; only a null pointer means NULL.
    for (std::size_t i = 0; i < n; ++i) {
        values[i] = params.null_[i] ? nullptr : params.storage_[i].data();
        lengths[i] = static_cast<int>(params.storage_[i].size());
    }
    PGresult* r = PQexecPrepared(conn_, name.c_str(), static_cast<int>(n), values.data(),
                                 lengths.data(), formats.data(), 1);
    const auto status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        Fail(r, "statement " + name + " failed");
    return Result(r);
}

// Accepts only commands that return no rows; a SELECT would end in Fail. The text is repeated in
// the error message, one more reason to keep outside values out of it.
void Connection::Exec(const char* sql) {
    if (!conn_) throw StoreFailure("not connected to PostgreSQL at " + description_);
    PGresult* r = PQexec(conn_, sql);
    if (!r || PQresultStatus(r) != PGRES_COMMAND_OK)
        Fail(r, std::string("SQL failed (") + sql + ")");
    // COMMIT of a transaction that had failed answers ROLLBACK without an error.
    const bool rolledBack =
        std::strcmp(sql, "COMMIT") == 0 && std::strcmp(PQcmdStatus(r), "COMMIT") != 0;
    PQclear(r);
    if (rolledBack)
        throw StoreFailure("PostgreSQL rolled the transaction back instead of committing it");
}

// Tries at most twice. An error that leaves the connection usable is passed on at once, and a
// failure of the reopening or of the second attempt reaches the caller.
void Connection::Begin(const char* sql) {
    if (Lost()) Open();
    try {
        Exec(sql);
    } catch (const StoreFailure&) {
        if (!Lost()) throw;
        Open();
        Exec(sql);
    }
}

}  // namespace tumbora::server::postgres
