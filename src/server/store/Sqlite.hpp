#pragma once
// A thin RAII layer over the SQLite C API: connections, prepared statements with bound
// parameters (the only way values reach SQL), and errors as exceptions.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace tumbora::server::sqlite {

class Statement;

class Connection {
  public:
    enum class Mode { ReadWrite, ReadOnly };
    // Throws StoreFailure when the database cannot be opened.
    Connection(const std::string& path, Mode mode);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs SQL text that carries no outside values (schema, pragmas, transaction control).
    void Exec(const char* sql);
    Statement Prepare(const char* sql);
    std::int64_t LastInsertRowId() const;
    int Changes() const;
    sqlite3* handle() const { return db_; }

  private:
    sqlite3* db_ = nullptr;
};

class Statement {
  public:
    Statement(Connection& connection, const char* sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;

    // Parameters are numbered from 1. Text is bound as a copy-free view: it must outlive Step().
    Statement& Bind(int index, std::string_view text);
    Statement& Bind(int index, std::int64_t value);
    Statement& BindNull(int index);
    // Binds NULL for an empty text (unique columns treat NULL as "none").
    Statement& BindOrNull(int index, std::string_view text);

    // True while a row is available. Throws StoreConflict on a unique violation, StoreFailure
    // on any other error.
    bool Step();
    // Step() once for a statement that returns no rows, then reset it.
    void Run();
    void Reset();

    std::string Text(int column) const;
    std::int64_t Int(int column) const;

  private:
    Connection* connection_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Resets the statement when the scope ends, so a cached statement is ready for its next use
// and holds no read lock.
class ResetGuard {
  public:
    explicit ResetGuard(Statement& s) : s_(s) {}
    ~ResetGuard() { s_.Reset(); }
    ResetGuard(const ResetGuard&) = delete;
    ResetGuard& operator=(const ResetGuard&) = delete;

  private:
    Statement& s_;
};

}  // namespace tumbora::server::sqlite
