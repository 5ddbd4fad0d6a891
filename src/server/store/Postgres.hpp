#pragma once
// A thin RAII layer over libpq: a connection with its prepared statements, parameters bound in
// binary form (the only way values reach SQL), results, and errors as exceptions. Messages name
// the server by host and database only: the connection string, which may carry a password, is
// never part of one.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

namespace tumbora::server::postgres {

// True for a "postgresql://" or "postgres://" connection string.
bool IsConnectionString(std::string_view store);

// What a log line or an error may say about a connection string: "host:port/database". Throws
// StoreFailure for a string libpq cannot parse (the message does not repeat the string).
std::string DescribeConnection(const std::string& conninfo);

enum class Type { Bytes, Int };  // bytea, bigint

class Params {
  public:
    Params& Add(std::string_view bytes);
    Params& Add(std::int64_t value);
    // NULL for an empty text (unique columns treat NULL as "none").
    Params& AddOrNull(std::string_view bytes);

  private:
    friend class Connection;
    std::vector<std::string> storage_;
    std::vector<bool> null_;
};

class Result {
  public:
    explicit Result(pg_result* result) : result_(result) {}
    ~Result();
    Result(Result&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }
    Result& operator=(Result&&) = delete;
    Result(const Result&) = delete;

    int Rows() const;
    // Rows an INSERT, UPDATE or DELETE touched.
    std::int64_t Affected() const;
    std::string Bytes(int row, int column) const;  // empty for NULL
    std::int64_t Int(int row, int column) const;

  private:
    pg_result* result_;
};

class Connection {
  public:
    // Connects; throws StoreFailure when the server cannot be reached or refuses the login.
    explicit Connection(std::string conninfo);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Prepares `sql` as statement `name` on this connection and again after every reconnect.
    void Prepare(std::string name, std::string sql, std::vector<Type> params);
    // Runs a prepared statement; results come in binary form. Throws StoreConflict for a
    // unique violation, StoreFailure for anything else.
    Result Run(const std::string& name, const Params& params);
    // Runs SQL text that carries no outside values (schema, transaction control).
    void Exec(const char* sql);
    // Starts a transaction with `sql` ("BEGIN ..."). A connection found lost is opened again
    // first: nothing of the transaction has run yet, so trying again is safe.
    void Begin(const char* sql);
    const std::string& description() const { return description_; }
    // True once the connection is seen broken; the next Begin opens it again.
    bool Lost() const;

  private:
    struct Prepared {
        std::string name, sql;
        std::vector<Type> params;
    };
    void Open();
    void PrepareOnServer(const Prepared& p);
    [[noreturn]] void Fail(pg_result* result, std::string_view what);
    std::string Redact(std::string message) const;

    std::string conninfo_;
    std::string password_;
    std::string description_;
    pg_conn* conn_ = nullptr;
    bool broken_ = false;
    std::vector<Prepared> prepared_;
};

}  // namespace tumbora::server::postgres
